/*
 * Builds the About dialog from controls placed in twips, scales them through TwipDialog, and fills
 * the captions from fixed texts and the settings value "Arhiv/ZadnjiArhiv". The System Information
 * button reads a program path from the registry via GetKeyValue and starts it. Every way that
 * fails ends in one plain message box.
 */
#include "dialogs/FrmAbout.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "dialogs/Picture.h"

namespace ma {

namespace {

// Outer size of the box at design, in twips.
constexpr int kDesignWidth = 5808;
constexpr int kDesignHeight = 4068;
// Values are read into a buffer of this many characters.
constexpr int kValueBuffer = 1024;

// Two registry routes to System Information. This key's PATH value names the program itself, while
// the second key's MSINFO value names a folder that MSINFO32.EXE is joined to.
const QString kMsinfoKey = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO");
const QString kMsinfoValue = QStringLiteral("PATH");
const QString kSharedToolsKey = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location");
const QString kSharedToolsValue = QStringLiteral("MSINFO");
const QString kMsinfoProgram = QStringLiteral("MSINFO32.EXE");

const QString kContactLine =
    QStringLiteral("Tel.: 01 123 45 67 · e-pošta: podpora@medikant.si · splet: www.medikant.si");
const QString kDisclaimer = QStringLiteral(
    "Opozorilo: ta računalniški program je zaščiten z zakonom o avtorskih pravicah. Nedovoljeno "
    "razmnoževanje ali razširjanje programa ali njegovih delov je prepovedano in kaznivo.");

// Every label wraps and sits top-left, so a caption longer than its twip box runs onto further
// lines.
QLabel* label(QWidget* parent, const char* name, int left, int top, int width, int height) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTwipGeometry(l, left, top, width, height);
    return l;
}

}  // namespace

bool GetKeyValue(Registry& registry, std::uint32_t keyRoot, const QString& keyName, const QString& subKeyRef,
                 QString& keyVal) {
    const std::optional<std::uintptr_t> key = registry.open(keyRoot, keyName);
    if (!key) {
        keyVal.clear();
        return false;
    }
    std::uint32_t type = 0;
    QByteArray data;
    if (!registry.query(*key, subKeyRef, type, data, kValueBuffer)) {
        keyVal.clear();
        // The key is closed on every return after a successful open, including this failed read.
        registry.close(*key);
        return false;
    }
    if (type == Registry::kString) {
        // String data may end with its terminating NUL; one is cut so that it does not become part
        // of the QString.
        if (data.endsWith('\0')) {
            data.chop(1);
        }
        keyVal = QString::fromLocal8Bit(data);
    } else if (type == Registry::kDword) {
        // The number's four bytes, lowest first; written as hexadecimal digits without leading zeros.
        std::uint32_t value = 0;
        // At most four bytes are used, and missing ones count as zero. For example, bytes 10 27 00
        // 00 give 0x2710 and the text "&h2710".
        for (int i = 0; i < std::min<qsizetype>(data.size(), 4); ++i) {
            value |= std::uint32_t(static_cast<unsigned char>(data.at(i))) << (8 * i);
        }
        keyVal = QStringLiteral("&h") + QString::number(value, 16).toUpper();
    }
    registry.close(*key);
    return true;
}

