// Small POSIX helpers shared by packing and extraction: error messages, file descriptors and
// temporary files that never outlive a failed or interrupted run.
#pragma once

#include <string>
#include <string_view>

namespace rar {

// Exit codes of the tool, with the meanings the command-line archiver documents for its own, so that a
// caller reads either archiver the same way.
inline constexpr int kExitOk = 0;
inline constexpr int kExitWarning = 1;        // members were passed over (refused names, links, devices)
inline constexpr int kExitFatal = 2;          // a file could not be read or written, the disk is full
inline constexpr int kExitDamaged = 3;        // the archive is damaged or cut short (a checksum fails)
inline constexpr int kExitUsage = 7;          // the command line was not understood
inline constexpr int kExitNoFiles = 10;       // no file to pack matched
inline constexpr int kExitWrongKey = 11;      // an encrypted archive and no key, or a key that does not fit
inline constexpr int kExitInterrupted = 255;  // stopped by SIGINT, SIGTERM or SIGHUP

// Writes "rar: <message>" as one line to standard error.
void complain(std::string_view message);

// The text of errno, for messages.
std::string systemError();

// Quotes a path for a message, control characters written as \xNN.
std::string quoted(std::string_view path);

// Owns a file descriptor.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes the descriptor held so far and takes `fd` instead.
    void reset(int fd = -1);
    // Closes the descriptor and reports whether the close succeeded.
    bool close();

  private:
    int fd_ = -1;
};

// A temporary file created next to its final name. It is removed when the object dies or when the
// process is stopped by SIGINT, SIGTERM or SIGHUP (which then ends with kExitInterrupted), unless commit()
// has renamed it over the final name.
class TempFile {
  public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() { discard(); }

    // Creates a new empty file in `folder` ("" means the current folder). Returns false with errno set.
    bool create(const std::string& folder, std::string_view stem);
    int fd() const { return fd_.get(); }
    const std::string& path() const { return path_; }

    // Gives the file the usual permissions (the given ones less the umask), optionally forces it to disk,
    // closes it and renames it over `finalPath`. On failure the temporary file is removed, errno is set
    // and false is returned.
    bool commit(const std::string& finalPath, unsigned permissions, bool durable);
    void discard();

  private:
    Fd fd_;
    std::string path_;
};

// Installs the signal handlers that remove a pending temporary file.
void installCleanupHandlers();

// The folder part of a path ("" when it has none) and the last component.
std::string folderOf(const std::string& path);
std::string baseNameOf(const std::string& path);

// Joins a folder (possibly "") and a name.
std::string joinPath(const std::string& folder, const std::string& name);

// The process umask, read without changing it for longer than an instant.
unsigned currentUmask();

}  // namespace rar
