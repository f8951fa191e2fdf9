#include "zip_reader.h"

#include <cstring>

#include "files.h"

namespace rar {

namespace {

constexpr std::size_t kReadBlock = 1 << 20;

}  // namespace

ZipReader::ZipReader() : reader_(archive_read_new(), archive_read_free) {}

bool ZipReader::open(int fd, const std::string& key) {
    // ZIP, as this archiver writes it, and RAR 4 and 5 as the Windows archiver of an older installation wrote
    // arhiv.rar (unencrypted: libarchive reads no RAR encryption).
    if (!reader_ || archive_read_support_format_zip_seekable(reader_.get()) != ARCHIVE_OK ||
        archive_read_support_format_rar(reader_.get()) != ARCHIVE_OK ||
        archive_read_support_format_rar5(reader_.get()) != ARCHIVE_OK) {
        return false;
    }
    haveKey_ = !key.empty();
    if (haveKey_ && archive_read_add_passphrase(reader_.get(), key.c_str()) != ARCHIVE_OK) {
        return false;
    }
    return archive_read_open_fd(reader_.get(), fd, kReadBlock) == ARCHIVE_OK;
}

std::string ZipReader::error() const {
    const char* text = reader_ ? archive_error_string(reader_.get()) : nullptr;
    return text ? text : "unknown error";
}

ReadFault readFault(const ZipReader& reader, archive_entry* entry) {
    if (archive_entry_is_data_encrypted(entry) != 1) {
        return ReadFault::Damage;
    }
    if (!reader.haveKey()) {
        return ReadFault::Key;
    }
    // libarchive checks the key against the member's password check value before any data and says
    // "Incorrect passphrase"; damage is only found later, in the data or their authentication code.
    const char* text = archive_error_string(reader.get());
    return text != nullptr && std::strstr(text, "passphrase") != nullptr ? ReadFault::Key : ReadFault::Damage;
}

std::string memberName(archive_entry* entry) {
    const char* name = archive_entry_pathname(entry);
    return name ? name : "";
}

int notAnArchive(const std::string& path, const ZipReader& reader) {
    complain("cannot read " + quoted(path) + ": not a complete archive (" + reader.error() + ")");
    return kExitDamaged;
}

int keyRefused(bool haveKey, const std::string& name) {
    complain(haveKey ? "the key does not fit " + quoted(name)
                     : quoted(name) + " is encrypted and no key was given");
    return kExitWrongKey;
}

void KeyVerdict::record(bool fits, const std::string& name) {
    (fits ? fitting_ : notFitting_) += 1;
    if (!fits && firstRefused_.empty()) {
        firstRefused_ = name;
    }
}

int KeyVerdict::complainAndStatus(bool haveKey) const {
    if (fitting_ == 0 || !haveKey) {
        return keyRefused(haveKey, firstRefused_);
    }
    complain(quoted(firstRefused_) +
             " is damaged: its key check fails where the other members open with the same key");
    return kExitDamaged;
}

}  // namespace rar
