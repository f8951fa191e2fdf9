// What a restore needs of the store: the generations it holds, and one of them downloaded to a folder of
// this computer, whole and checked, to be tested and restored as a target's archive is.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "offsite/OffsiteSettings.h"
#include "offsite/S3Store.h"
#include "platform/Platform.h"

namespace ma {

struct OffsiteGeneration {
    QString name;  // arhiv-2026-12-12-1930.rar
    QString key;   // <Mapa>/arhiv-2026-12-12-1930.rar
    QDateTime made;
    std::int64_t size = 0;
};

// The generations of the given stems ("arhiv", "arhivRIP") under the settings' prefix, newest first.
// Throws OffsiteError (the store cannot be reached or refused) or OffsiteStopped.
QList<OffsiteGeneration> listOffsiteGenerations(S3Store& store, const OffsiteSettings& settings,
                                                const QStringList& stems);

// Downloads a generation into `folder` as `fileName` and returns the file's path. The drive's free space is
// checked against the object's size before anything is written; the bytes go to a hidden temporary name
// beside it (one that an unfinished copy of `fileName` has, so a later cleanup finds it), are checked against
// the size and the SHA-256 kept with the object, forced to disk and only then renamed. `progress` gets 0 to
// 100. Throws OffsiteError (`refusal` then tells too little space and a download that does not match from
// the rest), OffsiteStopped or FsError; nothing is left behind then.
struct DownloadRefusal {
    bool tooLittleSpace = false;
    bool mismatch = false;
};
QString downloadGeneration(S3Store& store, FileSystem& fs, const Drives& drives,
                           const OffsiteGeneration& generation, const QString& folder,
                           const QString& fileName, const std::function<void(int)>& progress,
                           DownloadRefusal* refusal = nullptr);

// The store of a practice for a restore, as one piece: [Oblak] read and checked, a connection that stops
// when the utility is asked to stop and lets the window repaint while it waits.
class OffsiteSource {
  public:
    // Nothing when [Oblak] names no store; `problem` then tells why when it names one that cannot be used.
    static std::unique_ptr<OffsiteSource> open(const Settings& settings, QString* problem = nullptr);
    explicit OffsiteSource(OffsiteSettings settings);

    const OffsiteSettings& settings() const { return settings_; }
    // Called while a transfer runs or a retry waits.
    void setIdle(std::function<void()> idle) { store_.idle = std::move(idle); }
    // The store's generations of the database archive ("arhiv"), or of the given stems, newest first.
    QList<OffsiteGeneration> generations(const QStringList& stems = {QStringLiteral("arhiv")}) {
        return listOffsiteGenerations(store_, settings_, stems);
    }
    // As downloadGeneration.
    QString download(FileSystem& fs, const Drives& drives, const OffsiteGeneration& generation,
                     const QString& folder, const QString& fileName, const std::function<void(int)>& progress,
                     DownloadRefusal* refusal = nullptr) {
        return downloadGeneration(store_, fs, drives, generation, folder, fileName, progress, refusal);
    }

  private:
    OffsiteSettings settings_;
    S3Store store_;
};

}  // namespace ma
