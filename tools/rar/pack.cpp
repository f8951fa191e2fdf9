/*
 * Carries out the `a` command: settles the archive's name, gathers the inputs, writes the archive
 * into a temporary file beside the target, and only then puts it in the target's place through
 * commit(). Every failure returns its exit code before commit(), so this code touches the target
 * only once the new archive is complete.
 */
#include "pack.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "encrypted_archive.h"
#include "files.h"
#include "inputs.h"
#include "parallel_archive.h"
#include "progress.h"
#include "zip_writer.h"

namespace rar {

namespace {

bool endsWithRar(const std::string& name) {
    // The last four characters are compared with ASCII case folded, so "Backup.RAR" keeps its name
    // and "backup" becomes "backup.rar".
    if (name.size() < 4) {
        return false;
    }
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return tail == ".rar";
}

}  // namespace

int pack(const std::string& archiveName, const std::vector<std::string>& inputs, const std::string& key) {
    const std::string target = endsWithRar(archiveName) ? archiveName : archiveName + ".rar";

    std::optional<FileId> existing;
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            complain(quoted(target) + " is a folder");
            return kExitFatal;
        }
        // An existing target's device and inode go to InputList; a folder under that name is
        // refused outright.
        existing = FileId{info.st_dev, info.st_ino};
    }

    InputList list(existing);
    for (const std::string& argument : inputs) {
        if (!list.add(argument)) {
            // The first argument InputList refuses ends packing: the no-files code when nothing
            // was found, the fatal one otherwise.
            return list.nothingFound() ? kExitNoFiles : kExitFatal;
        }
    }
    if (list.inputs().empty()) {
        complain("no files to add");
        return kExitNoFiles;
    }

    TempFile temp;
    if (!temp.create(folderOf(target), baseNameOf(target))) {
        complain("cannot create a file next to " + quoted(target) + ": " + systemError());
        return kExitFatal;
    }
    Progress progress(list.totalBytes());
    progress.start();
    bool written = false;
    // An empty key chooses the plain ZIP writer; any other goes through the encrypted writer.
    if (key.empty()) {
        ZipWriter zip(temp.fd());
        written = writeArchive(zip, list.inputs(), progress);
    } else {
        written = writeEncryptedArchive(temp.fd(), list.inputs(), key, progress);
    }
    if (!written) {
        return kExitFatal;
    }
    if (!temp.commit(target, 0666, true)) {
        complain("cannot write " + quoted(target) + ": " + systemError());
        return kExitFatal;
    }
    progress.finish();
    return kExitOk;
}

}  // namespace rar