FrmAbout::FrmAbout(Services& services, const Globals& globals, QWidget* parent)
    : TwipDialog(services, globals, kDesignWidth, kDesignHeight, parent) {
    setObjectName(QStringLiteral("frmAbout"));
    // The controls must exist before scaling and before the findChild lookups below, which would
    // otherwise return null and be dereferenced.
    buildControls();

    // Load: scale, then fill the captions.
    scaleAndPlace();

    setWindowTitle(kAppTitle);
    findChild<QLabel*>(QStringLiteral("lblTitle"))->setText(kAppTitle);
    findChild<QLabel*>(QStringLiteral("lblVersion"))->setText(QStringLiteral("Verzija: ") + versionText());
    // When the archive was last made whole: by the button or by the timer.
    const QString last = services_.settings.get(QStringLiteral("Arhiv"), QStringLiteral("ZadnjiArhiv"));
    findChild<QLabel*>(QStringLiteral("lblZadnjiArhiv"))
        ->setText(QStringLiteral("Zadnji uspešen arhiv: ") +
                  (last.isEmpty() ? QStringLiteral("še ni bil izdelan") : last));
    findChild<QLabel*>(QStringLiteral("lblDescription"))->setText(kFileDescription);
    findChild<QLabel*>(QStringLiteral("LblCopyright"))->setText(kCopyright);
    findChild<QLabel*>(QStringLiteral("lblDisclaimer"))->setText(kDisclaimer);
    // Sized after scaleAndPlace, so the picture fits the scaled Image1; the shorter side is used
    // so it is never cropped.
    image1_->setPixmap(appPicture(std::min(image1_->width(), image1_->height())));
    setWindowIcon(appIcon());
    fitFont();
}

void FrmAbout::buildControls() {
    image1_ = new QLabel(this);
    image1_->setObjectName(QStringLiteral("Image1"));
    image1_->setAlignment(Qt::AlignCenter);
    setTwipGeometry(image1_, 240, 240, 720, 720);

    QLabel* title = label(this, "lblTitle", 1140, 240, 4320, 480);
    QFont titleFont = title->font();
    // The title is half again as large as the base font; the disclaimer below is set to 0.85 of
    // it.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setBold(true);
    title->setFont(titleFont);
    label(this, "lblVersion", 1140, 740, 4320, 252);
    label(this, "lblZadnjiArhiv", 1140, 992, 4320, 252);
    label(this, "lblDescription", 1140, 1260, 4320, 480);
    label(this, "LblCopyright", 1140, 1750, 4320, 252);
    QLabel* contact = label(this, "Label1", 1140, 2010, 4320, 480);
    contact->setText(kContactLine);
    contact->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("Line1"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    setLineEnds(line, 240, 2520, 5460, 2550);

    QLabel* disclaimer = label(this, "lblDisclaimer", 240, 2700, 3840, 900);
    QFont small = disclaimer->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    disclaimer->setFont(small);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("cmdOK"));
    setTwipGeometry(ok, 4260, 2700, 1200, 375);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &FrmAbout::cmdOK_Click);

    auto* sysInfo = new QPushButton(QStringLiteral("&Sistem Info..."), this);
    sysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    setTwipGeometry(sysInfo, 4260, 3180, 1200, 375);
    // A focused button takes Enter itself; elsewhere Enter clicks OK.
    sysInfo->setAutoDefault(true);
    connect(sysInfo, &QPushButton::clicked, this, &FrmAbout::cmdSysInfo_Click);

    // Tab goes from OK to the System Information button; OK holds the first focus, so Enter closes
    // the dialog.
    setTabOrder(ok, sysInfo);
    ok->setFocus();
}

void FrmAbout::cmdOK_Click() {
    accept();
}

void FrmAbout::cmdSysInfo_Click() {
    StartSysInfo();
}

void FrmAbout::StartSysInfo() {
    try {
        QString path;
        // The second route is tried only when the first value cannot be read. If the first path is
        // read but does not start, the message follows without trying the second route.
        if (GetKeyValue(services_.registry, Registry::kLocalMachine, kMsinfoKey, kMsinfoValue, path)) {
            if (services_.desktop.startProgram(path)) {
                return;
            }
        } else if (GetKeyValue(services_.registry, Registry::kLocalMachine, kSharedToolsKey,
                               kSharedToolsValue, path)) {
            const QString program = joinPath(path, kMsinfoProgram);
            // Only this route checks that the file exists, because its path is put together here
            // rather than read whole.
            if (services_.fs.fileExists(program) && services_.desktop.startProgram(program)) {
                return;
            }
        }
    } catch (const FsError&) {
        // Reported below like every other way System Information cannot start.
    }
    // Reached whenever neither route returned, including after an FsError from either route.
    services_.prompts.show(BoxKind::Plain, kAppTitle, kSysInfoUnavailable);
}

}  // namespace ma
