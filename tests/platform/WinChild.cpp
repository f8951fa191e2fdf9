// A child for the tests of the Windows process runner:
//   WinChild args             prints each argument as CommandLineToArgvW reads it, in UTF-8 hex, one a line
//   WinChild sleep <file>     writes its process id into <file>, then waits for ever
//   WinChild run <file>       runs "WinChild sleep <file>" through the utility's process runner
#include <windows.h>

#include <shellapi.h>

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

#include "platform/Real.h"

int main(int argc, char** argv) {
    int count = 0;
    LPWSTR* args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    const QString mode = count > 1 ? QString::fromWCharArray(args[1]) : QString();
    if (mode == QLatin1String("args")) {
        for (int i = 2; i < count; ++i) {
            const QByteArray utf8 = QString::fromWCharArray(args[i]).toUtf8();
            std::printf("[%s]\n", utf8.toHex().constData());
        }
        std::fflush(stdout);
        return 0;
    }
    if (mode == QLatin1String("sleep") && count == 3) {
        QFile file(QString::fromWCharArray(args[2]));
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(QByteArray::number(qint64(::GetCurrentProcessId()))) < 0) {
            return 2;
        }
        file.close();
        for (;;) {
            ::Sleep(INFINITE);
        }
    }
    if (mode == QLatin1String("run") && count == 3) {
        QCoreApplication app(argc, argv);
        ma::QtProcessRunner runner;
        ma::Command command;
        command.program = QCoreApplication::applicationFilePath();
        command.arguments = QStringList{QStringLiteral("sleep"), QString::fromWCharArray(args[2])};
        return runner.run(command);
    }
    return 64;
}
