/*
 * Runs the archiver in the program folder with the identity switch and sorts it into the utility's
 * own archiver, a foreign one, or unknown, and supplies the Slovene text that names a foreign
 * archiver.
 */
#include "archive/ArchiverIdentity.h"

#include "archive/Commands.h"

namespace ma {

ArchiverKind archiverKind(ProcessRunner& processes, const Globals& globals) {
    bool answered = false;
    Command command;
    command.program = archiverPath(globals);
    command.arguments = {kArchiverIdentitySwitch};
    command.workingDirectory = globals.programFolder;
    command.onOutputLine = [&answered](const QByteArray& line) {
        if (line.trimmed() == kArchiverIdentity) {
            answered = true;
        }
    };
    const int status = processes.run(command);
    // A run that never started or was stopped says nothing about the archiver.
    if (status == ProcessRunner::kNotRun || status == ProcessRunner::kStopped) {
        return ArchiverKind::Unknown;
    }
    // Own needs both exit status 0 and an output line equal to the identity once trimmed.
    return status == 0 && answered ? ArchiverKind::Own : ArchiverKind::Foreign;
}

QString foreignArchiverText() {
    return QStringLiteral("Program ") + archiverName() +
           QStringLiteral(" v mapi programa ni arhivar Medikant Arhiva in ne zna šifrirati arhivov!");
}

}  // namespace ma
