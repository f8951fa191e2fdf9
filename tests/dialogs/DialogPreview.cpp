// dialog_preview main|geslo|folder|about|running|kljuc|list|arhivi|uvod|izbira [main folder entry | typed
// key] [--stick FOLDER] [--shot FILE]: shows one window of the utility over the real platform services. With
// --shot the window photographs itself, frame included, as soon as it is shown, active and no longer
// changing, and the program ends (tests/dialogs/screenshots, scripts/screenshots). "running" is the main
// window archiving to its stored target, every question answered Yes, photographed when the packing is about
// half way. "kljuc" is the key dialog with the typed key given, put back as after a refusal (the cursor at
// its first wrong group). "arhivi" is the restore's list of restore points. "uvod" and "izbira" are the first
// screens of the encryption's setup, "list" the preview of the recovery sheet. --stick adds a folder as a
// stick the desktop mounted (a removable drive named by the folder's path). dialog_preview sheet FILE.pdf
// writes the recovery sheet of an example key into a PDF file.
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTextStream>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <memory>

#include "app/FrmArhiv.h"
#include "dialogs/FrmAbout.h"
#include "dialogs/FrmDirektorij.h"
#include "dialogs/FrmKljuc.h"
#include "dialogs/FrmSifriranje.h"
#include "dialogs/Picture.h"
#include "dialogs/RecoverySheet.h"
#include "platform/Real.h"
#include "platform/Services.h"
#include "restore/FrmArhivi.h"
#include "restore/FrmGeslo.h"
#include "shared/ArchiveKey.h"
#include "shared/FormFont.h"

namespace {

// Photographs the window once it is shown and active and two pictures taken a moment apart agree (the
// folder views read their folders in the background), then ends the program.
class Photographer : public QObject {
  public:
    Photographer(QWidget* window, QString file) : window_(window), file_(std::move(file)) {
        connect(&poll_, &QTimer::timeout, this, [this] { look(); });
        poll_.start(100);
    }

  private:
    void look() {
        QWindow* handle = window_->windowHandle();
        if (handle == nullptr || !handle->isExposed() || !window_->isActiveWindow()) {
            return;
        }
        // On a display with a window manager, not before the window has its frame (for a few seconds at most:
        // the frame's size may never reach the window).
        const QSize framed = window_->frameGeometry().size();
        if (QGuiApplication::platformName() == QLatin1String("xcb") && ++framePolls_ < 30 &&
            (framed.width() <= window_->width() || framed.height() <= window_->height())) {
            return;
        }
        QScreen* screen = window_->screen();
        const QRect frame = window_->frameGeometry();
        const QImage now =
            screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
        if (now.isNull() || now != last_) {
            last_ = now;
            return;
        }
        poll_.stop();
        const bool saved = now.save(file_);
        QTextStream(stdout) << (saved ? "wrote " : "could not write ") << file_ << " (" << now.width() << "x"
                            << now.height() << ")" << Qt::endl;
        QCoreApplication::exit(saved ? 0 : 1);
    }

    QWidget* window_;
    QString file_;
    QTimer poll_;
    QImage last_;
    int framePolls_ = 0;
};

// The system's drives and one more: a folder shown as a stick that the desktop mounted.
class WithStick : public ma::Drives {
  public:
    WithStick(const ma::Drives& real, QString stick) : real_(real), stick_(std::move(stick)) {}
    QList<ma::DriveInfo> list() const override {
        QList<ma::DriveInfo> drives = real_.list();
        drives.append({stick_, ma::DriveType::Removable});
        return drives;
    }
    QString driveOf(const QString& path) const override {
        return path == stick_ || path.startsWith(stick_ + '/') ? stick_ : real_.driveOf(path);
    }
    bool exists(const QString& drive) const override { return drive == stick_ || real_.exists(drive); }
    bool ready(const QString& drive) const override {
        return drive == stick_ ? QDir(stick_).exists() : real_.ready(drive);
    }
    std::int64_t bytesAvailable(const QString& drive) const override {
        return real_.bytesAvailable(drive == stick_ ? real_.driveOf(stick_) : drive);
    }
    QString mediumId(const QString& drive) const override {
        return drive == stick_ ? QString() : real_.mediumId(drive);
    }

