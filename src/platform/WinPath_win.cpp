/*
 * Implements the shared Windows helpers: converting between QString and wide strings, turning a
 * path into its extended-length "\\?\" form and back, turning a Windows error code into an FsError
 * with the system's text, opening a file or folder for its attributes, and building a user-only
 * security descriptor. longPath feeds openForInfo. error feeds fail and failLast, which throw.
 * Handle closes the process token in userOnlyDescriptor on every return.
 */
#include "platform/WinPath.h"

#include <sddl.h>

#include <memory>

namespace ma::win {

std::wstring wide(const QString& text) {
    return text.toStdWString();
}

QString fromWide(const wchar_t* text, qsizetype length) {
    return length < 0 ? QString::fromWCharArray(text) : QString::fromWCharArray(text, length);
}

std::wstring longPath(const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // A path already in "\\?\" form is returned with only its slashes turned; GetFullPathNameW is
    // not applied to it.
    if (p.startsWith(QLatin1String("\\\\?\\"))) {
        return wide(p);
    }
    // "e:" alone would be read as the current folder of drive e:; the added backslash makes "e:\",
    // the root.
    if (p.size() == 2 && p[1] == QLatin1Char(':')) {
        p += QLatin1Char('\\');
    }
    const std::wstring in = wide(p);
    // The first call asks for the size including the terminating null. The second returns the
    // length without it, so the resize drops the null. When the first call fails, the path is used
    // as given.
    DWORD size = ::GetFullPathNameW(in.c_str(), 0, nullptr, nullptr);
    std::wstring full;
    if (size == 0) {
        full = in;
    } else {
        full.resize(size);
        size = ::GetFullPathNameW(in.c_str(), size, full.data(), nullptr);
        full.resize(size);
    }
    // A share such as "\\srv\d" loses its two leading backslashes and becomes "\\?\UNC\srv\d".
    if (full.rfind(L"\\\\", 0) == 0) {
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    return L"\\\\?\\" + full;
}

QString shortForm(const std::wstring& path) {
    // "\\?\UNC\srv\d" skips 8 characters to "srv\d" and gets "\\" back, giving "\\srv\d". This
    // test must come first, because the UNC prefix also starts with "\\?\".
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        return QStringLiteral("\\\\") + fromWide(path.c_str() + 8);
    }
    if (path.rfind(L"\\\\?\\", 0) == 0) {
        return fromWide(path.c_str() + 4);
    }
    return fromWide(path.c_str());
}

FsError error(DWORD code) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and writes its pointer through &text,
    // which is why LocalFree follows. The trailing line break is trimmed and a final full stop
    // chopped. An unknown code gives an empty description.
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString description = n > 0 ? fromWide(text, n).trimmed() : QString();
    if (text != nullptr) {
        ::LocalFree(text);
    }
    if (description.endsWith(QLatin1Char('.'))) {
        description.chop(1);
    }
    return FsError{int(code), description};
}

void fail(DWORD code) {
    throw error(code);
}

void failLast() {
    fail(::GetLastError());
}

Handle openForInfo(const QString& path, bool follow) {
    // BACKUP_SEMANTICS lets CreateFileW open a folder. On failure the returned Handle is not
    // valid, so callers must test valid().
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return Handle(::CreateFileW(longPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, flags, nullptr));
}

std::wstring userOnlyDescriptor() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    Handle owned(token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::unique_ptr<char[]> buffer(new char[size]);
    if (size == 0 || !::GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) {
        return {};
    }
    wchar_t* sid = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &sid)) {
        return {};
    }
    // Protected (no inherited entries), full access for the user alone.
    std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")";
    ::LocalFree(sid);
    return sddl;
}

}  // namespace ma::win
