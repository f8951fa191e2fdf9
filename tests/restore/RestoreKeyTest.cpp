// Restoring from an encrypted archive: the stored key, the key of the recovery sheet on a new computer, an
// old plain archive, and a damaged encrypted one. The key never reaches the log.
#include <gtest/gtest.h>

#include <QFile>

#include "RestoreWorld.h"
#include "archive/Commands.h"
#include "shared/ArchiveKey.h"

namespace ma::test {
namespace {

// Two different keys in the printed form, one for the archive and one from some other sheet.
const QString kKey = formatArchiveKey(QByteArray::fromHex("00112233445566778899aabbccddee"));
const QString kOtherKey = formatArchiveKey(QByteArray::fromHex("f0e1d2c3b4a5968778695a4b3c2d1e"));

// The archive of the world packed again, encrypted with the key.
void encryptArchive(RestoreWorld& w, const QString& key) {
    // Packs a fresh copy of the archived database and replaces the plain arhiv.rar made by the
    // world's constructor.
    const QString source = w.inst.root.path() + "/pack/medikant.mdb";
    writeFile(source, w.archived);
    QFile::remove(w.archivePath());
    QtProcessRunner runner;
    // withKey adds the key to the command; the result must be 0, or the test stops here.
    ASSERT_EQ(runner.run(withKey(
                  Command{archiverIn(programDir()), {"a", "arhiv", source}, w.target, {}, {}, {}, {}}, key)),
              0);
    QFile archive(w.archivePath());
    ASSERT_TRUE(archive.open(QIODevice::ReadWrite));
    // Restores the world's archive date, so the success box still names archiveDate.
    archive.setFileTime(w.archiveTime, QFileDevice::FileModificationTime);
}

QString success(const RestoreWorld& w) {
    return "Information | Obnavljanje | Obnavljanje baze iz arhiva " + w.archiveDate + " uspešno zaključeno";
}

QString error(const QString& text) {
    return "Error | Obnavljanje | " + text;
}

TEST(RestoreWithKey, TheStoredKeyOpensTheArchiveWithoutAQuestion) {
    RestoreWorld w;
    encryptArchive(w, kKey);
    // Stored in the setting in advance, so the run should never need to ask.
    w.inst.settings.values["Arhiv/Kljuc"] = kKey;

    w.run();

    EXPECT_EQ(w.boxes().last(), success(w));
    EXPECT_EQ(w.port.keyAsked, 0);
    EXPECT_EQ(readFile(w.db("medikant.mdb")), w.archived);
    for (const Command& c : w.inst.processes.commands) {
        EXPECT_FALSE(c.arguments.join(' ').contains(kKey));
        EXPECT_TRUE(c.environment.isEmpty());
        // The key reaches the archiver only on its standard input, one line ending in a newline,
        // and never in its arguments or environment.
        EXPECT_EQ(c.input, kKey.toUtf8() + '\n');
    }
}

TEST(RestoreWithKey, ANewComputerAsksForTheSheetsKeyUntilOneFitsAndKeepsIt) {
    RestoreWorld w;
    encryptArchive(w, kKey);
    QString mistyped = kKey;
    // Switches character 5 between 'A' and 'B', so the result is always exactly one character away
    // from the real key.
    mistyped[5] = mistyped[5] == 'A' ? 'B' : 'A';
    // A key of another sheet, then one letter mistyped, then the right one as a person types it.
    QString typed = kKey.toLower();
    // Lower case, spaces for dashes and the letter o for zero: the run must still accept this
    // form, as the final success box shows.
    typed.replace('-', ' ');
    typed.replace('0', 'o');
    w.port.keyScript = {kOtherKey, mistyped, typed};

    w.run();

    EXPECT_EQ(w.port.keyAsked, 3);
    const QStringList boxes = w.boxes();
    ASSERT_GE(boxes.size(), 3);
    EXPECT_EQ(boxes.mid(boxes.size() - 3),
              QStringList({error("Šifrirni ključ ne ustreza temu arhivu!"),
                           error("Šifrirni ključ ni pravilno prepisan! Preverite znake."), success(w)}));
    EXPECT_EQ(readFile(w.db("medikant.mdb")), w.archived);
    // The canonical form is what gets stored, not the form as it was typed.
    EXPECT_EQ(w.inst.settings.get("Arhiv", "Kljuc"), kKey);
    // No key in the log, in any form it was typed in.
    const QString log = QString::fromUtf8(readFile(w.g.logFile()));
    // Every form that was typed, checked case-insensitively in the log, the boxes and the window
    // text.
    for (const QString& k : {kKey, kOtherKey, mistyped, typed}) {
        EXPECT_FALSE(log.contains(k, Qt::CaseInsensitive));
        EXPECT_FALSE(w.boxes().join('\n').contains(k, Qt::CaseInsensitive));
        EXPECT_FALSE(w.port.text2History.join('\n').contains(k, Qt::CaseInsensitive));
    }
}

// No stored key and no scripted answer, so the single question ends in a cancel.
TEST(RestoreWithKey, CancellingTheKeyDialogTouchesNothing) {
    RestoreWorld w;
    encryptArchive(w, kKey);
    const Contents before = w.databaseContents();

    w.run();

    EXPECT_EQ(w.port.keyAsked, 1);
    EXPECT_EQ(w.port.log.last(), "Uporabnik preklical obnavljanje!");
    EXPECT_EQ(w.port.text2Value, w.port.navodilaText);
    EXPECT_EQ(w.databaseContents(), before);
    // No staging folder may be left behind in the working folder.
    EXPECT_TRUE(w.workFolders().isEmpty()) << w.workFolders().join(" ").toStdString();
    EXPECT_EQ(w.port.uraHistory, QList<bool>({false, true}));
}

TEST(RestoreWithKey, AnOldPlainArchiveRestoresAsEver) {
    RestoreWorld w;  // its archive is plain
    // A key and the Sifriranje setting are present, yet a plain archive must open without a
    // question.
    w.inst.settings.values["Arhiv/Kljuc"] = kKey;
    w.inst.settings.values["Arhiv/Sifriranje"] = "1";

    w.run();

    EXPECT_EQ(w.boxes().last(), success(w));
    EXPECT_EQ(w.port.keyAsked, 0);
    EXPECT_EQ(readFile(w.db("medikant.mdb")), w.archived);
}

TEST(RestoreWithKey, ADamagedEncryptedArchiveLeavesTheDatabaseUntouched) {
    RestoreWorld w;
    encryptArchive(w, kKey);
    w.inst.settings.values["Arhiv/Kljuc"] = kKey;
    {
        QFile archive(w.archivePath());
        ASSERT_TRUE(archive.open(QIODevice::ReadWrite));
        archive.seek(archive.size() / 2);
        // peek does not move the position, so the write below overwrites the same middle byte with
        // one bit flipped.
        const char byte = archive.peek(1).at(0);
        archive.write(QByteArray(1, char(byte ^ 0x40)));
    }
    const Contents before = w.databaseContents();

    w.run();

    EXPECT_EQ(w.boxes().last(), error("Napaka pri odpiranju arhiva! Obnovitev podatkov ni mogoča!"));
    // Detecting the damage must not lead to asking for a key, since the stored key is right.
    EXPECT_EQ(w.port.keyAsked, 0);
    EXPECT_EQ(w.databaseContents(), before);
    // The database was never even renamed.
    for (const auto& call : w.inst.fs.mutatingCalls()) {
        EXPECT_FALSE(call.op == "rename" && call.path.startsWith(w.inst.databaseFolder))
            << call.path.toStdString();
    }
}

}  // namespace
}  // namespace ma::test
