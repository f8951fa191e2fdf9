// Reading archives through libarchive: ZIP through its reader that starts from the central directory at the
// end, so that a ZIP cut short is turned away at the start, and RAR 4 and 5 (the Windows archiver's).
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <memory>
#include <string>

namespace rar {

class ZipReader {
  public:
    ZipReader();

    // Opens the archive in `fd` from the descriptor's current position; `key` decrypts encrypted
    // members ("" for none). False with error() set when it is not a complete archive.
    bool open(int fd, const std::string& key);
    archive* get() const { return reader_.get(); }
    bool haveKey() const { return haveKey_; }
    // libarchive's text for the last failure.
    std::string error() const;

  private:
    std::unique_ptr<archive, int (*)(archive*)> reader_;
    bool haveKey_ = false;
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
