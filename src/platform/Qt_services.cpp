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

namespace {

// How long a child asked to stop may take to remove what it was writing before it is killed.
constexpr int kStopGraceMs = 10000;

// Cuts the child's output into lines: a line ends at a line feed, a carriage return or a run of
// backspaces (the form in which the Windows archiver rewrites its percentage in place).
class LineCutter {
  public:
    template <typename Deliver>
    void add(const QByteArray& bytes, const Deliver& deliver) {
        for (const char c : bytes) {
            if (c == '\n' || c == '\r' || c == '\b') {
                if (!pending_.isEmpty()) {
                    deliver(pending_);
                    pending_.clear();
                }
            } else {
                pending_ += c;
            }
        }
    }
    template <typename Deliver>
    void finish(const Deliver& deliver) {
        if (!pending_.isEmpty()) {
            deliver(pending_);
            pending_.clear();
        }
    }

  private:
    QByteArray pending_;
};

}  // namespace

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
    const bool readErrors = bool(command.onErrorLine);
    process.setProcessChannelMode(
        readOutput ? (readErrors ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel)
                   : (readErrors ? QProcess::ForwardedOutputChannel : QProcess::ForwardedChannels));
    ChildJob job(process, command.input);
    if (stopRequested()) {
        return kStopped;
    }
    process.start();
    if (!process.waitForStarted(-1)) {
        return kNotRun;
    }
    if (!job.adopt()) {
        process.kill();
        process.waitForFinished(-1);
        return kNotRun;
    }
    // The input goes through a channel that only this child holds, and the channel is closed behind it.
    const bool inputGiven = job.giveInput();
    process.closeWriteChannel();
    if (!inputGiven) {
        process.kill();
        process.waitForFinished(-1);
        return kNotRun;
    }
    // Whole lines go to the caller as they come; whatever the child writes is read at once, so a child that
    // writes fast never waits on a full pipe.
    LineCutter lines;
    LineCutter errorLines;
    const auto deliver = [&] {
        if (readOutput) {
            lines.add(process.readAllStandardOutput(), command.onOutputLine);
        }
        if (readErrors) {
            errorLines.add(process.readAllStandardError(), command.onErrorLine);
        }
    };
    // No time-out: the child runs as long as it needs. The window repaints meanwhile but takes no input.
    bool stopped = false;
    while (!process.waitForFinished(50)) {
        if (process.state() == QProcess::NotRunning) {
            break;
        }
        deliver();
        if (stopRequested() && !stopped) {
            // Asked to stop: the child is asked too, and waited for, so that it removes its unfinished file.
            stopped = true;
            process.terminate();
            if (!process.waitForFinished(kStopGraceMs)) {
                process.kill();
                process.waitForFinished(-1);
            }
            break;
        }
        if (QCoreApplication::instance() != nullptr) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    }
    deliver();
    if (readOutput) {
        lines.finish(command.onOutputLine);
    }
    if (readErrors) {
        errorLines.finish(command.onErrorLine);
    }
    const int status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : kNotRun;
    // A child that failed because the stop reached it too (a signal to the whole process group) was stopped
    // as well; one that finished its work meanwhile keeps its success.
    if (stopped || (status != 0 && stopRequested())) {
        return kStopped;
    }
    return status;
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
        case BoxKind::Warning:
            box.setIcon(QMessageBox::Warning);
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
