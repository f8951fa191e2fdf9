/*
 * POSIX versions of the test helpers: names stay unchanged, links come from QFile::link, and
 * FileSizeLimit lowers the soft RLIMIT_FSIZE for its lifetime, then restores the old limit and
 * SIGXFSZ handler.
 */
#include <sys/resource.h>

#include <csignal>

#include <QFile>

#include "Doubles.h"

namespace ma::test {

QString allowedName(const QString& name) {
    return name;
}

bool makeLink(const QString& target, const QString& linkPath) {
    return QFile::link(target, linkPath);
}

FileSizeLimit::FileSizeLimit(std::int64_t bytes) {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    oldSoft_ = limit.rlim_cur;
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = rlim_t(bytes);
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

bool FileSizeLimit::reachesChildren() {
    return true;
}

FileSizeLimit::~FileSizeLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit changes; the hard limit read here was never altered.
    limit.rlim_cur = rlim_t(oldSoft_);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, oldHandler_);
}

}  // namespace ma::test
