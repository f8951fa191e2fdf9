// The SQL Server packing step: the backup script pointed at the program folder, sqlcmd (a stand-in) with the
// password only in its environment, and the backup files packed.
#include <gtest/gtest.h>

#include <QFile>

#include "ArchiveRig.h"
#include "archive/ArchiveDatabase.h"
#include "archive/Commands.h"
#include "archive/SqlBackup.h"

namespace ma::test {
namespace {

using Target = Rig::Target;

// kHead's DECLARE @BackupDirectory line comes before the SET line. The expected results show that
// only the DECLARE Database_CURSOR line in kTail closes the folder, so a bare DECLARE does not
// count as the closing marker.
const QString kHead = "USE master\r\nDECLARE @BackupDirectory NVARCHAR(200)\r\n";
const QString kTail = "DECLARE Database_CURSOR CURSOR FOR SELECT name FROM sys.databases\r\n-- backups\r\n";

// The script in the form the utility writes, naming the folder.
QString scriptFor(const QString& folderLiteral) {
    // The folder is followed by a forward slash, so scriptFor("/opt/Medikant") writes
    // '/opt/Medikant/'. The reader drops that one trailing separator and returns /opt/Medikant.
    return kHead + "SET @BackupDirectory = '" + folderLiteral + "/'\r\n" + kTail;
}

// ---------------------------------------------------------------- the text alone

TEST(BackupScriptText, FolderBetweenTheMarkers) {
    struct Case {
        QString script;
        QString folder;
    };
    // The cases cover these rules: surrounding spaces are trimmed, a doubled quote comes back as
    // written rather than undoubled, a trailing backslash is dropped like a slash, and later
    // markers are ignored.
    const Case cases[] = {
        {scriptFor("/opt/Medikant"), "/opt/Medikant"},
        {scriptFor("  /opt/Medi kant  "), "/opt/Medi kant"},
        {scriptFor("/opt/it''s"), "/opt/it''s"},
        {kHead + "SET @BackupDirectory = 'C:\\Medikant\\'\r\n" + kTail, "C:\\Medikant"},
        // Only the first of each marker counts.
        {scriptFor("/first") + "SET @BackupDirectory = '/second/'\r\nDECLARE Database_CURSOR", "/first"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scriptBackupFolder(c.script.toUtf8()), c.folder.toUtf8()) << c.script.toStdString();
    }
}

TEST(BackupScriptText, MissingOrReversedMarkersAreAnErrorNeverACrash) {
    // These scripts lack the SET line, lack the closing line, have the closing line first, or have
    // no quoted folder between the markers.
    const QString scripts[] = {
        "",
        kHead + kTail,
        kHead + "SET @BackupDirectory = '/x/'\r\n",
        kTail + "SET @BackupDirectory = '/opt/Medikant/'\r\n",
        "SET @BackupDirectory = DECLARE Database_CURSOR",
    };
    for (const QString& script : scripts) {
        try {
            scriptBackupFolder(script.toUtf8());
            ADD_FAILURE() << "no error for " << script.toStdString();
        } catch (const FsError& error) {
            // Number 5 and its text are what the run later shows in its error message, as the
            // error-trap test below expects.
            EXPECT_EQ(error.number, 5);
            EXPECT_EQ(error.description, "Invalid procedure call or argument");
        }
        // Rewriting refuses the same scripts, so a script is never rewritten without a folder that
        // could be read.
        EXPECT_THROW(scriptPointedAt(script.toUtf8(), "/opt"), FsError);
    }
}

TEST(BackupScriptText, RewriteKeepsEverythingOutsideTheFirstMarkers) {
    // The tail repeats both markers; everything after the first pair must pass through byte for
    // byte.
    const QString tail = kTail + "SET @BackupDirectory = '/second/'\r\nDECLARE Database_CURSOR again\r\n";
    // The spaces after the closing quote disappear in the expected result, so the whole SET line
    // up to its CRLF is replaced.
    const QString script = kHead + "SET @BackupDirectory = 'D:\\Backup\\'   \r\n" + tail;
    EXPECT_EQ(scriptPointedAt(script.toUtf8(), sqlStringBody("/opt/Pro'gram ž").toUtf8()),
              (kHead + "SET @BackupDirectory = '/opt/Pro''gram ž" + separator() + "'\r\n" + tail).toUtf8());
    // Each single quote is doubled: one quote becomes two, two become four.
    EXPECT_EQ(sqlStringBody("a'b''c"), "a''b''''c");
}

// ---------------------------------------------------------------- the step inside the archive run

struct SqlRig : Rig {
    // The server name is set so that the password test can check the -S argument.
    SqlRig() : Rig(Target::Zip, kBazaSql) { g.sqlServer = "SRV\\SQLEXPRESS"; }
    QString script() const { return databaseFile("backup_script.sql"); }
    // The copy the run keeps of the script as it was before rewriting it.
    QString previousScript() const { return databaseFile("backup_script_p.sql"); }
    void writeScript(const QString& text) { writeFile(script(), text.toUtf8()); }
    void run() {
        Services s = services();
        ArchiveDatabase(s, g, port).run();
    }
    // Success is judged only by the last log line.
    bool succeeded() const { return port.log.last() == "Arhiv uspešno zaključen!"; }
    QStringList archived() const { return archiveMembers(targetFile("arhiv.rar")).keys(); }
    // Records each sqlcmd call with its arguments and the password it received.
    SqlcmdOnPath sqlcmd;
};

TEST(SqlBackup, ScriptRewrittenUnlessItNamesTheProgramFolderExactly) {
    SKIP_WITHOUT_SQLCMD_STAND_IN();
    struct Case {
        const char* name;
        QString programFolder;                    // under the root
        std::function<QString(const Rig&)> text;  // the script before the run
        bool rewritten;
    };
    // The comparison is exact: a case difference forces a rewrite, and a quote counts only when it
    // is written doubled.
    const Case cases[] = {
        {"another folder", "Medikant",
         [](const Rig&) { return kHead + "SET @BackupDirectory = 'C:\\Medikant\\'\r\n" + kTail; }, true},
        {"the program folder", "Medikant", [](const Rig& r) { return scriptFor(r.g.programFolder); }, false},
        {"letter case only", "Medikant", [](const Rig& r) { return scriptFor(r.g.programFolder.toUpper()); },
         true},
        {"quote in the folder, written doubled", "Pro'gram ž",
         [](const Rig& r) { return scriptFor(sqlStringBody(r.g.programFolder)); }, false},
        {"quote in the folder, not yet doubled", "Pro'gram ž",
         [](const Rig& r) { return scriptFor(r.g.programFolder); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SqlRig rig;
        // Only the quote case moves the program folder, so that folder holds a quote and a
        // non-ASCII letter.
        if (c.programFolder != "Medikant") {
            rig.moveProgramFolder(c.programFolder);
        }
        const QString before = c.text(rig);
        rig.writeScript(before);
        // The old copy is filled in beforehand, so the test can tell whether this run replaced it.
        writeFile(rig.previousScript(), "the script before an earlier rewrite");

        rig.run();

        EXPECT_TRUE(rig.succeeded()) << rig.boxes().join('\n').toStdString();
        EXPECT_EQ(rig.archived(), QStringList({"Medikant.bak", "MedikantLog.bak"}));
        const QString now = QString::fromUtf8(readFile(rig.script()));
        if (c.rewritten) {
            // A rewritten script names the program folder with doubled quotes, and the old copy
            // now holds the text from before the run.
            EXPECT_EQ(now, scriptFor(sqlStringBody(rig.g.programFolder)));
            EXPECT_EQ(QString::fromUtf8(readFile(rig.previousScript())), before);
        } else {
            // When no rewrite happens, neither the script nor the old copy is touched.
            EXPECT_EQ(now, before);
            EXPECT_EQ(readFile(rig.previousScript()), "the script before an earlier rewrite");
        }
        // The backup files stay in the program folder; only arhiv.rar goes.
        EXPECT_TRUE(QFile::exists(rig.programFile("Medikant.bak")));
        // The archive is created in the program folder only while packing, and is gone afterwards.
        EXPECT_FALSE(QFile::exists(rig.programFile("arhiv.rar")));
    }
}

TEST(SqlBackup, PasswordOnlyInTheEnvironmentLoginFromTheSettings) {
    SKIP_WITHOUT_SQLCMD_STAND_IN();
    for (const bool fromSettings : {false, true}) {
        SqlRig rig;
        rig.writeScript(scriptFor(rig.g.programFolder));
        if (fromSettings) {
            rig.inst.settings.set("Arhiv", "SqlUporabnik", "ana");
            // A space, a quote and "-P" in the password show it is never split into or read as
            // arguments.
            rig.inst.settings.set("Arhiv", "SqlGeslo", "ge slo' -P");
        }
        // Without settings the login is medikant with password tarvela.
        const QString user = fromSettings ? "ana" : "medikant";
        const QString password = fromSettings ? "ge slo' -P" : "tarvela";

        rig.run();

        EXPECT_TRUE(rig.succeeded());
        ASSERT_EQ(rig.sqlcmd.calls().size(), 1);
        const SqlcmdOnPath::Call call = rig.sqlcmd.calls().first();
        // Only the user, the server and the script path go on the command line.
        EXPECT_EQ(call.arguments, QStringList({"-U", user, "-S", "SRV\\SQLEXPRESS", "-i", rig.script()}));
        EXPECT_EQ(call.password, password);
        // Exactly three commands ran, in this order.
        ASSERT_EQ(rig.inst.processes.commands.size(), 3);  // sqlcmd, packing, the test on the target
        const Command& sqlcmd = rig.inst.processes.commands.first();
        EXPECT_EQ(sqlcmd.program, "sqlcmd");
        EXPECT_FALSE(sqlcmd.arguments.join(' ').contains(password));
        // The password reaches sqlcmd only through SQLCMDPASSWORD.
        EXPECT_EQ(sqlcmd.environment.value("SQLCMDPASSWORD"), password);
        EXPECT_EQ(rig.inst.processes.commands.at(1).arguments, sqlPackCommand(rig.g).arguments);
        // Neither the log nor any box nor Text2 ever holds the password.
        EXPECT_FALSE(QString::fromUtf8(readFile(rig.g.logFile())).contains(password));
        EXPECT_FALSE(rig.boxes().join('\n').contains(password));
        EXPECT_FALSE(rig.port.text2History.join('\n').contains(password));
    }
}

// With no script written, sqlcmd still runs against the missing path, produces no backup, and the
// run fails at packing.
TEST(SqlBackup, MissingScriptStillRunsSqlcmdAndEndsAsAPackingFailure) {
    SKIP_WITHOUT_SQLCMD_STAND_IN();
    SqlRig rig;

    rig.run();

    ASSERT_EQ(rig.sqlcmd.calls().size(), 1);
    EXPECT_EQ(rig.sqlcmd.calls().first().arguments.last(), rig.script());
    EXPECT_EQ(rig.port.log.last(), "Napaka pri kompresiranju arhiva!");
    EXPECT_EQ(rig.boxes(), QStringList({"Q|Arhiviranje|Ali želite arhivirati podatke?",
                                        "E|Arhiviranje|Napaka pri kompresiranju arhiva!"}));
    // A missing script is neither created nor copied.
    EXPECT_FALSE(QFile::exists(rig.script()));
    EXPECT_FALSE(QFile::exists(rig.previousScript()));
}

TEST(SqlBackup, ScriptWithoutUsableMarkersIsLeftAloneAndEndsInTheErrorTrap) {
    SKIP_WITHOUT_SQLCMD_STAND_IN();
    // One script lacks the SET line; in the other the closing line comes first.
    for (const QString& text : {kHead + kTail, kTail + "SET @BackupDirectory = '/x/'\r\n"}) {
        SqlRig rig;
        rig.writeScript(text);

        rig.run();

        // The read error shows as number, dash and description.
        const QString message = "Napaka pri izdelavi arhiva: 5 - Invalid procedure call or argument";
        EXPECT_EQ(rig.boxes().last(), "E|Arhiviranje|" + message);
        EXPECT_EQ(rig.port.text2Value, message);
        EXPECT_EQ(QString::fromUtf8(readFile(rig.script())), text);
        EXPECT_FALSE(QFile::exists(rig.previousScript()));
        // The run stops before sqlcmd, and the script stays exactly as it was.
        EXPECT_TRUE(rig.sqlcmd.calls().isEmpty());
    }
}

TEST(SqlBackup, OldBackupsOfBothFoldersGoBeforeTheBackup) {
    SKIP_WITHOUT_SQLCMD_STAND_IN();
    SqlRig rig;
    rig.writeScript(scriptFor(rig.g.programFolder));
    // Old backups are matched by extension regardless of letter case; keep.bak.txt does not end in
    // .bak and must stay.
    writeFile(rig.databaseFile("old.bak"), "old");
    writeFile(rig.databaseFile("OLDER.BAK"), "older");
    writeFile(rig.databaseFile("keep.bak.txt"), "not a backup");
    writeFile(rig.programFile("earlier.bak"), "an earlier run's backup");

    rig.run();

    EXPECT_TRUE(rig.succeeded());
    EXPECT_FALSE(QFile::exists(rig.databaseFile("old.bak")));
    EXPECT_FALSE(QFile::exists(rig.databaseFile("OLDER.BAK")));
    EXPECT_TRUE(QFile::exists(rig.databaseFile("keep.bak.txt")));
    EXPECT_EQ(rig.archived(), QStringList({"Medikant.bak", "MedikantLog.bak"}));
    // An earlier backup in the program folder is removed too, so only the new backups are packed.
    EXPECT_FALSE(QFile::exists(rig.programFile("earlier.bak")));
}

// Backups are looked at before they are packed: an empty one is no backup (refused, the previous archive
// stays as it was, status of a refused database); one without the backup format's TAPE block is packed with a
// warning, and no restore point goes that night.
TEST(SqlBackup, AnEmptyBackupIsRefusedAndOneWithoutItsTapeBlockIsPackedWithAWarning) {
    SKIP_WITHOUT_SQLCMD_STAND_IN();
    // The backup written is either empty or lacks its TAPE block.
    for (const char* form : {"empty", "plain"}) {
        SCOPED_TRACE(form);
        SqlRig rig;
        rig.writeScript(scriptFor(rig.g.programFolder));
        writeFile(rig.targetFile("arhiv.rar"), "the previous archive");
        // The environment variable set here selects which backup the sqlcmd on the path writes. It
        // is unset right after the run so later tests get normal backups.
        qputenv("SQLCMD_STANDIN_BACKUP", form);
        Services s = rig.services();
        const RunResult result = ArchiveDatabase(s, rig.g, rig.port).run();
        qunsetenv("SQLCMD_STANDIN_BACKUP");

        if (QByteArray(form) == "empty") {
            const QString text =
                "Varnostna kopija SQL baze Medikant.bak je prazna. Arhiviranje ni mogoče, prejšnji "
                "arhivi so ostali nespremenjeni. Pokličite podporo!";
            // A refused database leaves the target's previous archive as it was and leaves no
            // archive in the program folder.
            EXPECT_EQ(result, RunResult::DatabaseRefused);
            EXPECT_EQ(rig.port.log.last(), text);
            EXPECT_EQ(rig.boxes().last(), "E|Arhiviranje|" + text);
            EXPECT_EQ(readFile(rig.targetFile("arhiv.rar")), "the previous archive");
            EXPECT_FALSE(QFile::exists(rig.programFile("arhiv.rar")));
        } else {
            // A backup without its TAPE block is still packed, and the run ends as Doubtful with a
            // warning box.
            EXPECT_EQ(result, RunResult::Doubtful);
            EXPECT_EQ(rig.archived(), QStringList({"Medikant.bak", "MedikantLog.bak"}));
            EXPECT_EQ(
                rig.boxes().last(),
                "W|Arhiviranje|Arhiv je izdelan, vendar baza podatkov ni videti kot običajno (varnostna "
                "kopija Medikant.bak se ne začne z zapisom TAPE): morda je poškodovana ali zašifrirana. "
                "Starejši arhivi so ostali na mediju. Preverite bazo podatkov in pokličite podporo!");
        }
    }
}

TEST(SqlBackup, ADiskFullWhileRewritingLeavesTheScriptAsItWas) {
    SKIP_WITHOUT_SQLCMD_STAND_IN();
    SqlRig rig;
    const QString before = kHead + "SET @BackupDirectory = 'C:\\Medikant\\'\r\n" + kTail;
    rig.writeScript(before);
    // The script's byte write fails partway through.
    rig.inst.fs.failHalfway("writeBytes", "backup_script.sql", 16);

    rig.run();

    EXPECT_TRUE(rig.boxes().last().startsWith("E|Arhiviranje|Napaka pri izdelavi arhiva: 27 - "));
    // After the failure the script must read as before, with no partial content, and sqlcmd never
    // runs.
    EXPECT_EQ(QString::fromUtf8(readFile(rig.script())), before);
    EXPECT_TRUE(rig.sqlcmd.calls().isEmpty());
}

TEST(SqlBackup, AFailedBackupNeverPacksTheBackupsOfAnEarlierRun) {
    SKIP_WITHOUT_SQLCMD_STAND_IN();
    SqlRig rig;
    rig.writeScript(scriptFor(rig.g.programFolder));
    writeFile(rig.programFile("Medikant.bak"), "last week's backup");
    writeFile(rig.targetFile("arhiv.rar"), "previous archive");
    // sqlcmd cannot log in: it ends with an error and writes nothing.
    rig.inst.processes.hook = [](const Command& c) -> std::optional<int> {
        return c.program == "sqlcmd" ? std::optional<int>(1) : std::nullopt;
    };

    rig.run();

    EXPECT_EQ(rig.port.log.last(), "Napaka pri kompresiranju arhiva!");
    EXPECT_EQ(rig.boxes().last(), "E|Arhiviranje|Napaka pri kompresiranju arhiva!");
    EXPECT_EQ(rig.port.text2Value, "\r\nNapaka pri kompresiranju arhiva!");
    // Only sqlcmd ran; packing never started.
    EXPECT_EQ(rig.inst.processes.commands.size(), 1);  // nothing packed
    // The earlier run's backup is deleted before sqlcmd runs, so it cannot be packed in place of a
    // new one.
    EXPECT_FALSE(QFile::exists(rig.programFile("Medikant.bak")));
    EXPECT_EQ(readFile(rig.targetFile("arhiv.rar")), "previous archive");
    EXPECT_FALSE(QFile::exists(rig.safetyFile("arhiv.rar")));
    // No safety copy is made, and no setting is written, after a failed backup.
    EXPECT_EQ(rig.inst.settings.writes, 0);
}

TEST(SqlBackup, AScriptInTheWindowsCodePageKeepsEveryOtherByte) {
    SKIP_WITHOUT_SQLCMD_STAND_IN();
    SqlRig rig;
    // Comments in Windows-1250 (č, š, ž) before and after the one line that changes.
    const QByteArray head = "-- Varnostna kopija \xe8\x9a\x9e\r\nUSE master\r\n";
    const QByteArray tail =
        "DECLARE Database_CURSOR CURSOR\r\n-- kon\xe8"
        "ano \x9e\r\n";
    writeFile(rig.script(), head + "SET @BackupDirectory = 'C:\\Medikant\\'\r\n" + tail);

    rig.run();

    EXPECT_TRUE(rig.succeeded()) << rig.boxes().join('\n').toStdString();
    // The expected result is compared byte for byte, so the rewrite keeps every byte outside the
    // SET line and writes the new folder in UTF-8 followed by a slash.
    EXPECT_EQ(readFile(rig.script()),
              head + "SET @BackupDirectory = '" + rig.g.programFolder.toUtf8() + "/'\r\n" + tail);
}

TEST(SqlBackup, AProgramFolderThatWouldBreakTheScriptIsRefused) {
    SKIP_WITHOUT_SQLCMD_STAND_IN();
    // The names contain a line break, a tab, the DEL character or text of either marker; any of
    // these in the SET line would change how the script is read.
    for (const QString& name : {QString("Medi\nGO\nkant"), QString("Medi\tkant"), QString("Medi\x7fkant"),
                                QString("x DECLARE Database_CURSOR"), QString("SET @BackupDirectory = x")}) {
        SCOPED_TRACE(name.toStdString());
        SqlRig rig;
        rig.moveProgramFolder(name);
        const QString before = kHead + "SET @BackupDirectory = 'C:\\Medikant\\'\r\n" + kTail;
        rig.writeScript(before);

        rig.run();

        // The refusal is error 22, shown before anything is written: the script is unchanged, no
        // copy is made and sqlcmd never runs.
        const QString message = "Napaka pri izdelavi arhiva: 22 - Invalid argument";
        EXPECT_EQ(rig.boxes().last(), "E|Arhiviranje|" + message);
        EXPECT_EQ(rig.port.text2Value, message);
        EXPECT_EQ(QString::fromUtf8(readFile(rig.script())), before);
        EXPECT_FALSE(QFile::exists(rig.previousScript()));
        EXPECT_TRUE(rig.sqlcmd.calls().isEmpty());
    }
}

}  // namespace
}  // namespace ma::test
