#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScreen>
#include <QTranslator>
#include <QUrl>

#include "platform/Services.h"

namespace ma {

int QtProcessRunner::run(const Command& command) {
    QProcess process;
    process.setProgram(command.program);
    process.setArguments(command.arguments);
    if (!command.workingDirectory.isEmpty()) {
        process.setWorkingDirectory(command.workingDirectory);
    }
    if (!command.environment.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (auto it = command.environment.cbegin(); it != command.environment.cend(); ++it) {
            env.insert(it.key(), it.value());
        }
        process.setProcessEnvironment(env);
    }
    const bool readOutput = bool(command.onOutputLine);
    process.setProcessChannelMode(readOutput ? QProcess::ForwardedErrorChannel : QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    ChildJob job(process);
    process.start();
    if (!process.waitForStarted(-1)) {
        return kNotRun;
    }
    if (!job.adopt()) {
        process.kill();
        process.waitForFinished(-1);
        return kNotRun;
    }
    // Whole lines go to the caller as they come; whatever the child writes is read at once, so a child that
    // writes fast never waits on a full pipe.
    QByteArray pending;
    const auto deliver = [&] {
        pending += process.readAllStandardOutput();
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (line.endsWith('\r')) {
                line.chop(1);
            }
            command.onOutputLine(line);
        }
    };
    // No time-out: the child runs as long as it needs. The window repaints meanwhile but takes no input.
    while (!process.waitForFinished(50)) {
        if (process.state() == QProcess::NotRunning) {
            break;
        }
        if (readOutput) {
            deliver();
        }
        if (QCoreApplication::instance() != nullptr) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    }
    if (readOutput) {
        deliver();
        if (!pending.isEmpty()) {
            command.onOutputLine(pending);
        }
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : kNotRun;
}

Answer QtPrompts::show(BoxKind kind, const QString& title, const QString& text) {
    QMessageBox box;
    box.setWindowTitle(title);
    box.setText(text);
    switch (kind) {
        case BoxKind::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case BoxKind::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case BoxKind::Question:
        case BoxKind::Plain:
            box.setIcon(QMessageBox::NoIcon);
            break;
    }
    // The button texts are set here: the Slovene catalogue that Qt ships does not cover standard buttons.
    if (kind == BoxKind::Question) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("&Da"));
        box.button(QMessageBox::No)->setText(QStringLiteral("&Ne"));
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("V redu"));
    box.exec();
    return Answer::Ok;
}

QString SloveneLocaleFormat::shortDate(const QDate& date) const {
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

QString SloveneLocaleFormat::longTime(const QTime& time) const {
    return time.toString(QStringLiteral("HH:mm:ss"));
}

QString SloveneLocaleFormat::generalDateTime(const QDateTime& dateTime) const {
    return shortDate(dateTime.date()) + QLatin1Char(' ') + longTime(dateTime.time());
}

QString SloveneLocaleFormat::oneDecimal(double value) const {
    return QString::number(value, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
}

namespace {

const QScreen* primary() {
    return QGuiApplication::primaryScreen();
}

// 1440 twips to the inch.
double twipsPerPixel(double dpi) {
    return dpi > 0 ? 1440.0 / dpi : 15.0;
}

}  // namespace

double QtScreen::twipsPerPixelX() const {
    return primary() ? twipsPerPixel(primary()->logicalDotsPerInchX()) : 15.0;
}
double QtScreen::twipsPerPixelY() const {
    return primary() ? twipsPerPixel(primary()->logicalDotsPerInchY()) : 15.0;
}
double QtScreen::widthTwips() const {
    return primary() ? primary()->size().width() * twipsPerPixelX() : 640 * 15.0;
}
double QtScreen::heightTwips() const {
    return primary() ? primary()->size().height() * twipsPerPixelY() : 480 * 15.0;
}

bool QtDesktop::openDocument(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool QtDesktop::startProgram(const QString& path) {
    return QProcess::startDetached(path, {});
}

void loadSloveneTranslation() {
    static QTranslator translator;  // lives as long as the application
    // A self-contained build carries the catalogue in its resources; otherwise Qt's installed one is used.
    if (translator.isEmpty() &&
        (translator.load(QStringLiteral("qt_sl"), QStringLiteral(":/i18n")) ||
         translator.load(QStringLiteral("qt_sl"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))) {
        QCoreApplication::installTranslator(&translator);
    }
}

void loadBundledFonts() {
    const QDir fonts(QStringLiteral(":/fonts"));
    QString family;
    for (const QString& name : fonts.entryList(QDir::Files, QDir::Name)) {
        const int id = QFontDatabase::addApplicationFont(fonts.filePath(name));
        if (id >= 0 && family.isEmpty()) {
            family = QFontDatabase::applicationFontFamilies(id).value(0);
        }
    }
    if (!family.isEmpty() && !QFontInfo(QGuiApplication::font()).exactMatch()) {
        QFont font = QGuiApplication::font();
        font.setFamilies({family});
        QGuiApplication::setFont(font);
    }
}

}  // namespace ma
