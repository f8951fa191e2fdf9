// Archives a database to a hard-disk folder through ArchiveDatabase with the real services (every question
// answered Yes), in rotating rounds of one run:
//   - the run as it is;
//   - the same run with the archiver held to one thread (RAR_THREADS=1);
//   - the same run with the archives encrypted (settings "Sifriranje" 1 and a key);
//   - by hand: the same "rar a", a plain "cp" and a "sync" of the copy.
// It prints the medians and the ratios: the run against the work by hand, one thread against all, and
// encryption on against off.
//   bench_archive_run <work folder> <database file> [--repeat N]
// The work folder receives a program folder (with the archiver beside this program copied in), a database
// folder holding a hard link to (or a copy of) the database, and the target folders.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include "app/HeadlessPort.h"
#include "archive/ArchiveDatabase.h"
#include "platform/Posix.h"
#include "shared/ArchiveKey.h"

namespace {

using namespace ma;

class YesPrompts : public Prompts {
  public:
    Answer show(BoxKind kind, const QString&, const QString& text) override {
        last = text;
        lastKind = kind;
        return kind == BoxKind::Question ? Answer::Yes : Answer::Ok;
    }
    QString last;
    BoxKind lastKind = BoxKind::Plain;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int toolStatus(const QString& program, const QStringList& arguments, const QString& folder) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit) {
        return -1;
    }
    return process.exitCode();
}

// Runs a tool; its errors are shown, its output (the archiver's percentages) is not.
bool runTool(const QString& program, const QStringList& arguments, const QString& folder) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

