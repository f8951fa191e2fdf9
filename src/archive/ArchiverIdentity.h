// Which archiver stands beside the utility. Only the utility's own archiver encrypts archives as the utility
// reads them (WinZip AES-256, the key on its standard input); a practice's folder may hold the Windows
// archiver instead, which is used as it is for plain archives and never handed the key.
#pragma once

#include <QByteArray>
#include <QString>

#include "platform/Platform.h"
#include "shared/MdlSkupni.h"

namespace ma {

// The switch the utility's archiver answers with kArchiverIdentity on a line of its own, status 0.
inline const QString kArchiverIdentitySwitch = QStringLiteral("--medikant-arhiv");
inline const QByteArray kArchiverIdentity = QByteArrayLiteral("Medikant Arhiv rar: WinZip AES-256");

enum class ArchiverKind {
    Own,      // the utility's archiver: it encrypts
    Foreign,  // it ran and did not answer as the utility's archiver does
    Unknown,  // it did not run (missing, not a program, a stop): the step that runs it next tells why
};

ArchiverKind archiverKind(ProcessRunner& processes, const Globals& globals);

// Why an encrypted run, or switching encryption on, is refused with an archiver that is not the utility's.
QString foreignArchiverText();

}  // namespace ma
