// Sticks in rotation: a previous archive that waits in the working folder belongs to its stick. A run to
// another stick in the same port never deletes or replaces it; it goes back when its stick returns; and the
// user is told, in Slovene, where it is.
#include <QDir>

#include "ArchiveRig.h"
#include "archive/ArchiveDatabase.h"

namespace ma::test {
namespace {

const QByteArray kDatabase = accessDatabase(QByteArray(200000, 'd'));
const QByteArray kFirstStick = "the first stick's previous archive";
const QByteArray kSecondStick = "the second stick's own archive";

RunResult runArchive(Rig& rig) {
    Services services = rig.services();
    return ArchiveDatabase(services, rig.g, rig.port).run();
}

enum class Next { SameStickAgain, EmptySecondStick, SecondStickWithItsArchive, ReadOnlySecondStick };

struct RotationCase {
    const char* name;
    Next next;
};

void PrintTo(const RotationCase& c, std::ostream* os) {
    *os << c.name;
}

class StickRotation : public ::testing::TestWithParam<RotationCase> {};

TEST_P(StickRotation, AWaitingArchiveBelongsToItsStick) {
    Rig rig(Rig::Target::Zip);  // one archive a stick: the previous one waits in the working folder
    rig.inst.writeDatabase(kDatabase);
    const QString port = rig.port.drive;
    FakeDrives::Drive* drive = rig.inst.drives.find(port);
    drive->mediumId = "AAAA-1111";
    writeFile(rig.targetFile("arhiv.rar"), kFirstStick);

    // The first stick is pulled while the archiver packs: its file system is gone from the port.
    auto pulled = std::make_shared<bool>(false);
    rig.inst.processes.hook = [pulled](const Command& command) -> std::optional<int> {
        if (command.arguments.value(0) == "a") {
            *pulled = true;
        }
        return std::nullopt;
    };
    rig.inst.fs.identityHook = [=](const QString& path, std::optional<FileIdentity> id) {
        if (*pulled && id && (path == port || path.startsWith(port + '/'))) {
            id->device += 1000;
        }
        return id;
    };
    EXPECT_EQ(runArchive(rig), RunResult::ErrorTrap);
    const QString waiting = rig.workFile("arhiv (AAAA-1111).rar");
    const QString told =
        "Napaka pri izdelavi arhiva: medij ni več dosegljiv (odstranjen ali odklopljen med "
        "arhiviranjem)! Prejšnji arhiv je shranjen v mapi " +
        rig.g.workFolder() + " kot arhiv (AAAA-1111).rar.";
    EXPECT_EQ(rig.boxes().last(), "E|Arhiviranje|" + told);
    EXPECT_EQ(rig.port.log.last(), told);
    EXPECT_EQ(readFile(waiting), kFirstStick);

    // The next stick in the port.
    *pulled = false;
    rig.inst.processes.hook = nullptr;
    rig.inst.prompts.boxes.clear();
    rig.port.log.clear();
    rig.port.ura = true;
    const Next next = GetParam().next;
    if (next != Next::SameStickAgain) {
        QDir().rename(port, rig.inst.root.path() + "/first-stick");
        QDir().mkpath(port);
        drive->mediumId = "BBBB-2222";
        if (next != Next::EmptySecondStick) {
            writeFile(rig.targetFile("arhiv.rar"), kSecondStick);
        }
        if (next == Next::ReadOnlySecondStick) {
            rig.inst.fs.failOn("removeFile", "/media/USB/arhiv.rar", 1, 30);
        }
    }

    const RunResult result = runArchive(rig);

    switch (next) {
        case Next::SameStickAgain:
            // Back where it belongs first; then the run goes on as every run does.
            EXPECT_EQ(result, RunResult::Succeeded);
            EXPECT_TRUE(rig.port.log.contains("Prejšnji arhiv, ki je čakal v mapi " + rig.g.workFolder() +
                                              ", je vrnjen na medij."))
                << rig.port.log.join('\n').toStdString();
            EXPECT_TRUE(rig.boxes().contains(
                QString("Q|Arhiviranje|Ali želite prepisati arhiv z dne ") +
                QFileInfo(rig.targetFile("arhiv.rar")).lastModified().toString("dd.MM.yyyy")))
                << rig.boxes().join('\n').toStdString();
            EXPECT_FALSE(QFile::exists(waiting));
            EXPECT_EQ(archiveMembers(rig.targetFile("arhiv.rar")).value("medikant.mdb"), kDatabase);
            break;
        case Next::EmptySecondStick:
        case Next::SecondStickWithItsArchive:
            EXPECT_EQ(result, RunResult::Succeeded);
            EXPECT_EQ(readFile(waiting), kFirstStick);
            EXPECT_EQ(archiveMembers(rig.targetFile("arhiv.rar")).value("medikant.mdb"), kDatabase);
            EXPECT_FALSE(QFile::exists(rig.workFile("arhiv (BBBB-2222).rar")));
            break;
        case Next::ReadOnlySecondStick:
            EXPECT_EQ(result, RunResult::CopyFailed);
            EXPECT_EQ(readFile(waiting), kFirstStick);
            EXPECT_EQ(readFile(rig.targetFile("arhiv.rar")), kSecondStick);
            break;
    }
    // The first stick's contents were never touched by a run to the second.
    if (next != Next::SameStickAgain) {
        EXPECT_EQ(QDir(rig.inst.root.path() + "/first-stick").entryList(QDir::Files | QDir::Hidden),
                  QStringList());
    }
}

INSTANTIATE_TEST_SUITE_P(Sticks, StickRotation,
                         ::testing::Values(RotationCase{"TheSameStickAgain", Next::SameStickAgain},
                                           RotationCase{"AnEmptySecondStick", Next::EmptySecondStick},
                                           RotationCase{"ASecondStickWithItsArchive",
                                                        Next::SecondStickWithItsArchive},
                                           RotationCase{"AReadOnlySecondStick", Next::ReadOnlySecondStick}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ma::test
