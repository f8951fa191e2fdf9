#include "encrypted_archive.h"

#include "aes_zip_writer.h"
#include "files.h"
#include "parallel_archive.h"
#include "zip_directory.h"
#include "zip_format.h"

namespace rar {

namespace {

// Reads the written archive's directory back: every member that holds data must be a WinZip AES-256 AE-2
// member, so that no fault of the writer can leave a member in the clear in an archive taken as encrypted.
bool everyMemberEncrypted(int fd, std::size_t expected) {
    ZipDirectory directory;
    if (!directory.read(fd)) {
        complain("cannot read the archive back: " + directory.error());
        return false;
    }
    if (directory.entries().size() != expected) {
        complain("cannot read the archive back: it does not hold every member");
        return false;
    }
    for (const DirectoryEntry& entry : directory.entries()) {
        const bool aes = entry.aes && entry.encrypted() && entry.aesVersion == kAesVersion2 &&
                         entry.aesStrength == kAesStrength256 && entry.method == zip::kAes;
        if (entry.size > 0 && !aes) {
            complain("the archive was written without encryption: " + quoted(entry.name));
            return false;
        }
    }
    return true;
}

}  // namespace

bool writeEncryptedArchive(int fd, const std::vector<Input>& inputs, const std::string& key,
                           Progress& progress) {
    AesZipWriter writer(fd, key);
    return writeArchive(writer, inputs, progress) && everyMemberEncrypted(fd, inputs.size());
}

}  // namespace rar