[[noreturn]] void die(const QString& message) {
    std::fprintf(stderr, "bench_archive_run: %s\n", qPrintable(message));
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int repeat = 3;
    if (const auto at = args.indexOf("--repeat"); at >= 0 && at + 1 < args.size()) {
        repeat = std::max(1, args.at(at + 1).toInt());
        args.remove(at, 2);
    }
    if (args.size() != 2) {
        die("usage: bench_archive_run <work folder> <database file> [--repeat N]");
    }
    const QString work = QDir(args.at(0)).absolutePath();
    const QString database = QFileInfo(args.at(1)).absoluteFilePath();

    Globals globals;
    globals.programFolder = work + "/Medikant";
    globals.databaseFolder = work + "/Baza";
    globals.baza = kBazaAccess;
    const QString target = work + "/Arhivi";
    const QString byHand = work + "/rocno";
    const QString byHandTarget = work + "/Arhivi rocno";
    for (const QString& folder :
         {globals.programFolder, globals.databaseFolder, target, byHand, byHandTarget}) {
        QDir().mkpath(folder);
    }
    const QString rar = QCoreApplication::applicationDirPath() + "/rar";
    const QString mdb = globals.databaseFolder + "/medikant.mdb";
    QFile::remove(globals.programFolder + "/rar");
    if (!QFile::copy(rar, globals.programFolder + "/rar")) {
        die("no archiver at " + rar);
    }
    QFile::setPermissions(globals.programFolder + "/rar", QFile::permissions(rar));
    QFile::remove(mdb);
    if (!QFile::link(database, mdb) && !QFile::copy(database, mdb)) {
        die("cannot place the database in " + globals.databaseFolder);
    }

    RealServices real(work + "/MEDIKANT.ini");
    YesPrompts prompts;
    Services services = real.services(globals.programFolder, prompts);
    const PosixDrives& drives = real.drives;
    const QString drive = drives.driveOf(target);

    // The key of the encrypted rounds, as the setup stores it; the settings switch between them.
    const QString key = newArchiveKey();
    const auto encrypt = [&](bool on) {
        real.settings.set("Arhiv", "Kljuc", on ? key : QString());
        real.settings.set("Arhiv", "Sifriranje", on ? "1" : "0");
    };
    encrypt(false);
    // Whether this build encrypts: an archive of the encrypted run must not open without the key (status 11).
    std::optional<bool> encryption;

    std::vector<double> run, oneThread, encrypted, hand;
    std::int64_t runSize = 0, handSize = 0, encryptedSize = 0;
    const auto timeRun = [&](const char* what, std::vector<double>& times, bool threadsHeld, bool encrypt_) {
        QFile::remove(target + "/arhiv.rar");
        if (threadsHeld) {
            qputenv("RAR_THREADS", "1");
        }
        encrypt(encrypt_);
        QElapsedTimer timer;
        timer.start();
        HeadlessPort port(real.fs, globals, nullptr);
        port.kind = kTargetDisk;
        port.location = target;
        port.drive = drive;
        ArchiveDatabase(services, globals, port).run();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        qunsetenv("RAR_THREADS");
        encrypt(false);
        if (prompts.lastKind != BoxKind::Information) {
            die(QString("the run (%1) failed: ").arg(what) + prompts.last);
        }
        times.push_back(seconds);
        return QFileInfo(target + "/arhiv.rar").size();
    };
    const auto timeHand = [&] {
        QFile::remove(byHand + "/arhiv.rar");
        QFile::remove(byHandTarget + "/arhiv.rar");
        QElapsedTimer timer;
        timer.start();
        // The fair baseline forces the copy and its folder to disk too, as the run does before it
        // reports success.
        if (!runTool(globals.programFolder + "/rar", {"a", "arhiv", mdb}, byHand) ||
            !runTool("cp", {byHand + "/arhiv.rar", byHandTarget + "/"}, byHand) ||
            !runTool("sync", {byHandTarget + "/arhiv.rar", byHandTarget}, byHand)) {
            die("rar a, cp or sync failed");
        }
        hand.push_back(double(timer.nsecsElapsed()) / 1e9);
        handSize = QFileInfo(byHandTarget + "/arhiv.rar").size();
    };
    const auto timeEncrypted = [&] {
        if (encryption == false) {
            return;
        }
        encryptedSize = timeRun("encrypted", encrypted, false, true);
        if (!encryption) {
            encryption =
                toolStatus(globals.programFolder + "/rar", {"t", "-y", target + "/arhiv.rar"}, target) == 11;
            if (!*encryption) {
                std::printf("encryption not available in this build\n");
                encrypted.clear();
            }
        }
    };
    // The order rotates, so that no kind always meets a warm or a cold cache or the same neighbour.
    const std::vector<std::function<void()>> kinds = {
        [&] { runSize = timeRun("all threads", run, false, false); },
        [&] { timeRun("one thread", oneThread, true, false); },
        timeEncrypted,
        timeHand,
    };
    for (int round = 0; round < repeat; ++round) {
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            kinds[(i + std::size_t(round)) % kinds.size()]();
        }
        std::printf(
            "round %d: ArchiveDatabase %.2f s, RAR_THREADS=1 %.2f s, encrypted %s, rar a + cp + sync %.2f "
            "s\n",
            round + 1, run.back(), oneThread.back(),
            encrypted.empty() ? "-" : qPrintable(QString::number(encrypted.back(), 'f', 2) + " s"),
            hand.back());
        std::fflush(stdout);
    }
    const double r = median(run);
    const double one = median(oneThread);
    const double h = median(hand);
    std::printf("database %lld bytes, archive %lld bytes (by hand %lld, encrypted %lld)\n",
                static_cast<long long>(QFileInfo(database).size()), static_cast<long long>(runSize),
                static_cast<long long>(handSize), static_cast<long long>(encryptedSize));
    std::printf("median of %d: ArchiveDatabase %.2f s, rar a + cp + sync %.2f s, ratio %.3f (aim <= 1.10)\n",
                repeat, r, h, r / h);
    std::printf("median of %d: RAR_THREADS=1 %.2f s against all threads %.2f s: %.2fx faster (aim >= 1.6)\n",
                repeat, one, r, one / r);
    if (encrypted.empty()) {
        std::printf("encryption not available in this build\n");
    } else {
        const double e = median(encrypted);
        std::printf("median of %d: encryption on %.2f s against off %.2f s, ratio %.3f (aim <= 1.15)\n",
                    repeat, e, r, e / r);
    }
    return 0;
}
