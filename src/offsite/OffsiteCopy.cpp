/*
 * Copies the archives a run has just made to the offsite store. copyOffsite reads the settings,
 * returns early when nothing applies, and warns instead of sending when the settings have a
 * problem or packing is not encrypted. Otherwise OffsiteRun aborts leftover multipart uploads,
 * checks the bucket's lock, uploads each archive through ArchiveUpload and then applies retention.
 * A stop, a store error or an unreadable archive becomes RunResult::Stopped or OffsiteFailed, and
 * the archive on the medium stays in every case.
 */
#include "offsite/OffsiteCopy.h"

#include "archive/Commands.h"
#include "offsite/ArchiveUpload.h"
#include "offsite/OffsiteRetention.h"
#include "offsite/OffsiteSettings.h"
#include "offsite/S3Store.h"
#include "shared/Log.h"

namespace ma {

namespace {

const QString kTitle = QStringLiteral("Kopiranje v oblak");
const QString kProgress = QStringLiteral("Kopiranje v oblak ");
const QString kStoppedText =
    QStringLiteral("Kopiranje v oblak prekinjeno, ker je bil program zaustavljen! Arhiv na mediju je ostal.");

class OffsiteRun {
  public:
    OffsiteRun(Services& s, MainWindowPort& port, const OffsiteSettings& settings)
        : s_(s), port_(port), settings_(settings), store_(settings) {
        // The store polls these between pieces of work: a stop request ends the transfer through
        // OffsiteStopped, and the window keeps processing events while data is read and sent.
        store_.stopRequested = [] { return ma::stopRequested(); };
        store_.idle = [this] { port_.processEvents(); };
    }

    RunResult run(const ArchivesMade& made) {
        try {
            copyAll(made);
        } catch (const OffsiteStopped&) {
            port_.writeLog(kStoppedText);
            port_.appendText2(kCrLf + kStoppedText);
            return RunResult::Stopped;
        } catch (const OffsiteError& e) {
            return warn(e.text);
        } catch (const FsError& e) {
            return warn(QStringLiteral("arhiva na mediju ni bilo mogoče prebrati (") + e.text() +
                        QStringLiteral(")."));
        }
        port_.appendText2(kCrLf + QStringLiteral("Kopiranje v oblak uspešno zaključeno"));
        return RunResult::Succeeded;
    }

    // Serves both the refusals made before any request and the failures during the copy; each one
    // is logged, shown in an error box and appended to the window's second text.
    RunResult warn(const QString& reason) {
        const QString text = kOffsiteFailedText + reason;
        port_.writeLog(text);
        s_.prompts.show(BoxKind::Error, kTitle, text);
        port_.appendText2(kCrLf + text);
        return RunResult::OffsiteFailed;
    }

  private:
    void copyAll(const ArchivesMade& made) {
        const QString folder = settings_.prefix + QLatin1Char('/');
        // An upload in parts that an earlier run could not abort (the line was down) goes first.
        for (const OpenUpload& open : store_.openUploads(folder)) {
            // Leftover uploads are aborted before anything new is sent; one that cannot be aborted
            // is passed over without a log line and comes up again on the next run's listing.
            if (store_.abortMultipartUpload(open.key, open.uploadId)) {
                port_.writeLog(QStringLiteral("Nedokončan prenos v oblak ") + open.key +
                               QStringLiteral(" je preklican."));
            }
        }
        // When a lock is asked for, a bucket without object lock fails the whole copy before any
        // archive is sent.
        if (settings_.lockDays > 0 && !store_.lockEnabled()) {
            throw OffsiteError{QStringLiteral("vedro ") + settings_.bucket +
                               QStringLiteral(" nima vklopljenega zaklepa objektov (object lock), nastavitev "
                                              "[Oblak] ZaklepDni pa je %1. Vedro mora biti ustvarjeno z "
                                              "zaklepom objektov.")
                                   .arg(settings_.lockDays)};
        }
        QStringList stems;
        if (made.database) {
            stems << QStringLiteral("arhiv");
        }
        // A RIP archive is copied only when the run made one and the settings include RIP.
        if (made.rip && settings_.rip) {
            stems << QStringLiteral("arhivRIP");
        }
        for (const QString& stem : stems) {
            copyOne(stem);
        }
    }

    void copyOne(const QString& stem) {
        const QString path = joinPath(port_.targetLocation(), stem + QStringLiteral(".rar"));
        // The archive file's modification time stands for when it was made, and it names the
        // archive's generation in the store.
        const QDateTime made = s_.fs.lastModified(path);
        ArchiveUpload upload(store_, settings_, s_.fs);
        upload.progress = [this](int percent) {
            port_.setTextArhiv(kProgress + QString::number(percent) + QLatin1Char('%'));
            port_.processEvents();
        };
        const UploadedArchive done = upload.run(path, stem, made, s_.clock.now());
        QString line = (done.alreadyStored ? QStringLiteral("Arhiv je že v oblaku: ")
                                           : QStringLiteral("Arhiv je kopiran v oblak: ")) +
                       settings_.bucket + QLatin1Char('/') + done.key;
        if (done.lockedUntil.isValid()) {
            line += QStringLiteral(" (zaklenjen do ") +
                    s_.locale.shortDate(done.lockedUntil.toLocalTime().date()) + QLatin1Char(')');
        }
        port_.writeLog(line);

        // Retention only after the copy is whole; what it cannot do now a later run does.
        try {
            // A failure here is only logged: the copy already counts as done, and the run's result
            // stays successful.
            const RetentionOutcome kept = applyOffsiteRetention(store_, settings_, stem);
            for (const QString& name : kept.removed) {
                port_.writeLog(QStringLiteral("Starejši arhiv v oblaku odstranjen: ") + name);
            }
            for (const QString& name : kept.locked) {
                port_.writeLog(kOffsiteKeptText + name);
            }
        } catch (const OffsiteError& e) {
            port_.writeLog(QStringLiteral("Starejših arhivov v oblaku ni bilo mogoče pregledati: ") + e.text);
        }
    }

    Services& s_;
    MainWindowPort& port_;
    const OffsiteSettings& settings_;
    S3Store store_;
};

}  // namespace

RunResult copyOffsite(Services& services, MainWindowPort& port, const ArchivesMade& made) {
    const std::optional<OffsiteSettings> settings = OffsiteSettings::read(services.settings, computerName());
    // With no settings, or when nothing was made that the settings copy, the offsite step is
    // skipped and counts as success.
    if (!settings || !(made.database || (made.rip && settings->rip))) {
        return RunResult::Succeeded;
    }
    if (stopRequested()) {
        return RunResult::Stopped;
    }
    keepSecretProtected(services.settings, *settings);
    OffsiteRun run(services, port, *settings);
    port.setBusy(true);
    port.writeLog(QStringLiteral("Kopiranje v oblak ") + settings->endpoint + QLatin1Char('/') +
                  settings->bucket + QLatin1Char('/') + settings->prefix);
    RunResult result = RunResult::Succeeded;
    // A problem in the settings is reported as an offsite failure rather than as a skip, so the
    // run ends with a warning.
    if (const std::optional<QString> problem = settings->problem()) {
        result = run.warn(*problem);
    } else if (!packingKey(services.settings).encrypted) {
        // Patient data never leave the practice unencrypted: nothing is sent, not even a request.
        result = run.warn(kOffsiteNotEncryptedText);
    } else {
        result = run.run(made);
    }
    port.uraTimer();
    return result;
}

}  // namespace ma
