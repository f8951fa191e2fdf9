// Helpers that the Windows implementations share: wide paths, the long-path form, errors and handles.
#pragma once

#include <windows.h>

#include <string>

#include "platform/Platform.h"

namespace ma::win {

std::wstring wide(const QString& text);
QString fromWide(const wchar_t* text, qsizetype length = -1);

// The absolute form of a path with backslashes and the "\\?\" prefix ("\\?\UNC\" for a share), so that
// no length limit and no reinterpretation of trailing blanks or dots applies. "e:" alone is the root of e:.
std::wstring longPath(const QString& path);
// A path as the user writes it: without "\\?\", "\\?\UNC\" written as "\\".
QString shortForm(const std::wstring& path);

// The error of a Windows error code (GetLastError), with the system's text for it.
FsError error(DWORD code);
[[noreturn]] void fail(DWORD code);
[[noreturn]] void failLast();

// Closes a handle on every way out.
class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : h_(other.release()) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE get() const { return h_; }
    HANDLE release() {
        HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return h;
    }
    void reset(HANDLE h = INVALID_HANDLE_VALUE) {
        if (valid()) {
            ::CloseHandle(h_);
        }
        h_ = h;
    }

  private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

// Opens an existing file or folder for its attributes only. follow=false opens a reparse point (a link or a
// junction) itself, never what it points at.
Handle openForInfo(const QString& path, bool follow);

// A security descriptor that gives the current user, and nobody else, full access. Empty on failure.
std::wstring userOnlyDescriptor();

}  // namespace ma::win
