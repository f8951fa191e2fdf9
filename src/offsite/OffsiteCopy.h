// The off-site copy of a run: after the archives are on the target and tested, each one the run made is
// copied into the practice's S3-compatible store ([Oblak]) under object lock, and the store's retention is
// applied. Only encrypted archives leave the practice. The local archive stands whatever happens here.
#pragma once

#include "archive/ArchiveRun.h"
#include "platform/Platform.h"
#include "shared/MainWindowPort.h"

namespace ma {

// The warning of a run whose archive is on the target and whose off-site copy failed; the reason follows.
inline const QString kOffsiteFailedText =
    QStringLiteral("Arhiv je na mediju, kopiranje v oblak pa ni uspelo: ");
// The reason when the archives are not encrypted.
inline const QString kOffsiteNotEncryptedText = QStringLiteral(
    "arhivi niso šifrirani, nešifrirani podatki bolnikov pa ne smejo iz ambulante. Vklopite šifriranje "
    "(medikant-arhiv --sifriranje).");

// The log line of an older archive that retention lets go and the store keeps (still under lock, or a key
// that may not delete); its name follows.
inline const QString kOffsiteKeptText = QStringLiteral(
    "Starejši arhiv v oblaku je še zaklenjen ali ga shramba ne dovoli izbrisati, ostane do poznejšega "
    "arhiviranja: ");

// Which archives the run has just made, tested, on the target.
struct ArchivesMade {
    bool database = false;  // arhiv.rar
    bool rip = false;       // arhivRIP.rar (copied only where [Oblak] RIP=1)
};

// Copies them when [Oblak] names a store. Succeeded when there is none, nothing to copy, or every copy is
// whole in the store; OffsiteFailed after its warning (log, box, Text2); Stopped when the utility was asked
// to stop meanwhile (an upload in parts is aborted first).
RunResult copyOffsite(Services& services, MainWindowPort& port, const ArchivesMade& made);

}  // namespace ma