  private:
    const ma::Drives& real_;
    QString stick_;
};

// The boxes of a run photographed: every question answered Yes, nothing shown.
class YesPrompts : public ma::Prompts {
  public:
    ma::Answer show(ma::BoxKind kind, const QString&, const QString&) override {
        return kind == ma::BoxKind::Question ? ma::Answer::Yes : ma::Answer::Ok;
    }
};

// Clicks "Arhiviraj" once the window is shown and active, and photographs it when TextArhiv shows the
// packing between 40 and 70 per cent; the program ends with the run.
void photographRun(ma::FrmArhiv* window, const QString& file) {
    auto* poll = new QTimer(window);
    QObject::connect(poll, &QTimer::timeout, window, [window, poll, file] {
        QWindow* handle = window->windowHandle();
        if (handle == nullptr || !handle->isExposed() || !window->isActiveWindow()) {
            return;
        }
        poll->stop();
        auto taken = std::make_shared<bool>(false);
        QObject::connect(
            window->TextArhiv, &QLineEdit::textChanged, window, [window, file, taken](const QString& t) {
                static const QRegularExpression halfWay(QStringLiteral("^Izdelava arhiva [4-6][0-9]%$"));
                if (*taken || !halfWay.match(t).hasMatch()) {
                    return;
                }
                *taken = true;
                window->repaint();
                const QRect frame = window->frameGeometry();
                const QImage now = window->screen()
                                       ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                                       .toImage();
                const bool saved = now.save(file);
                QTextStream(stdout) << (saved ? "wrote " : "could not write ") << file << Qt::endl;
            });
        window->Command1->click();
        QCoreApplication::exit(*taken ? 0 : 1);
    });
    poll->start(100);
}

}  // namespace

