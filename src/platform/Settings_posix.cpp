#include <QDir>
#include <QFileInfo>

#include <cerrno>

#include "platform/Posix.h"

namespace ma {

// The file as lines of bytes, each without its '\n' (a '\r' before it stays part of the line, so that a
// line the utility does not change is written back exactly as it was).
struct IniFile {
    QByteArrayList lines;
    bool endsWithNewline = true;
    QByteArray newline = "\n";  // what a new line ends with: the file's own line ends
};

namespace {

IniFile parse(const QByteArray& data) {
    IniFile file;
    if (data.isEmpty()) {
        return file;
    }
    file.lines = data.split('\n');
    file.endsWithNewline = data.endsWith('\n');
    if (file.endsWithNewline) {
        file.lines.removeLast();
    }
    if (!file.lines.isEmpty() && file.lines.first().endsWith('\r')) {
        file.newline = "\r\n";
    }
    return file;
}

// A line without its carriage return, as text.
QString textOf(const QByteArray& line) {
    return QString::fromUtf8(line.endsWith('\r') ? line.chopped(1) : line);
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

bool sameName(const QString& a, const QString& b) {
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

// The values that hold secrets: the archive key, the SQL password and the mail password.
bool isSecretSetting(const QString& section, const QString& key) {
    return sameName(key, QStringLiteral("Kljuc")) || sameName(key, QStringLiteral("SqlGeslo")) ||
           (sameName(section, QStringLiteral("Obvestila")) && sameName(key, QStringLiteral("Geslo"))) ||
           (sameName(section, QStringLiteral("Oblak")) && sameName(key, QStringLiteral("Skrivnost")));
}

}  // namespace

IniSettings::IniSettings(QString path, FileSystem* fs)
    : path_(std::move(path)), fs_(fs != nullptr ? fs : &ownFs_) {}

QString IniSettings::defaultPath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty()) {
        base = QDir::homePath() + QStringLiteral("/.config");
    }
    return base + QStringLiteral("/MEDIKANT/MEDIKANT.ini");
}

std::optional<QByteArray> IniSettings::load() const {
    try {
        return fs_->readBytes(path_);
    } catch (const FsError& e) {
        if (e.number == ENOENT) {
            return QByteArray();  // no settings yet
        }
        return std::nullopt;
    }
}

QString IniSettings::get(const QString& section, const QString& key, const QString& defaultValue) const {
    // Read fresh on every call: the settings are small and another program may write them. A file that
    // cannot be read gives the defaults; it is never written over (see set).
    const std::optional<QByteArray> data = load();
    if (!data) {
        return defaultValue;
    }
    QString current;
    for (const QByteArray& raw : parse(*data).lines) {
        const QString line = textOf(raw);
        QString name;
        if (isSection(line, &name)) {
            current = name;
            continue;
        }
        if (sameName(current, section) && sameName(keyOf(line), key)) {
            return line.mid(line.indexOf(QLatin1Char('=')) + 1);
        }
    }
    return defaultValue;
}

void IniSettings::set(const QString& section, const QString& key, const QString& value) {
    QString clean = value;
    clean.remove(QLatin1Char('\r'));
    clean.replace(QLatin1Char('\n'), QLatin1Char(' '));  // one line per value
    std::optional<QByteArray> data;
    try {
        data = fs_->readBytes(path_);
    } catch (const FsError& e) {
        if (e.number != ENOENT) {
            throw;  // a file that cannot be read is never replaced by one that holds a single key
        }
    }
    const bool isNew = !data.has_value();
    IniFile file = parse(data.value_or(QByteArray()));
    const QByteArray newValue = clean.toUtf8();

    QString current;
    qsizetype insertAt = -1;  // after the last non-blank line of the section
    bool inSection = false;
    for (qsizetype i = 0; i < file.lines.size(); ++i) {
        const QString line = textOf(file.lines[i]);
        QString name;
        if (isSection(line, &name)) {
            if (inSection) {
                break;  // left the section without finding the key
            }
            current = name;
            inSection = sameName(current, section);
            if (inSection) {
                insertAt = i + 1;
            }
            continue;
        }
        if (!inSection) {
            continue;
        }
        if (sameName(keyOf(line), key)) {
            QByteArray& raw = file.lines[i];
            const bool cr = raw.endsWith('\r');
            const QByteArray replaced = raw.left(raw.indexOf('=') + 1) + newValue + (cr ? "\r" : "");
            if (replaced == raw) {
                return;  // already so: nothing to write
            }
            raw = replaced;
            write(file, isNew);
            return;
        }
        if (!line.trimmed().isEmpty()) {
            insertAt = i + 1;
        }
    }
    const QByteArray cr = file.newline == "\r\n" ? QByteArray("\r") : QByteArray();
    const QByteArray entry = key.toUtf8() + '=' + newValue + cr;
    if (insertAt >= 0) {
        if (insertAt == file.lines.size()) {
            file.endsWithNewline = true;  // the new entry's line end
        }
        file.lines.insert(insertAt, entry);
    } else {
        file.endsWithNewline = true;
        if (!file.lines.isEmpty() && !textOf(file.lines.last()).trimmed().isEmpty()) {
            file.lines.append(cr);
        }
        file.lines.append('[' + section.toUtf8() + ']' + cr);
        file.lines.append(entry);
    }
    write(file, isNew);
}

void IniSettings::write(IniFile& file, bool isNew) {
    QByteArray data = file.lines.join('\n');
    if (file.endsWithNewline) {
        data += '\n';
    }
    const QString folder = QFileInfo(path_).absolutePath();
    if (!QDir().mkpath(folder)) {
        throw FsError::of(EACCES);
    }
    // Written whole under a temporary name, forced to disk and renamed: a full disk or a crash leaves the
    // old file as it was. A file that holds a secret (the archive key, the SQL password, the off-site store's
    // secret) is the user's alone whatever its mode was; so is a new one, which may soon hold one.
    bool holdsSecret = false;
    QString section;
    for (const QByteArray& raw : file.lines) {
        const QString line = textOf(raw);
        if (isSection(line, &section)) {
            continue;
        }
        holdsSecret = holdsSecret || isSecretSetting(section, keyOf(line));
    }
    fs_->writeBytes(path_, data, holdsSecret || isNew);
}

}  // namespace ma
