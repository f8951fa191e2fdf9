/*
 * Gives the tool its shared POSIX plumbing: one-line error messages, an owning descriptor, and
 * temporary files that a signal handler can remove. TempFile::create builds the file's name in a
 * fixed global buffer, and commit or discard clears the flag that marks it pending. Each of these
 * steps runs with SIGINT, SIGTERM and SIGHUP blocked, so the handler from installCleanupHandlers
 * sees either no pending file or the path of one that exists.
 */
#include "files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace rar {

namespace {

// The temporary file that a signal handler must remove. Only one exists at any time.
char gPendingPath[PATH_MAX + 1];
volatile sig_atomic_t gHavePending = 0;

// Calls only unlink and _exit, both async-signal-safe, so it may interrupt any code; _exit skips
// destructors and atexit handlers.
void removePendingAndStop(int) {
    if (gHavePending) {
        ::unlink(gPendingPath);
    }
    ::_exit(kExitInterrupted);
}

// Blocks the cleanup signals for the lifetime of the object, so that the pending path and the file
// system never disagree when a signal arrives.
class SignalBlock {
  public:
    // The previous mask is kept in old_, so the destructor restores whatever was blocked before,
    // and nested blocks undo correctly.
    SignalBlock() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGHUP);
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalBlock() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

  private:
    sigset_t old_;
};

// Forces the directory entry made by rename to disk; a folder that cannot be opened is passed over
// silently.
void syncFolder(const std::string& folder) {
    Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) {
        ::fsync(dir.get());
    }
}

}  // namespace

void complain(std::string_view message) {
    std::string line = "rar: ";
    line.append(message);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string systemError() {
    return std::strerror(errno);
}

// A name "a", newline, "b" comes out as 'a\x0ab'; bytes from 0x80 up pass unchanged, so UTF-8
// names stay readable.
std::string quoted(std::string_view path) {
    // Control characters (a NUL, a line end) are written out, so that a message stays one line of text.
    static const char kDigits[] = "0123456789abcdef";
    std::string text = "'";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            text += "\\x";
            text.push_back(kDigits[byte >> 4]);
            text.push_back(kDigits[byte & 0xF]);
        } else {
            text.push_back(c);
        }
    }
    text.push_back('\'');
    return text;
}

void Fd::reset(int fd) {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

// fd_ is cleared before closing, so the destructor never closes the same number again even when
// close fails; an empty Fd counts as success.
bool Fd::close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
}

bool TempFile::create(const std::string& folder, std::string_view stem) {
    discard();
    // Keep the name within the usual 255-byte limit whatever the stem.
    std::string name = ".";
    // At most 1 + 200 + 7 = 208 bytes.
    name.append(stem.substr(0, 200));
    name.append(".XXXXXX");
    const std::string pattern = joinPath(folder, name);
    if (pattern.size() > PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    SignalBlock block;
    // pattern.size() is at most PATH_MAX, so it fits the buffer with its NUL; mkostemp replaces
    // the XXXXXX in place, so the handler's copy already holds the real name.
    std::memcpy(gPendingPath, pattern.c_str(), pattern.size() + 1);
    const int fd = ::mkostemp(gPendingPath, O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // Set only once the file exists; signals are still blocked, so no signal can see the flag
    // without the file.
    gHavePending = 1;
    fd_.reset(fd);
    path_ = gPendingPath;
    return true;
}

bool TempFile::commit(const std::string& finalPath, unsigned permissions, bool durable) {
    // For example 0666 with umask 027 gives 0640; the 07777 mask drops any file-type bits.
    bool ok = ::fchmod(fd_.get(), permissions & ~currentUmask() & 07777) == 0;
    if (ok && durable) {
        ok = ::fsync(fd_.get()) == 0;
    }
    if (ok) {
        // Closed before the rename, so a failing close fails the commit instead of leaving a bad
        // file in place.
        ok = fd_.close();
    }
    if (ok) {
        SignalBlock block;
        ok = ::rename(path_.c_str(), finalPath.c_str()) == 0;
        if (ok) {
            gHavePending = 0;
            path_.clear();
        }
    }
    if (!ok) {
        // Saved because discard's unlink may overwrite errno.
        const int error = errno;
        discard();
        errno = error;
        return false;
    }
    // Runs only after a successful rename; a failure to sync the folder does not fail the commit.
    if (durable) {
        syncFolder(folderOf(finalPath));
    }
    return true;
}

void TempFile::discard() {
    fd_.reset();
    if (!path_.empty()) {
        SignalBlock block;
        ::unlink(path_.c_str());
        gHavePending = 0;
        path_.clear();
    }
}

void installCleanupHandlers() {
    struct sigaction action {};
    action.sa_handler = removePendingAndStop;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

// "a/b" gives "a", "/x" gives "/", "b" gives "".
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) {
        return name;
    }
    if (folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

unsigned currentUmask() {
    // umask can only be read by setting it, so it is read once and cached for the life of the
    // process.
    static const unsigned mask = [] {
        const mode_t old = ::umask(0);
        ::umask(old);
        return static_cast<unsigned>(old);
    }();
    return mask;
}

}  // namespace rar
