// MedikantArhiv.com, the utility's twin for a console. MedikantArhiv.exe is a windowed program: started from
// cmd it gets no console, cmd does not wait for it and its exit status is lost. Typed without its extension,
// "MedikantArhiv" finds this twin first (cmd tries .COM before .EXE), which runs MedikantArhiv.exe from its
// own folder with the same arguments, hands it the console's (or the redirections') standard handles, waits
// for it and ends with its exit status:
//   MedikantArhiv --help
//   MedikantArhiv --arhiviraj & echo %ERRORLEVEL%
// The utility writes in the system's ANSI code page; while it runs, the console shows that code page, so that
// Slovene letters read right. The utility is no console program: Ctrl+C and the console's close do not reach
// it, and a run that has begun ends on its own (its archive on the target, or the previous one back), never
// cut off by a closing console. The twin waits for it through Ctrl+C and Ctrl+Break, and its status follows.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// The program beside this one: MedikantArhiv.exe for MedikantArhiv.com.
std::wstring utilityPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n == 0) {
            return {};
        }
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t dot = path.find_last_of(L'.');
    const std::size_t slash = path.find_last_of(L"\\/");
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) {
        return path + L".exe";
    }
    return path.substr(0, dot) + L".exe";
}

// The arguments as they were typed, after the program's own name (which the system reads as
// CommandLineToArgvW reads a first argument: up to the closing quote, or up to the first blank).
std::wstring argumentsTyped() {
    const wchar_t* p = ::GetCommandLineW();
    if (*p == L'"') {
        ++p;
        while (*p != L'\0' && *p != L'"') {
            ++p;
        }
        if (*p == L'"') {
            ++p;
        }
    } else {
        while (*p != L'\0' && *p != L' ' && *p != L'\t') {
            ++p;
        }
    }
    while (*p == L' ' || *p == L'\t') {
        ++p;
    }
    return p;
}

// A standard handle the child can inherit (none where this process has none).
HANDLE inheritable(DWORD which) {
    const HANDLE h = ::GetStdHandle(which);
    HANDLE copy = nullptr;
    if (h == nullptr || h == INVALID_HANDLE_VALUE ||
        !::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &copy, 0, TRUE,
                           DUPLICATE_SAME_ACCESS)) {
        return nullptr;
    }
    return copy;
}

// Ctrl+C and Ctrl+Break do not end the twin while the utility runs: its status still follows.
BOOL WINAPI keepWaiting(DWORD) {
    return TRUE;
}

}  // namespace

int main() {
    const std::wstring program = utilityPath();
    std::wstring commandLine = L"\"" + program + L"\"";
    if (const std::wstring arguments = argumentsTyped(); !arguments.empty()) {
        commandLine += L" " + arguments;
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable(STD_INPUT_HANDLE);
    startup.hStdOutput = inheritable(STD_OUTPUT_HANDLE);
    startup.hStdError = inheritable(STD_ERROR_HANDLE);

    const UINT consolePage = ::GetConsoleOutputCP();
    if (consolePage != 0) {
        ::SetConsoleOutputCP(::GetACP());
    }
    ::SetConsoleCtrlHandler(keepWaiting, TRUE);

    PROCESS_INFORMATION child{};
    const BOOL started = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                          nullptr, nullptr, &startup, &child);
    const DWORD startError = ::GetLastError();
    for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
        if (h != nullptr) {
            ::CloseHandle(h);
        }
    }
    DWORD status = 1;
    if (started) {
        ::CloseHandle(child.hThread);
        ::WaitForSingleObject(child.hProcess, INFINITE);
        if (!::GetExitCodeProcess(child.hProcess, &status)) {
            status = 1;
        }
        ::CloseHandle(child.hProcess);
    }
    if (consolePage != 0) {
        ::SetConsoleOutputCP(consolePage);
    }
    if (!started) {
        wchar_t* text = nullptr;
        ::FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, startError, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        std::fwprintf(stderr, L"Programa %ls ni bilo mogoče zagnati: %lu - %ls\n", program.c_str(),
                      static_cast<unsigned long>(startError), text != nullptr ? text : L"");
        ::LocalFree(text);
    }
    return int(status);
}
