#include "zip_writer.h"

#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>

#include "zip_format.h"

namespace rar {

namespace {

// Members from this size on get zip64 records: a deflated member never grows by more than a small
// fraction, so its sizes stay below 4 GiB when it is smaller.
constexpr std::uint64_t kZip64From = 0xF0000000ULL;

constexpr std::uint16_t kUtf8Names = 0x0800;
constexpr std::uint16_t kMadeOnUnix = (3 << 8) | 20;

}  // namespace

// The archive file seen through minizip's file functions: writes land at the current position with
// pwrite; the first failure is kept and every later write fails too.
struct ZipWriter::Output {
    int fd;
    std::uint64_t position = 0;
    int error = 0;

    static voidpf open(voidpf self, const void*, int) { return self; }
    static uLong read(voidpf, voidpf, void*, uLong) { return 0; }
    static uLong write(voidpf, voidpf stream, const void* data, uLong size) {
        auto* out = static_cast<Output*>(stream);
        if (out->error != 0) {
            return 0;
        }
        const auto* at = static_cast<const char*>(data);
        uLong left = size;
        while (left > 0) {
            const ssize_t done = ::pwrite(out->fd, at, left, static_cast<off_t>(out->position));
            if (done < 0 && errno == EINTR) {
                continue;
            }
            if (done <= 0) {
                out->error = done < 0 ? errno : EIO;
                return 0;
            }
            at += done;
            left -= static_cast<uLong>(done);
            out->position += static_cast<std::uint64_t>(done);
        }
        return size;
    }
    static ZPOS64_T tell(voidpf, voidpf stream) { return static_cast<Output*>(stream)->position; }
    static long seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
        auto* out = static_cast<Output*>(stream);
        if (origin == ZLIB_FILEFUNC_SEEK_SET) {
            out->position = offset;
        } else if (origin == ZLIB_FILEFUNC_SEEK_CUR) {
            out->position += offset;
        } else {
            return -1;  // minizip seeks from the end only when it appends to an archive
        }
        return 0;
    }
    // The descriptor belongs to the caller, who forces it to disk and closes it.
    static int close(voidpf, voidpf) { return 0; }
    static int testError(voidpf, voidpf stream) { return static_cast<Output*>(stream)->error; }
};

ZipWriter::ZipWriter(int fd) : output_(new Output{fd}) {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = &Output::open;
    functions.zread_file = &Output::read;
    functions.zwrite_file = &Output::write;
    functions.ztell64_file = &Output::tell;
    functions.zseek64_file = &Output::seek;
    functions.zclose_file = &Output::close;
    functions.zerror_file = &Output::testError;
    functions.opaque = output_;
    zip_ = zipOpen2_64("", APPEND_STATUS_CREATE, nullptr, &functions);
    if (zip_ == nullptr) {
        error_ = "cannot start the archive";
    }
}

ZipWriter::~ZipWriter() {
    if (zip_ != nullptr) {
        // Only after a failure: the half-written file is discarded, this frees minizip's memory.
        zipClose(zip_, nullptr);
    }
    delete output_;
}

bool ZipWriter::beginMember(const std::string& name, const struct stat& info, bool deflated) {
    if (zip_ == nullptr) {
        return false;
    }
    deflated_ = deflated;
    zip_fileinfo file{};
    file.dosDate = zip::dosDateTime(info.st_mtim.tv_sec);
    file.external_fa = static_cast<uLong>(S_IFREG | (info.st_mode & 0777)) << 16;
    const std::string extra = zip::timestampField(info.st_mtim.tv_sec);
    const bool zip64 = static_cast<std::uint64_t>(info.st_size) >= kZip64From;
    // A deflated member's data come deflated (raw); a stored one's are copied and checked by minizip.
    const int status =
        zipOpenNewFileInZip4_64(zip_, name.c_str(), &file, extra.data(), static_cast<uInt>(extra.size()),
                                extra.data(), static_cast<uInt>(extra.size()), nullptr,
                                deflated ? Z_DEFLATED : 0, deflated ? 6 : 0, deflated ? 1 : 0, -MAX_WBITS, 8,
                                Z_DEFAULT_STRATEGY, nullptr, 0, kMadeOnUnix, kUtf8Names, zip64 ? 1 : 0);
    return status == ZIP_OK || failed("cannot add a member", status);
}

bool ZipWriter::write(const void* data, std::size_t size) {
    const auto* at = static_cast<const char*>(data);
    while (size > 0) {
        const auto piece = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
        const int status = zipWriteInFileInZip(zip_, at, piece);
        if (status != ZIP_OK || output_->error != 0) {
            return failed("cannot write", status);
        }
        at += piece;
        size -= piece;
    }
    return true;
}

bool ZipWriter::endMember(std::uint64_t size, std::uint32_t crc) {
    const int status = deflated_ ? zipCloseFileInZipRaw64(zip_, size, crc) : zipCloseFileInZip(zip_);
    return (status == ZIP_OK && output_->error == 0) || failed("cannot finish a member", status);
}

bool ZipWriter::finish() {
    void* zip = zip_;
    zip_ = nullptr;
    const int status = zipClose(zip, nullptr);
    return (status == ZIP_OK && output_->error == 0) || failed("cannot finish the archive", status);
}

std::string ZipWriter::error() const {
    return error_;
}

bool ZipWriter::failed(const char* what, int status) {
    if (output_->error != 0) {
        error_ = std::strerror(output_->error);
    } else {
        error_ = std::string(what) + " (minizip status " + std::to_string(status) + ")";
    }
    return false;
}

}  // namespace rar
