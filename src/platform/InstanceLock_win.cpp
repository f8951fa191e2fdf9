/*
 * Holds an exclusive lock on a file's first byte while the object keeps its handle open; the
 * destructor's close releases it. acquire creates the file when missing, refuses a reparse point
 * and tries the lock without waiting.
 */
#include "platform/Win.h"
#include "platform/WinPath.h"

namespace ma {

InstanceLock::~InstanceLock() {
    if (handle_ != -1) {
        ::CloseHandle(reinterpret_cast<HANDLE>(handle_));  // releases the lock
    }
}

bool InstanceLock::acquire(const QString& path) {
    if (handle_ != -1) {
        return true;
    }
    // Opened as the entry itself: a reparse point standing under the name is refused, never followed.
    win::Handle file(::CreateFileW(win::longPath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) {
        win::failLast();
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info)) {
        win::failLast();
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        win::fail(ERROR_CANT_ACCESS_FILE);
    }
    OVERLAPPED at{};
    // Fails at once instead of waiting, so a lock held by another handle yields false here.
    if (!::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) {
            return false;
        }
        win::fail(code);
    }
    // Taken from the guard so that the handle, and with it the lock, outlives this call.
    handle_ = reinterpret_cast<std::intptr_t>(file.release());
    return true;
}

}  // namespace ma
