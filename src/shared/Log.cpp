/*
 * Writes the operation log and trims it at start-up. trimLog deletes an oversized log and starts a
 * new one through writeLog, which creates the working folder when it is missing.
 */
#include "shared/Log.h"

#include <cmath>

namespace ma {

void writeLog(FileSystem& fs, const Globals& globals, const QString& text) {
    if (!fs.folderExists(globals.workFolder())) {
        fs.createFolder(globals.workFolder());
    }
    fs.appendText(globals.logFile(), text + kCrLf);
}

bool trimLog(FileSystem& fs, const Globals& globals, const QString& today) {
    const QString log = globals.logFile();
    if (!fs.fileExists(log)) {
        return false;
    }
    // For example, 12,345 bytes gives 12, which is above 10, so the log is trimmed.
    if (std::nearbyint(double(fs.length(log)) / 1000.0) <= 10.0) {
        return false;
    }
    // The attributes are cleared first so that a read-only log can still be removed.
    fs.setNormalAttributes(log);
    fs.removeFile(log);
    writeLog(fs, globals, QStringLiteral("Počiščen LOG ") + today);
    return true;
}

}  // namespace ma
