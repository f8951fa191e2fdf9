// Archive runs with encryption switched on: the key only ever on the archiver's standard input, and an
// archive that opens without the key is no archive of this run.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ArchiveRig.h"
#include "archive/ArchiverIdentity.h"
#include "archive/Arhiviraj.h"
#include "archive/Commands.h"
#include "shared/ArchiveKey.h"

namespace ma::test {
namespace {

const QString kKey = formatArchiveKey(QByteArray::fromHex("3c0a17e2b4419f6d58a0c3e9127b4d"));
const QByteArray kDatabase = accessDatabase(QByteArray(300000, 'e'));

struct EncryptedRig : Rig {
    explicit EncryptedRig(Target target) : Rig(target) {
        inst.settings.values["Arhiv/Sifriranje"] = "1";
        inst.settings.values["Arhiv/Kljuc"] = kKey;
        inst.writeDatabase(kDatabase);
        writeFile(databaseFile("arhivRIP/sken.pdf"), QByteArray(5000, 'p'));
    }
    RunResult click() {
        Services s = services();
        return Command1_Click(s, g, port);
    }
    // The archiver's own test of an archive, with or without the key.
    int test(const QString& archive, const QString& key) {
        QtProcessRunner runner;
        return runner.run(
            withKey(Command{archiverIn(g.programFolder), {"t", "-y", archive}, {}, {}, {}, {}, {}}, key));
    }
};

TEST(EncryptedArchive, TheKeyIsOnlyOnTheArchiversInput) {
    for (const auto target : {Rig::Target::Disk, Rig::Target::Zip}) {
        SCOPED_TRACE(target == Rig::Target::Zip ? "ZIP" : "DISK");
        EncryptedRig rig(target);

        ASSERT_EQ(rig.click(), RunResult::Succeeded) << rig.boxes().join('\n').toStdString();

        for (const QString& name : {QString("arhiv.rar"), QString("arhivRIP.rar")}) {
            EXPECT_EQ(rig.test(rig.targetFile(name), kKey), 0);
            EXPECT_EQ(rig.test(rig.targetFile(name), {}), kArchiverWrongKey);
            EXPECT_EQ(rig.test(rig.targetFile(name), "0000-0000-0000-0000-0000-0000-0000"),
                      kArchiverWrongKey);
        }
        // Packed with the key and read with it once, on the target; without it (the directory only) after
        // packing and on the target.
        int asked = 0;
        int withTheKey = 0;
        int without = 0;
        for (const Command& command : rig.inst.processes.commands) {
            EXPECT_FALSE(command.arguments.join(' ').contains(kKey))
                << command.arguments.join(' ').toStdString();
            EXPECT_TRUE(command.environment.isEmpty());
            if (!command.input.isEmpty()) {
                EXPECT_EQ(command.input, kKey.toUtf8() + '\n');
                EXPECT_EQ(command.arguments.value(1), "-p");
                ++withTheKey;
            } else if (command.arguments == QStringList{kArchiverIdentitySwitch}) {
                ++asked;
            } else {
                EXPECT_EQ(command.arguments.value(0), "t");
                ++without;
            }
        }
        EXPECT_EQ(asked, 2);           // per archive: whether the archiver is the utility's own
        EXPECT_EQ(withTheKey, 2 * 2);  // per archive: packing and the test on the target
        EXPECT_EQ(without, 2 * 2);     // per archive: after packing and on the target
        // Nowhere else.
        EXPECT_FALSE(QString::fromUtf8(readFile(rig.g.logFile())).contains(kKey));
        EXPECT_FALSE(rig.boxes().join('\n').contains(kKey));
        EXPECT_FALSE(rig.port.text2History.join('\n').contains(kKey));
        EXPECT_FALSE(rig.port.textArhiv.join('\n').contains(kKey));
    }
}

// The new archive is read with the key only on the target; what shows that it is encrypted at all is that it
// does not open without the key. An archiver that packs in the clear fails the run right after packing, and
// a plain archive that reaches the target (and so passes the test with any key) fails it there.
TEST(EncryptedArchive, AnArchiverThatIgnoresTheKeyFailsTheRunAndThePreviousArchiveComesBack) {
    for (const bool onTheTarget : {false, true}) {
        SCOPED_TRACE(onTheTarget ? "the copy on the target opens without the key"
                                 : "the new archive opens without the key");
        EncryptedRig rig(Rig::Target::Zip);
        QFile::remove(rig.databaseFile("arhivRIP/sken.pdf"));
        QDir(rig.databaseFile("arhivRIP")).removeRecursively();
        writeFile(rig.targetFile("arhiv.rar"), "the previous archive");
        QTemporaryDir plainFolder;
        const QString plain = joinPath(plainFolder.path(), "arhiv.rar");
        QtProcessRunner real;
        QStringList seen;
        rig.inst.processes.hook = [&](const Command& c) -> std::optional<int> {
            if (c.arguments == QStringList{kArchiverIdentitySwitch}) {
                return std::nullopt;
            }
            const bool onTarget = c.arguments.last().startsWith(rig.port.location);
            seen << c.arguments.value(0) + (onTarget ? "@target" : "") + (c.input.isEmpty() ? "" : "+key");
            Command clear = c;
            clear.input.clear();  // the key goes nowhere
            clear.arguments.removeAll("-p");
            if (c.arguments.value(0) == "a" && !onTheTarget) {
                return real.run(clear);
            }
            if (c.arguments.value(0) == "a") {
                // The same files packed in the clear, to be put on the target in place of the copy.
                clear.workingDirectory = plainFolder.path();
                EXPECT_EQ(real.run(clear), 0);
            } else if (onTarget && !c.input.isEmpty()) {
                QFile::remove(rig.targetFile("arhiv.rar"));
                EXPECT_TRUE(QFile::copy(plain, rig.targetFile("arhiv.rar")));
            }
            return real.run(c);
        };

        EXPECT_EQ(rig.click(), RunResult::CopyFailed);
        // Packed; not opening without the key checked; and only with a copy on the target, read there.
        EXPECT_EQ(seen, onTheTarget ? QStringList({"a+key", "t", "t@target+key", "t@target"})
                                    : QStringList({"a+key", "t"}));

        EXPECT_EQ(rig.port.log.last(), "Napaka pri izdelavi arhiva!");
        EXPECT_EQ(rig.boxes().last(), "E|Arhiviranje|Napaka pri izdelavi arhiva!");
        EXPECT_EQ(readFile(rig.targetFile("arhiv.rar")), "the previous archive");
        EXPECT_FALSE(QFile::exists(rig.programFile("arhiv.rar")));
        EXPECT_FALSE(QFile::exists(rig.safetyFile("arhiv.rar")));
        EXPECT_EQ(rig.inst.settings.get("Arhiv", "ZadnjiArhiv"), "");
    }
}

// A folder that holds another archiver (the Windows one of an older installation): it is never handed the
// key, and both runs refuse before they touch anything.
TEST(EncryptedArchive, AnotherArchiverIsNeverHandedTheKeyAndTheRunsRefuse) {
    EncryptedRig rig(Rig::Target::Zip);
    writeFile(rig.targetFile("arhiv.rar"), "the previous archive");
    rig.inst.processes.hook = [](const Command& c) -> std::optional<int> {
        if (c.onOutputLine) {
            c.onOutputLine("RAR 6.24 x64   Copyright (c) 1993-2023 Alexander Roshal   3 Oct 2023");
        }
        return c.arguments == QStringList{kArchiverIdentitySwitch} ? 7 : 0;
    };

    EXPECT_EQ(rig.click(), RunResult::Refused);

    const QString text =
        "Šifriranje je vklopljeno. Program " + archiverName() +
        " v mapi programa ni arhivar Medikant Arhiva in ne zna šifrirati arhivov! Arhiviranje "
        "ni mogoče!";
    EXPECT_EQ(rig.boxes(), QStringList({"E|Arhiviranje|" + text, "E|Arhiviranje RIP|" + text}));
    for (const Command& command : rig.inst.processes.commands) {
        EXPECT_EQ(command.arguments, QStringList{kArchiverIdentitySwitch});
        EXPECT_TRUE(command.input.isEmpty());
    }
    EXPECT_EQ(readFile(rig.targetFile("arhiv.rar")), "the previous archive");
    EXPECT_FALSE(QFile::exists(rig.targetFile("arhivRIP.rar")));
    EXPECT_FALSE(QFile::exists(rig.programFile("arhiv.rar")));
}

TEST(EncryptedArchive, SwitchedOffTheArchivesArePlainAndNoKeyGoesAnywhere) {
    EncryptedRig rig(Rig::Target::Disk);
    rig.inst.settings.values["Arhiv/Sifriranje"] = "0";

    ASSERT_EQ(rig.click(), RunResult::Succeeded);

    EXPECT_EQ(rig.test(rig.targetFile("arhiv.rar"), {}), 0);
    for (const Command& command : rig.inst.processes.commands) {
        EXPECT_TRUE(command.input.isEmpty());
        EXPECT_FALSE(command.arguments.contains("-p"));
    }
    EXPECT_EQ(rig.inst.processes.commands.size(), 4);  // as ever: packing and the test, for each archive
}

}  // namespace
}  // namespace ma::test
