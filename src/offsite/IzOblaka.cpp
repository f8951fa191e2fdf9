/*
 * Restores an archive from the offsite store onto a new computer from the command line.
 * restoreFromCloud checks in turn the store's settings, the target folder, the name given and the
 * recovery key, and each refusal returns its exit status before any request is made. It then lists
 * the generations, picks one, downloads it and has the archiver test it with the key. Every way
 * out, including thrown stops and store or file errors, ends in one FromCloudExit value.
 */
#include "offsite/IzOblaka.h"

#include <QDir>

#include "archive/ArchiveRun.h"
#include "archive/Commands.h"
#include "archive/Generations.h"
#include "offsite/OffsiteRestore.h"
#include "offsite/OffsiteSettings.h"
#include "offsite/S3Store.h"
#include "shared/ArchiveKey.h"
#include "shared/MdlSkupni.h"

namespace ma {

namespace {

// Flushes after every line so that progress and errors appear at once, even when the stream is
// redirected and would otherwise be buffered.
void say(std::FILE* stream, const QString& text) {
    std::fprintf(stream, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stream);
}

}  // namespace

int restoreFromCloud(Services& s, const QString& folderArgument, const QString& name, std::FILE* out,
                     std::FILE* errors, const std::function<std::optional<QString>()>& readKey) {
    QString problem;
    const std::unique_ptr<OffsiteSource> source = OffsiteSource::open(s.settings, &problem);
    if (!source) {
        say(errors,
            problem.isEmpty()
                ? QStringLiteral("Shramba v oblaku ni nastavljena: v nastavitvah manjka [Oblak] Naslov.")
                : QStringLiteral("Nastavitve shrambe v oblaku niso uporabne: ") + problem);
        return kFromCloudRefused;
    }
    const OffsiteSettings& settings = source->settings();
    // A relative MAPA is resolved against the current directory and cleaned, so the checks and
    // messages below use the absolute folder.
    const QString folder = withoutTrailingSeparator(
        QDir::cleanPath(QDir(s.fs.currentDirectory()).absoluteFilePath(folderArgument)));
    if (!s.fs.folderExists(folder)) {
        say(errors,
            QStringLiteral("Mape ") + folder + QStringLiteral(" ni. Izdelajte jo in poskusite znova."));
        return kFromCloudRefused;
    }
    // An empty name means the newest database archive; a name that is given must be a generation
    // of either stem.
    if (!name.isEmpty() && !isArchiveOf(QStringLiteral("arhiv"), name) &&
        !isArchiveOf(QStringLiteral("arhivRIP"), name)) {
        say(errors,
            QStringLiteral("Ime ") + name + QStringLiteral(" ni ime arhiva (arhiv-LLLL-MM-DD-UUMM.rar)."));
        return kFromCloudUsage;
    }

    // The key of the recovery sheet: stored by the encryption's setup, or typed now.
    std::optional<QString> key = storedArchiveKey(s.settings);
    // A key stored in the settings is used without asking. Otherwise one line is read, and missing
    // input or a line that normaliseArchiveKey rejects refuses the restore.
    if (!key) {
        say(errors, QStringLiteral("Vpišite šifrirni ključ z obnovitvenega lista:"));
        const std::optional<QString> typed = readKey();
        key = typed ? normaliseArchiveKey(*typed) : std::nullopt;
        if (!key) {
            say(errors, QStringLiteral("Šifrirni ključ ni pravilno prepisan! Preverite znake."));
            return kFromCloudRefused;
        }
    }

    try {
        const QList<OffsiteGeneration> all =
            source->generations({QStringLiteral("arhiv"), QStringLiteral("arhivRIP")});
        say(out, QStringLiteral("Arhivi v oblaku (") + settings.bucket + QLatin1Char('/') + settings.prefix +
                     QStringLiteral("), najnovejši prvi:"));
        for (const OffsiteGeneration& g : all) {
            say(out, QStringLiteral("  ") + g.name + QStringLiteral("  ") +
                         s.locale.shortDate(g.made.date()) + QLatin1Char(' ') +
                         g.made.toString(QStringLiteral("HH:mm")) + QStringLiteral("  ") +
                         sizeInMb(s.locale, g.size) + QStringLiteral(" Mb"));
        }
        // Without a name, the first entry in the list's order whose name parses as an "arhiv"
        // generation is taken; a given name is matched case-insensitively against either stem.
        const auto chosen = std::find_if(all.cbegin(), all.cend(), [&](const OffsiteGeneration& g) {
            return name.isEmpty() ? generationTime(QStringLiteral("arhiv"), g.name).has_value()
                                  : g.name.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (chosen == all.cend()) {
            say(errors, name.isEmpty() ? QStringLiteral("V oblaku ni arhiva baze podatkov.")
                                       : QStringLiteral("V oblaku ni arhiva ") + name + QLatin1Char('.'));
            return kFromCloudNone;
        }
        // The chosen generation's stem decides the file name, so a RIP generation is written as
        // arhivRIP.rar even when it was named explicitly.
        const QString stem = generationTime(QStringLiteral("arhiv"), chosen->name)
                                 ? QStringLiteral("arhiv")
                                 : QStringLiteral("arhivRIP");
        const QString fileName = stem + QStringLiteral(".rar");
        // An existing file of that name is never overwritten; the user has to choose an empty
        // folder instead.
        if (s.fs.fileExists(joinPath(folder, fileName))) {
            say(errors, QStringLiteral("V mapi ") + folder + QStringLiteral(" že je ") + fileName +
                            QStringLiteral(". Izberite prazno mapo."));
            return kFromCloudRefused;
        }
        say(errors, QStringLiteral("Prenos arhiva ") + chosen->name + QStringLiteral(" v mapo ") + folder);
        DownloadRefusal refusal;
        QString path;
        try {
            path = source->download(
                s.fs, s.drives, *chosen, folder, fileName,
                [&](int percent) {
                    say(errors,
                        QStringLiteral("Prenos iz oblaka ") + QString::number(percent) + QLatin1Char('%'));
                },
                &refusal);
        } catch (const OffsiteError& e) {
            say(errors, QStringLiteral("Prenos iz oblaka ni uspel: ") + e.text);
            // The download's OffsiteError is classified by what the refusal records: too little
            // space, bytes that do not match the store, or otherwise a store failure.
            return refusal.tooLittleSpace ? kFromCloudSpace
                   : refusal.mismatch     ? kFromCloudDamaged
                                          : kFromCloudStore;
        }

        // The archive as the restore reads it: every member whole, opened with the sheet's key.
        Globals g;
        g.programFolder = s.programFolder;
        // The test runs with the key, so a wrong sheet key shows up as kArchiverWrongKey rather
        // than as a damaged download; a stopped process is rethrown so that the outer handler
        // reports it.
        const int tested = s.processes.run(withKey(testCommand(g, path), *key));
        if (tested == ProcessRunner::kStopped) {
            throw OffsiteStopped{};
        }
        if (tested != 0) {
            say(errors,
                tested == kArchiverWrongKey
                    ? QStringLiteral("Arhiv ") + path +
                          QStringLiteral(" je prenesen, šifrirni ključ pa ga ne odpre: ključ z lista ni "
                                         "ključ tega arhiva.")
                    : QStringLiteral("Arhiv ") + path +
                          QStringLiteral(" je prenesen, preverjanje arhiva pa ni uspelo (status %1).")
                              .arg(tested));
            return kFromCloudDamaged;
        }
        say(errors,
            QStringLiteral("Arhiv ") + chosen->name + QStringLiteral(" je prenesen in preverjen: ") + path);
        return kFromCloudDone;
    } catch (const OffsiteStopped&) {
        say(errors, QStringLiteral("Prenos iz oblaka prekinjen, ker je bil program zaustavljen!"));
        return kFromCloudStopped;
    } catch (const OffsiteError& e) {
        say(errors, QStringLiteral("Shramba v oblaku: ") + e.text);
        return kFromCloudStore;
    } catch (const FsError& e) {
        // A file system failure while writing the download counts as a damaged archive rather than
        // a store failure.
        say(errors, QStringLiteral("Napaka pri zapisu arhiva: ") + e.text());
        return kFromCloudDamaged;
    }
}

}  // namespace ma
