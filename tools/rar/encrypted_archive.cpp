#include "encrypted_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <memory>

#include "files.h"
#include "source.h"
#include "zip_reader.h"

namespace rar {

namespace {

constexpr std::size_t kChunk = 1 << 20;

using ArchivePtr = std::unique_ptr<archive, int (*)(archive*)>;
using EntryPtr = std::unique_ptr<archive_entry, void (*)(archive_entry*)>;

bool archiveFailed(archive* writer, const std::string& what) {
    const char* text = archive_error_string(writer);
    complain(what + ": " + (text ? text : "unknown error"));
    return false;
}

bool writeMember(archive* writer, const Input& input, Progress& progress) {
    Source source(input);
    if (!source.error().empty()) {
        complain(source.error());
        return false;
    }
    // The method is chosen member by member; the writer takes it at the next header.
    const int chosen = source.deflate() ? archive_write_zip_set_compression_deflate(writer)
                                        : archive_write_zip_set_compression_store(writer);
    if (chosen != ARCHIVE_OK) {
        return archiveFailed(writer, "cannot add " + quoted(input.path));
    }
    EntryPtr entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), input.memberName.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), source.info().st_mode & 0777);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(source.size()));
    archive_entry_set_mtime(entry.get(), source.info().st_mtim.tv_sec, source.info().st_mtim.tv_nsec);
    if (archive_write_header(writer, entry.get()) < ARCHIVE_WARN) {
        return archiveFailed(writer, "cannot add " + quoted(input.path));
    }
    auto put = [&](const unsigned char* data, std::size_t size) {
        if (size > 0 && archive_write_data(writer, data, size) != static_cast<la_ssize_t>(size)) {
            return archiveFailed(writer, "cannot add " + quoted(input.path));
        }
        progress.advance(size);
        return true;
    };
    std::vector<unsigned char> buffer(kChunk);
    if (!source.pass(buffer, put)) {
        return false;
    }
    if (archive_write_finish_entry(writer) < ARCHIVE_WARN) {
        return archiveFailed(writer, "cannot add " + quoted(input.path));
    }
    return true;
}

// Reads the written archive's directory back: every member that holds data must be encrypted. A
// library that took the key but not the encryption would write a plain archive without a word.
bool everyMemberEncrypted(int fd, const std::string& key, std::size_t expected) {
    ZipReader reader;
    if (::lseek(fd, 0, SEEK_SET) != 0 || !reader.open(fd, key)) {
        complain("cannot read the archive back: " + reader.error());
        return false;
    }
    std::size_t count = 0;
    archive_entry* entry = nullptr;
    int status = ARCHIVE_OK;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        ++count;
        if (archive_entry_size(entry) > 0 && archive_entry_is_data_encrypted(entry) != 1) {
            complain("the archive was written without encryption");
            return false;
        }
    }
    if (status != ARCHIVE_EOF || count != expected) {
        complain("cannot read the archive back: " + reader.error());
        return false;
    }
    return true;
}

}  // namespace

bool writeEncryptedArchive(int fd, const std::vector<Input>& inputs, const std::string& key,
                           Progress& progress) {
    ArchivePtr writer(archive_write_new(), archive_write_free);
    if (!writer || archive_write_set_format_zip(writer.get()) != ARCHIVE_OK ||
        archive_write_set_options(writer.get(), "zip:compression=deflate,zip:compression-level=6") !=
            ARCHIVE_OK ||
        archive_write_set_options(writer.get(), "zip:encryption=aes256") != ARCHIVE_OK ||
        archive_write_set_passphrase(writer.get(), key.c_str()) != ARCHIVE_OK ||
        archive_write_set_bytes_per_block(writer.get(), 64 * 1024) != ARCHIVE_OK ||
        archive_write_set_bytes_in_last_block(writer.get(), 1) != ARCHIVE_OK ||
        archive_write_open_fd(writer.get(), fd) != ARCHIVE_OK) {
        return archiveFailed(writer.get(), "cannot start the encrypted archive");
    }
    for (const Input& input : inputs) {
        if (!writeMember(writer.get(), input, progress)) {
            return false;
        }
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        return archiveFailed(writer.get(), "cannot finish the archive");
    }
    return everyMemberEncrypted(fd, key, inputs.size());
}

}  // namespace rar
