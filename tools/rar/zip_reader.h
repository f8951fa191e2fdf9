// Reading archives through libarchive: ZIP through its reader that starts from the central directory at the
// end, so that a ZIP cut short is turned away at the start, and RAR 4 and 5 (the Windows archiver's). Testing
// and extracting read every member through the same checks here: what libarchive says of its headers, its
// size, and for a RAR member the CRC-32 its header records, which the archiver checks itself.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rar {

class ZipDirectory;

// A member as the archive's own headers record it, where they say more than libarchive hands out.
struct StoredMember {
    std::string name;                   // the stored bytes, a NUL among them included
    std::optional<std::uint64_t> size;  // RAR: as its header declares it
    std::optional<std::uint32_t> crc;   // RAR: of its data, as its header records it
};

// The members in the order libarchive reads them: a RAR archive's from its block headers (rar_headers.h),
// every one; a ZIP's from its central directory, in the order of their local headers, as libarchive reads
// them.
struct StoredMembers {
    bool rar = false;
    std::vector<StoredMember> members;
};

// Reads them for the archive in `fd`; `directory` is its central directory when it has one. False with `why`
// set when the archive is a RAR archive whose headers are damaged or that is cut short.
bool readStoredMembers(int fd, const ZipDirectory* directory, StoredMembers& stored, std::string& why);

class ZipReader {
  public:
    ZipReader();

    // Opens the archive in `fd` from the descriptor's current position; `key` decrypts encrypted
    // members ("" for none); `stored` (readStoredMembers()) outlives the reader. False with error() set when
    // it is not a complete archive.
    bool open(int fd, const std::string& key, const StoredMembers& stored);
    archive* get() const { return reader_.get(); }
    bool haveKey() const { return haveKey_; }

    // Member: its header was read. Damaged: the member cannot be read whole (libarchive warns of its headers
    // or gives it up), the next one may. Broken: nothing more can be read.
    enum class Header { Member, Damaged, End, Broken };
    // Reads the next member's header; error() says why it is Damaged or Broken.
    Header next(archive_entry*& entry);
    // The current member's name: as stored where libarchive cut it at a NUL, else as libarchive gives it.
    const std::string& name() const { return name_; }

    // End: the member was read whole, its declared size and the CRC-32 its RAR header records. Damaged: it is
    // not whole, the next one may be. Refused (before any data): the member is encrypted and the key is
    // missing or does not fit. Broken: nothing more is read, the archive cannot be read on or the member
    // holds more than it declares.
    enum class Pull { Data, End, Damaged, Refused, Broken };
    // The next piece of the current member's data, in order; error() says why it is not Data or End.
    Pull data(const void*& block, std::size_t& size);

    // Why the last call failed: the reader's own finding, or libarchive's text.
    std::string error() const;

  private:
    Header broken(const std::string& why);

    std::unique_ptr<archive, int (*)(archive*)> reader_;
    bool haveKey_ = false;
    const StoredMembers* stored_ = nullptr;
    std::size_t nextIndex_ = 0;
    archive_entry* entry_ = nullptr;
    const StoredMember* current_ = nullptr;
    std::string name_;
    std::optional<std::uint64_t> declared_;  // the current member's size, when it is a plain file
    bool checkCrc_ = false;
    std::uint32_t crc_ = 0;
    std::uint64_t delivered_ = 0;
    std::string error_;
};

// What went wrong while reading a member's data.
enum class ReadFault {
    Damage,  // the data are damaged, cut short or cannot be read
    Key,     // the member is encrypted and there is no key, or the key does not fit
};

// Tells a key that is missing or does not fit from damage, for the member being read.
ReadFault readFault(const ZipReader& reader, archive_entry* entry);

// A member's stored name, "" when it has none.
std::string memberName(archive_entry* entry);

// The complaints that end reading an archive, each returning the exit status it ends with: the archive
// at `path` is not a complete ZIP; the member `name` needs a key that is missing or does not fit.
int notAnArchive(const std::string& path, const ZipReader& reader);
// `haveKey`: a key was given (and does not fit), else none was.
int keyRefused(bool haveKey, const std::string& name);

// Whether the key fits an archive, judged over all its encrypted members. The format checks a key against
// each member's own salt and two check bytes, so a key that opens some members and not another is the
// right key for an archive whose other member is damaged, not a wrong key.
class KeyVerdict {
  public:
    void record(bool fits, const std::string& name);
    bool anyRefused() const { return notFitting_ > 0; }
    // For an archive in which some member refused the key: the wrong key when no member took it (or no key
    // was given), else damage. Writes its complaint and returns the exit status.
    int complainAndStatus(bool haveKey) const;

  private:
    int fitting_ = 0;
    int notFitting_ = 0;
    std::string firstRefused_;
};

}  // namespace rar
