// The module globals, the scale factors and the path helpers shared by every window and operation.
#pragma once

#include <QString>

class QWidget;

namespace ma {

// Texts that every window shares.
inline const QString kAppTitle = QStringLiteral("Medikant Arhiv");
inline const QString kStartTitle = QStringLiteral("Medikant - Arhiv");

// The version text: major "." minor, followed directly by the revision when it is not 0.
QString versionText(int major = MA_VERSION_MAJOR, int minor = MA_VERSION_MINOR,
                    int revision = MA_VERSION_PATCH);

// The database kinds and target kinds, compared exactly.
inline const QString kBazaAccess = QStringLiteral("A");
inline const QString kBazaSql = QStringLiteral("S");
inline const QString kTargetZip = QStringLiteral("ZIP");
inline const QString kTargetDisk = QStringLiteral("DISK");

// Set once by start-up, read everywhere, never changed afterwards.
struct Globals {
    QString programFolder;   // the utility's own folder
    QString databaseFolder;  // the folder of medikant.mdb, backup_script.sql and arhivRIP
    QString baza;            // database kind: "A" or "S" (anything else is neither)
    QString sqlServer;
    QString sqlDatabase;
    QString sqlDsn;
    float scaleX = 1.0f;
    float scaleY = 1.0f;

    // The working folder: the log, safety copies and the restore's staging.
    QString workFolder() const;
    QString logFile() const;
};

// ---------------------------------------------------------------- paths
// The platform's separator ("/" here, "\" on Windows).
QChar separator();
// Joins a folder and a name with exactly the separator between them.
QString joinPath(const QString& folder, const QString& name);
// Removes one trailing separator, as the rules for typed and stored folders say.
QString withoutTrailingSeparator(const QString& path);
// Folders are compared as folders, by the file system (FileSystem::sameFolder), never as text alone.
// A folder ends in the desktop when its last seven characters, in capitals, are DESKTOP or NAMIZJE.
bool endsInDesktop(const QString& folder);

// ---------------------------------------------------------------- scaling
// Design screen: 640 x 480 when the horizontal twips per pixel is 15, otherwise 800 x 600.
struct ScaleFactors {
    float x = 1.0f;
    float y = 1.0f;
};
ScaleFactors computeScaleFactors(double twipsPerPixelX, double twipsPerPixelY, double widthTwips,
                                 double heightTwips);

// Twip geometry of a control, kept as dynamic properties so that a window can be scaled like its design.
// A control without the "twips" property has no geometry of its own and is passed over.
void setTwipGeometry(QWidget* control, int left, int top, int width, int height);
// Lines keep their end points instead.
void setLineEnds(QWidget* line, int x1, int y1, int x2, int y2);
// Places every control with twip geometry at its pixel place (twips / twipsPerPixel).
void applyTwipGeometry(QWidget* form, double twipsPerPixelX, double twipsPerPixelY);
// Scales every control of a window by the factors; does nothing unless both are above 1.
void ScaleFormControls(QWidget* form, float scaleX, float scaleY);
// The window size rule of every activation: outer size := design outer size times the factors.
void sizeForm(QWidget* form, int designWidthTwips, int designHeightTwips, float scaleX, float scaleY,
              double twipsPerPixelX, double twipsPerPixelY);

}  // namespace ma