int main(int argc, char** argv) {
    ma::chooseFontEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Medikant Arhiv"));
    QApplication::setWindowIcon(ma::appIcon());
    ma::loadSloveneTranslation();
    ma::loadBundledFonts();
    ma::useFormFontInBoxes();

    QStringList args = QApplication::arguments();
    QString shot;
    if (const qsizetype at = args.indexOf(QStringLiteral("--shot")); at > 0 && at + 1 < args.size()) {
        shot = args.at(at + 1);
        args.remove(at, 2);
    }
    QString stick;
    if (const qsizetype at = args.indexOf(QStringLiteral("--stick")); at > 0 && at + 1 < args.size()) {
        stick = args.at(at + 1);
        args.remove(at, 2);
    }
    const QString which = args.value(1);
    const QString text1 = args.value(2);

    ma::RealServices real;
    YesPrompts yes;
    ma::Services realServices = which == QLatin1String("running")
                                    ? real.services(QCoreApplication::applicationDirPath(), yes)
                                    : real.services(QCoreApplication::applicationDirPath());
    WithStick withStick(real.drives, stick);
    ma::Services services{realServices.settings,     stick.isEmpty() ? realServices.drives : withStick,
                          realServices.fs,           realServices.processes,
                          realServices.prompts,      realServices.clock,
                          realServices.locale,       realServices.screen,
                          realServices.registry,     realServices.desktop,
                          realServices.programFolder};
    ma::Globals globals;
    globals.programFolder = services.programFolder;
    globals.databaseFolder = QDir::homePath();
    globals.baza = ma::kBazaAccess;
    const ma::Screen& screen = services.screen;
    const ma::ScaleFactors factors = ma::computeScaleFactors(screen.twipsPerPixelX(), screen.twipsPerPixelY(),
                                                             screen.widthTwips(), screen.heightTwips());
    globals.scaleX = factors.x;
    globals.scaleY = factors.y;

    // The example key of the pictures: fixed, so that they do not change from one run to the next.
    const QString exampleKey = ma::formatArchiveKey(QByteArray::fromHex("5ad1c0de2b7e151628aed2a6abf715"));
    if (which == QLatin1String("sheet")) {
        const ma::RecoverySheet sheet{QStringLiteral("/home/ordinacija/Medikant/Baza podatkov"),
                                      services.locale.shortDate(services.clock.now().date()), exampleKey};
        return ma::writeRecoverySheetPdf(sheet, text1) ? 0 : 1;
    }

    // The main window; the password dialog writes its code into it.
    std::unique_ptr<ma::FrmArhiv> main;
    if (which == QLatin1String("main") || which == QLatin1String("geslo") ||
        which == QLatin1String("running")) {
        main = std::make_unique<ma::FrmArhiv>(services);
        if (!main->Form_Load()) {
            return 1;
        }
        globals = main->globals();
    }

    std::unique_ptr<QWidget> window;
    if (which == QLatin1String("running")) {
        photographRun(main.get(), shot);
        shot.clear();
        window = std::move(main);
    } else if (which == QLatin1String("main")) {
        window = std::move(main);
    } else if (which == QLatin1String("geslo")) {
        window = std::make_unique<ma::FrmGeslo>(services, globals, *main);
    } else if (which == QLatin1String("folder")) {
        window = std::make_unique<ma::FrmDirektorij>(services, globals, text1);
    } else if (which == QLatin1String("about")) {
        window = std::make_unique<ma::FrmAbout>(services, globals);
    } else if (which == QLatin1String("kljuc")) {
        auto dialog = std::make_unique<ma::FrmKljuc>(services, globals);
        dialog->setEntry(text1, ma::keyCorrectionCursor(text1));
        window = std::move(dialog);
    } else if (which == QLatin1String("list")) {
        const ma::RecoverySheet sheet{QStringLiteral("/home/ordinacija/Medikant/Baza podatkov"),
                                      services.locale.shortDate(services.clock.now().date()), exampleKey};
        window = std::make_unique<ma::FrmObnovitveniList>(sheet, services.prompts);
    } else if (which == QLatin1String("arhivi")) {
        // The restore points of a stick as a week of nights leaves them,
        QList<ma::ArchiveChoice> archives;
        const QDateTime newest(QDate(2026, 12, 11), QTime(19, 31));
        for (int night : {0, 1, 2, 3, 4, 7, 14, 21, 45}) {
            archives.append(
                {QStringLiteral("arhiv.rar"), newest.addDays(-night), 41'300'000 + night * 20'000, {}});
        }
        // and the off-site store's, a month of them
        for (int night : {0, 7, 30}) {
            archives.append({QStringLiteral("arhiv.rar"), newest.addDays(-night).addSecs(-60),
                             40'900'000 + night * 20'000, QStringLiteral("v oblaku")});
        }
        window = std::make_unique<ma::FrmArhivi>(services, globals, archives);
    } else if (which == QLatin1String("uvod")) {
        window = std::make_unique<ma::FrmSifriranje>(ma::kIntroHeading, ma::encryptionIntroduction(),
                                                     QStringList{ma::kNaprej, QStringLiteral("Prekliči")}, 0);
    } else if (which == QLatin1String("izbira")) {
        window = std::make_unique<ma::FrmSifriranje>(
            ma::kKeySourceHeading, ma::keySourceExplanation(),
            QStringList{ma::kNovKljuc, ma::kKljucZLista, QStringLiteral("Prekliči")}, -1);
    } else {
        QTextStream(stderr)
            << "usage: dialog_preview main|geslo|folder|about|running|kljuc|list|arhivi|uvod|izbira "
               "[main folder entry | "
               "typed key] [--stick FOLDER] [--shot FILE]\n"
               "       dialog_preview sheet FILE.pdf"
            << Qt::endl;
        return 2;
    }

    std::unique_ptr<Photographer> photographer;
    if (!shot.isEmpty()) {
        photographer = std::make_unique<Photographer>(window.get(), shot);
    }
    window->show();
    const int status = QApplication::exec();
    if (auto* chooser = dynamic_cast<ma::FrmDirektorij*>(window.get()); chooser && shot.isEmpty()) {
        QTextStream(stdout) << (chooser->chosen() ? *chooser->chosen() : QStringLiteral("(preklicano)"))
                            << Qt::endl;
    }
    return status;
}
