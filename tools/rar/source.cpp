/*
 * Reads one listed input front to back through a single descriptor. The constructor opens it,
 * checks that it is the listed regular file, reads the sample and picks deflating or storing.
 * pass() then streams the sample and the rest to a writer and checks that the file ended at its
 * size. fail() keeps only the first reason, so error() names the earliest fault.
 */
#include "source.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "deflate_block.h"

namespace rar {

Source::Source(const Input& input) : path_(input.path) {
    file_.reset(::open(input.path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file_.valid() || ::fstat(file_.get(), &info_) != 0) {
        fail("cannot read " + quoted(path_) + ": " + systemError());
        return;
    }
    // The same device and inode as when the file was listed, or else another file now stands at
    // the path.
    if (info_.st_dev != input.info.st_dev || info_.st_ino != input.info.st_ino || !S_ISREG(info_.st_mode)) {
        fail(quoted(path_) + " changed while it was being packed");
        return;
    }
    ::posix_fadvise(file_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    head_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size(), kSampleSize)));
    if (!read(head_.data(), head_.size())) {
        return;
    }
    deflate_ = worthDeflating(head_.data(), head_.size());
}

bool Source::read(unsigned char* into, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::read(file_.get(), into, size);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail("cannot read " + quoted(path_) + ": " + systemError());
        }
        // An end of file before `size` bytes means the file shrank after fstat gave its size.
        if (got == 0) {
            return fail(quoted(path_) + " changed while it was being packed");
        }
        into += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool Source::atEnd() {
    unsigned char extra = 0;
    for (;;) {
        const ssize_t got = ::read(file_.get(), &extra, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return fail("cannot read " + quoted(path_) + ": " + systemError());
        }
        // Zero bytes is the expected end; one more byte past the stated size means the file grew.
        return got == 0 || fail(quoted(path_) + " changed while it was being packed");
    }
}

bool Source::pass(std::vector<unsigned char>& buffer,
                  const std::function<bool(const unsigned char*, std::size_t)>& put) {
    if (!put(head_.data(), head_.size())) {
        return false;
    }
    // For a 100 KiB file and a 16 KiB buffer, 64 KiB went with the sample, leaving 36 KiB sent as
    // pieces of 16, 16 and 4 KiB.
    std::uint64_t left = size() - head_.size();
    while (left > 0) {
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        if (!read(buffer.data(), piece)) {
            complain(error_);
            return false;
        }
        if (!put(buffer.data(), piece)) {
            return false;
        }
        left -= piece;
    }
    if (!atEnd()) {
        complain(error_);
        return false;
    }
    return true;
}

bool Source::fail(const std::string& why) {
    if (error_.empty()) {
        error_ = why;
    }
    return false;
}

}  // namespace rar
