#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringConverter>

#include "platform/Posix.h"

namespace ma {

namespace {

// The file as lines, read fresh on every call: the settings are small and another program may write them.
QStringList readLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QString text = QString::fromUtf8(file.readAll());
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text.split(QLatin1Char('\n'));
}

bool isSection(const QString& line, QString* name) {
    const QString t = line.trimmed();
    if (t.size() >= 2 && t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
        *name = t.mid(1, t.size() - 2).trimmed();
        return true;
    }
    return false;
}

// The key of a "key=value" line, or an empty string for comments and other lines.
QString keyOf(const QString& line) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0 || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#'))) {
        return {};
    }
    return line.left(eq).trimmed();
}

}  // namespace

IniSettings::IniSettings(QString path) : path_(std::move(path)) {}

QString IniSettings::defaultPath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty()) {
        base = QDir::homePath() + QStringLiteral("/.config");
    }
    return base + QStringLiteral("/MEDIKANT/MEDIKANT.ini");
}

QString IniSettings::get(const QString& section, const QString& key, const QString& defaultValue) const {
    QString current;
    for (const QString& line : readLines(path_)) {
        QString name;
        if (isSection(line, &name)) {
            current = name;
            continue;
        }
        if (current.compare(section, Qt::CaseInsensitive) == 0 &&
            keyOf(line).compare(key, Qt::CaseInsensitive) == 0 && !keyOf(line).isEmpty()) {
            return line.mid(line.indexOf(QLatin1Char('=')) + 1);
        }
    }
    return defaultValue;
}

void IniSettings::set(const QString& section, const QString& key, const QString& value) {
    QString clean = value;
    clean.remove(QLatin1Char('\r'));
    clean.replace(QLatin1Char('\n'), QLatin1Char(' '));  // one line per value
    QStringList lines = readLines(path_);
    while (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    const QString entry = key + QLatin1Char('=') + clean;
    QString current;
    qsizetype sectionEnd = -1;
    bool done = false;
    for (qsizetype i = 0; i < lines.size() && !done; ++i) {
        QString name;
        if (isSection(lines[i], &name)) {
            if (current.compare(section, Qt::CaseInsensitive) == 0) {
                break;  // left our section without finding the key
            }
            current = name;
            if (current.compare(section, Qt::CaseInsensitive) == 0) {
                sectionEnd = i + 1;
            }
            continue;
        }
        if (current.compare(section, Qt::CaseInsensitive) == 0) {
            if (keyOf(lines[i]).compare(key, Qt::CaseInsensitive) == 0 && !keyOf(lines[i]).isEmpty()) {
                lines[i] = entry;
                done = true;
            } else if (!lines[i].trimmed().isEmpty()) {
                sectionEnd = i + 1;
            }
        }
    }
    if (!done) {
        if (sectionEnd < 0) {
            if (!lines.isEmpty()) {
                lines.append(QString());
            }
            lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
            lines.append(entry);
        } else {
            lines.insert(sectionEnd, entry);
        }
    }
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QSaveFile file(path_);
    if (file.open(QIODevice::WriteOnly)) {
        file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        file.commit();
    }
}

}  // namespace ma
