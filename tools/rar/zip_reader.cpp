/*
 * Reads an archive's members through libarchive and checks what it delivers against a list found
 * in the archive independently. readStoredMembers builds that list from the RAR block headers or
 * else the ZIP central directory; open keeps it by pointer, so it must outlive the reader. next
 * pairs each header with the list's entry in turn, and data checks each member's blocks for order,
 * length and, when known, CRC-32. readFault, KeyVerdict and the complaint helpers turn a refused
 * read into a message and exit status.
 */
#include "zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "files.h"
#include "rar_headers.h"
#include "zip_directory.h"

namespace rar {

namespace {

constexpr std::size_t kReadBlock = 1 << 20;

// Whether libarchive's `given` name is the stored one cut at its first NUL (it gives RAR 4 names with `/` for
// `\`).
bool isCutAtNul(const std::string& stored, const std::string& given) {
    // find gives npos for a name without NUL and substr keeps it whole, so the size test below
    // fails: only a stored name holding a NUL can match.
    std::string cut = stored.substr(0, stored.find('\0'));
    std::replace(cut.begin(), cut.end(), '\\', '/');
    std::string read = given;
    std::replace(read.begin(), read.end(), '\\', '/');
    return cut.size() < stored.size() && cut == read;
}

}  // namespace

bool readStoredMembers(int fd, const ZipDirectory* directory, StoredMembers& stored, std::string& why) {
    stored = {};
    // RAR block headers, when present, give each member's size and CRC; damage in them stops the
    // read before libarchive is asked.
    RarHeaders headers = walkRarHeaders(fd);
    if (headers.found) {
        if (!headers.damage.empty()) {
            why = headers.damage;
            return false;
        }
        stored.rar = true;
        for (RarMember& member : headers.members) {
            stored.members.push_back({std::move(member.name), member.size, member.crc});
        }
        return true;
    }
    if (directory != nullptr) {
        // libarchive reads the members in the order of their local headers, a header named twice once.
        std::vector<const DirectoryEntry*> order;
        for (const DirectoryEntry& entry : directory->entries()) {
            order.push_back(&entry);
        }
        // The stable sort keeps directory order among entries sharing an offset, so the first of
        // them is the name kept; offsets 0, 0, 80 give two members.
        std::stable_sort(order.begin(), order.end(), [](const DirectoryEntry* a, const DirectoryEntry* b) {
            return a->localOffset < b->localOffset;
        });
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (i == 0 || order[i]->localOffset != order[i - 1]->localOffset) {
                stored.members.push_back({order[i]->name, std::nullopt, std::nullopt});
            }
        }
    }
    // With neither RAR headers nor a directory the list stays empty, and next then matches no
    // member against it.
    return true;
}

ZipReader::ZipReader() : reader_(archive_read_new(), archive_read_free) {}

bool ZipReader::open(int fd, const std::string& key, const StoredMembers& stored) {
    stored_ = &stored;
    // ZIP, as this archiver writes it, and RAR 4 and 5 as the Windows archiver of an older installation wrote
    // arhiv.rar (unencrypted: libarchive reads no RAR encryption).
    if (!reader_ || archive_read_support_format_zip_seekable(reader_.get()) != ARCHIVE_OK ||
        archive_read_support_format_rar(reader_.get()) != ARCHIVE_OK ||
        archive_read_support_format_rar5(reader_.get()) != ARCHIVE_OK) {
        return false;
    }
    // An empty key adds no passphrase, and haveKey_ lets readFault tell a missing key from a wrong
    // one.
    haveKey_ = !key.empty();
    if (haveKey_ && archive_read_add_passphrase(reader_.get(), key.c_str()) != ARCHIVE_OK) {
        return false;
    }
    return archive_read_open_fd(reader_.get(), fd, kReadBlock) == ARCHIVE_OK;
}

ZipReader::Header ZipReader::broken(const std::string& why) {
    error_ = why;
    return Header::Broken;
}

