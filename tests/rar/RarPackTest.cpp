// Packing with `rar a`: what lands in the archive, how names and patterns are taken, and that a failed
// run never disturbs an archive already there.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "RarHarness.h"

namespace rartest {
namespace {

// A fixed past timestamp. The files are extracted now, so finding exactly this value on them
// afterwards shows the time was stored and restored, not stamped at extraction.
constexpr time_t kOldTime = 1000000000;  // 2001-09-09

// Sets both the access and the modification time to `when`, with zero nanoseconds. The path is
// taken relative to the current directory, and flags 0 follow a symbolic link.
void setModificationTime(const fs::path& path, time_t when) {
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// If stat fails, the expectation records the failure and the zero-initialised info yields 0, which
// never equals kOldTime.
time_t modificationTime(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mtime;
}

// Names come out in map order, which is byte order: ".hidden" comes before "B.BAK", and "B.BAK"
// before "a.bak". Every expected name list in this file is written in that order.
std::vector<std::string> keys(const std::map<std::string, std::string>& members) {
    std::vector<std::string> names;
    for (const auto& [name, data] : members) {
        names.push_back(name);
    }
    return names;
}

TEST(RarPack, RoundTripKeepsBytesNamesAndTimes) {
    const std::map<std::string, std::string> files = {
        {"empty", ""},
        {"one byte", "x"},
        {windowsArchiver() ? "quotes 'single'.txt" : "quotes \"double\" and 'single'.txt", "quoted\n"},
        {"čebula šola žaba ČŠŽ.mdb", "Slovene letters\n"},
        {".hidden", "hidden\n"},
        {"random.bin", randomBytes(3 << 20, 7)},
        {"zeros.bin", std::string(5 << 20, '\0')},
    };
    TempFolder dir;
    // The folder name holds blanks, quotes and a non-ASCII letter, so every path handed to rar has
    // to survive quoting and encoding.
    const fs::path source = dir / "folder with blanks 'and' č";
    const fs::path work = dir / "work";
    const fs::path out = dir / "out";
    fs::create_directories(source);
    fs::create_directories(work);
    fs::create_directories(out);

    // As the utility splits its joined command line: empty pieces where blanks were doubled.
    std::vector<std::string> arguments = {"a", "arhiv č", ""};
    // Each file's time is set after it is written, because writing would stamp the current time.
    // An empty piece follows each path, as after a doubled blank.
    for (const auto& [name, data] : files) {
        writeFile(source / name, data);
        setModificationTime(source / name, kOldTime);
        arguments.push_back((source / name).string());
        arguments.push_back("");
    }
    // rar runs in work, so the archive lands there. The name "arhiv č" has no extension, and rar
    // adds ".rar", as the next lines check.
    const RunResult packed = runRar(work, arguments);
    ASSERT_EQ(packed.exitCode, 0) << packed.errors;
    EXPECT_EQ(packed.errors, "");
    // Nothing but the archive remains in work, so no temporary file is left behind.
    EXPECT_EQ(listFolder(work), std::vector<std::string>{"arhiv č.rar"});
    // The map comparison checks bare names without folders, each member's bytes, and that no extra
    // member is present.
    EXPECT_EQ(readMembers(work / "arhiv č.rar"), files);

    // "e" extracts into the current folder, here out. A trailing empty argument is passed as well.
    const RunResult extracted = runRar(out, {"e", "-y", (work / "arhiv č.rar").string(), ""});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.errors;
    EXPECT_EQ(listFolder(out), keys(files));
    for (const auto& [name, data] : files) {
        EXPECT_EQ(readFile(out / name), data) << name;
        EXPECT_EQ(modificationTime(out / name), kOldTime) << name;
    }
}

// The pattern is appended to the db folder's path. The expected names are in byte order, like
// keys().
struct PatternCase {
    std::string pattern;
    std::vector<std::string> expected;
};

// The pattern is printed between quotes so that the trailing blank of "*.* " shows in test names
// and failure output.
void PrintTo(const PatternCase& c, std::ostream* out) {
    *out << '"' << c.pattern << '"';
}

class RarPattern : public ::testing::TestWithParam<PatternCase> {};

TEST_P(RarPattern, TakesTheMatchingFilesOfTheFolderOnly) {
    TempFolder dir;
    const fs::path db = dir / "db";
    // "folder.bak" is a folder whose name matches "*.bak". Its file inner.bak must not be taken,
    // because the check below needs each member's data to be "contents of " plus the member's
    // name.
    fs::create_directories(db / "folder.bak");
    for (const char* name : {"a.bak", "B.BAK", "c.txt", "noext", ".hidden", ".x.bak"}) {
        writeFile(db / name, std::string("contents of ") + name);
    }
    writeFile(db / "folder.bak" / "inner.bak", "inside a folder");
    fs::create_directories(dir / "work");

    const RunResult run = runRar(dir / "work", {"a", "arhiv", (db / GetParam().pattern).string()});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const auto members = readMembers(dir / "work" / "arhiv.rar");
    EXPECT_EQ(keys(members), GetParam().expected);
    for (const auto& [name, data] : members) {
        // A member taken from inside the folder would carry "inside a folder" and fail here, as
        // would a member stored under a path instead of a bare name.
        EXPECT_EQ(data, "contents of " + name);
    }
}

// "*" and "*.*" both take files without an extension and files beginning with a dot, and leave the
// folder out.
const std::vector<std::string> kEveryFile = {".hidden", ".x.bak", "B.BAK", "a.bak", "c.txt", "noext"};

// "*.bak" also takes "B.BAK", so case is ignored, and ".x.bak". "?.tx?" takes only the one-letter
// name c.txt.
INSTANTIATE_TEST_SUITE_P(Patterns, RarPattern,
                         ::testing::Values(PatternCase{"*.*", kEveryFile}, PatternCase{"*", kEveryFile},
                                           PatternCase{"*.* ", kEveryFile},
                                           PatternCase{"*.bak", {".x.bak", "B.BAK", "a.bak"}},
                                           PatternCase{"?.tx?", {"c.txt"}}, PatternCase{"no*", {"noext"}}));

// The second run's "*.*" would also match arhiv.rar itself. The expected members show that it is
// neither packed into itself nor updated with its old member.
TEST(RarPack, ReplacesAnExistingArchiveWithoutTakingItIn) {
    TempFolder dir;
    writeFile(dir / "old.txt", "old");
    ASSERT_EQ(runRar(dir.path(), {"a", "arhiv", "old.txt"}).exitCode, 0);
    // old.txt is removed, so the new archive holding it would show an update rather than a
    // replacement.
    fs::remove(dir / "old.txt");
    writeFile(dir / "new.txt", "new");
    writeFile(dir / "new 2.txt", "new 2");

    const RunResult run = runRar(dir.path(), {"a", "arhiv", "*.*"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(readMembers(dir / "arhiv.rar"),
              (std::map<std::string, std::string>{{"new 2.txt", "new 2"}, {"new.txt", "new"}}));
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"arhiv.rar", "new 2.txt", "new.txt"}));
}

// The what field becomes the test name through the generator lambda, so it must stay a valid test
// name: letters, digits and underscores.
struct FailureCase {
    std::string what;
    std::vector<std::string> arguments;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.what;
}

class RarPackFailure : public ::testing::TestWithParam<FailureCase> {};

// Each failure runs twice: once with no archive present and once with a file already named
// arhiv.rar.
TEST_P(RarPackFailure, LeavesTheFolderAsItWas) {
    for (const bool withOldArchive : {false, true}) {
        SCOPED_TRACE(withOldArchive ? "old archive present" : "no old archive");
        TempFolder dir;
        writeFile(dir / "present.txt", "present");
        fs::create_directories(dir / "folder");
        // A second file named present.txt, in a folder, gives the duplicate-name case its two
        // files of one name.
        writeFile(dir / "folder" / "present.txt", "another file of the same name");
        if (withOldArchive) {
            // The old "archive" is plain text. It is only compared byte for byte afterwards, so a
            // failed run must not rewrite, remove or replace it.
            writeFile(dir / "arhiv.rar", "the old archive");
        }
        const std::vector<std::string> before = listFolder(dir.path());

        std::vector<std::string> arguments = {"a", "arhiv"};
        arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
        const RunResult run = runRar(dir.path(), arguments);
        EXPECT_NE(run.exitCode, 0);
        // rfind with position 0 matches only at the start, so this checks that the error text
        // begins with "rar: ".
        EXPECT_EQ(run.errors.rfind("rar: ", 0), 0u) << run.errors;
        // The error is exactly one line.
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        // Comparing against the listing taken before the run shows that no partial archive or
        // temporary file is left.
        EXPECT_EQ(listFolder(dir.path()), before);
        if (withOldArchive) {
            EXPECT_EQ(readFile(dir / "arhiv.rar"), "the old archive");
        }
    }
}

const std::vector<FailureCase> kPackFailures = {
    {"missing_file", {"present.txt", "missing.txt"}},
    {"pattern_without_a_match", {"present.txt", "*.none"}},
    {"folder_named", {"present.txt", "folder"}},
    {"pattern_in_a_missing_folder", {"nowhere/*.*"}},
    {"two_files_of_one_name", {"present.txt", "folder/present.txt"}},
    // Its size reads as 0 yet it has contents, like a file that grows while it is packed: this fails
    // halfway through writing the archive.
    {"file_changing_while_read", {"present.txt", "/proc/self/status"}},
};

// The lambda names each instance after its case, for example
// Failures/RarPackFailure.LeavesTheFolderAsItWas/missing_file.
INSTANTIATE_TEST_SUITE_P(Failures, RarPackFailure, ::testing::ValuesIn(kPackFailures),
                         [](const auto& info) { return info.param.what; });

TEST(RarUsage, AnythingElseIsRefusedWithTheUsageText) {
    // The commands cover no arguments, blanks only, an unknown command, "a" without an archive or
    // without files, "e" and "t" without an archive, the unknown option "-q", and "t" with two
    // archives.
    const std::vector<std::vector<std::string>> commands = {{},
                                                            {"", " "},
                                                            {"x", "arhiv", "file"},
                                                            {"a"},
                                                            {"a", "arhiv"},
                                                            {"a", "arhiv", "", " "},
                                                            {"e"},
                                                            {"e", "-y"},
                                                            {"e", "-q", "one.rar"},
                                                            {"t"},
                                                            {"t", "-y"},
                                                            {"t", "-y", "one.rar", "two.rar"},
                                                            {"t", "-q", "one.rar"}};
    // One folder serves every command, so the final check shows that none of them created
    // anything.
    TempFolder dir;
    for (const auto& command : commands) {
        const RunResult run = runRar(dir.path(), command);
        EXPECT_NE(run.exitCode, 0) << ::testing::PrintToString(command);
        EXPECT_EQ(run.errors.rfind("usage: ", 0), 0u) << ::testing::PrintToString(command);
    }
    EXPECT_TRUE(listFolder(dir.path()).empty());
}

}  // namespace
}  // namespace rartest