ZipReader::Header ZipReader::next(archive_entry*& entry) {
    error_.clear();
    entry_ = nullptr;
    current_ = nullptr;
    const int status = archive_read_next_header(reader_.get(), &entry);
    if (status == ARCHIVE_EOF) {
        // For RAR every listed member must have been read; a ZIP ends without this check.
        return stored_->rar && nextIndex_ != stored_->members.size()
                   ? broken("its block headers list members that are not read")
                   : Header::End;
    }
    if (status == ARCHIVE_FATAL) {
        return Header::Broken;
    }
    const int format = archive_format(reader_.get()) & ARCHIVE_FORMAT_BASE_MASK;
    // The format libarchive detected must agree with whether RAR headers were found, otherwise the
    // list describes a different archive.
    if ((format == ARCHIVE_FORMAT_RAR || format == ARCHIVE_FORMAT_RAR_V5) != stored_->rar) {
        return broken(stored_->rar ? "it starts as a RAR archive but is read as another kind"
                                   : "its RAR block headers cannot be found");
    }
    if (nextIndex_ < stored_->members.size()) {
        current_ = &stored_->members[nextIndex_];
    } else if (stored_->rar) {
        return broken("it holds members its block headers do not list");
    }
    ++nextIndex_;
    entry_ = entry;
    const bool plainFile =
        archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr;
    declared_.reset();
    // A declared size is kept only for regular files that are not hard links, and only when
    // libarchive reports a non-negative one.
    if (plainFile && archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0) {
        declared_ = static_cast<std::uint64_t>(archive_entry_size(entry));
    }
    // A stored size with no declared one, or a different declared one, breaks the read.
    if (current_ != nullptr && current_->size && plainFile && declared_ != current_->size) {
        return broken("its block headers do not agree with the members read");
    }
    name_ = memberName(entry);
    if (current_ != nullptr && isCutAtNul(current_->name, name_)) {
        name_ = current_->name;
    }
    checkCrc_ = current_ != nullptr && current_->crc && plainFile;
    // crc32 with a null buffer returns the starting value, which each block then extends.
    crc_ = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    delivered_ = 0;
    // A warning is about the member's headers: its local and central records disagree, say.
    return status == ARCHIVE_OK ? Header::Member : Header::Damaged;
}

ZipReader::Pull ZipReader::data(const void*& block, std::size_t& size) {
    error_.clear();
    la_int64_t offset = 0;
    const int status = archive_read_data_block(reader_.get(), &block, &size, &offset);
    if (status == ARCHIVE_EOF) {
        // At the member's end the byte count is checked first, then the CRC-32, each only when
        // known.
        if (declared_ && delivered_ != *declared_) {
            error_ = "it holds " + std::to_string(delivered_) + " of the " + std::to_string(*declared_) +
                     " bytes the archive declares";
            return Pull::Damaged;
        }
        if (checkCrc_ && crc_ != *current_->crc) {
            error_ = "its data do not match the CRC-32 its header records";
            return Pull::Damaged;
        }
        return Pull::End;
    }
    if (status != ARCHIVE_OK) {
        // Only a failure before any byte is delivered can be a refused key; later failures count
        // as damage, or as a broken archive when fatal.
        if (delivered_ == 0 && readFault(*this, entry_) == ReadFault::Key) {
            return Pull::Refused;
        }
        return status == ARCHIVE_FATAL ? Pull::Broken : Pull::Damaged;
    }
    // Blocks must follow each other without gaps and stay within the declared size: with 100
    // declared and 60 delivered, the next block must sit at offset 60 and carry at most 40 bytes.
    if (offset < 0 || static_cast<std::uint64_t>(offset) != delivered_ ||
        (declared_ && size > *declared_ - delivered_)) {
        error_ = "it holds more than the archive declares";
        return Pull::Broken;
    }
    if (checkCrc_) {
        const auto* bytes = static_cast<const Bytef*>(block);
        for (std::size_t done = 0; done < size;) {
            // zlib's crc32 takes a uInt length, so large blocks are fed in pieces of at most 1
            // GiB.
            const auto piece = static_cast<uInt>(std::min<std::size_t>(size - done, 1U << 30));
            crc_ = static_cast<std::uint32_t>(crc32(crc_, bytes + done, piece));
            done += piece;
        }
    }
    delivered_ += size;
    return Pull::Data;
}

std::string ZipReader::error() const {
    if (!error_.empty()) {
        return error_;
    }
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
    // Only the first refused member is named; later refusals only add to the count.
    if (!fits && firstRefused_.empty()) {
        firstRefused_ = name;
    }
}

int KeyVerdict::complainAndStatus(bool haveKey) const {
    // When no member opened with the key, or none was given, the key is blamed; when others opened
    // with the same key, the refused member is called damaged.
    if (fitting_ == 0 || !haveKey) {
        return keyRefused(haveKey, firstRefused_);
    }
    complain(quoted(firstRefused_) +
             " is damaged: its key check fails where the other members open with the same key");
    return kExitDamaged;
}

}  // namespace rar
