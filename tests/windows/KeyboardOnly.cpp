// keyboard_only <program folder> <database folder> <target folder> <restore code>: the utility worked with
// the keyboard alone, as its user does, through the system's own keyboard input (SendInput: every key reaches
// the window that has the focus as a typed one does, with its press and, a moment later, its release). An
// archive to the folder, a restore from it and the clearing of the folder, each box answered with one Enter:
// a box that is still there after its Enter fails the test. Tab moves the focus on from where each run leaves
// it (the archive and the clearing on "Arhiviraj", the restore on "Obnovi"); the restore code is typed. The
// settings (the folder as the stored target, the restore code) are made by the script that runs this program.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const wchar_t* const kMain = L"Medikant - Arhiv Ver. 3.1";
constexpr DWORD kWaitMs = 60000;

DWORD gChild = 0;
HANDLE gProcess = nullptr;

[[noreturn]] void fail(const std::wstring& why) {
    std::fwprintf(stderr, L"FAILED: %ls\n", why.c_str());
    std::fflush(stderr);
    if (gProcess != nullptr) {
        ::TerminateProcess(gProcess, 99);
    }
    std::exit(1);
}

void note(const std::wstring& what) {
    std::wprintf(L"%ls\n", what.c_str());
    std::fflush(stdout);
}

std::wstring titleOf(HWND window) {
    wchar_t text[256] = {};
    ::GetWindowTextW(window, text, 256);
    return text;
}

// The visible top-level windows of the utility with the given title, other than the one named.
HWND findWindow(const std::wstring& title, HWND other) {
    struct Search {
        const std::wstring* title;
        HWND other;
        HWND found;
    } search{&title, other, nullptr};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD process = 0;
            ::GetWindowThreadProcessId(window, &process);
            if (process == gChild && window != s->other && ::IsWindowVisible(window) &&
                titleOf(window) == *s->title) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

template <typename Condition>
bool waitFor(Condition condition, DWORD ms = kWaitMs) {
    const ULONGLONG end = ::GetTickCount64() + ms;
    while (::GetTickCount64() < end) {
        if (condition()) {
            return true;
        }
        if (::WaitForSingleObject(gProcess, 0) == WAIT_OBJECT_0) {
            return condition();
        }
        ::Sleep(50);
    }
    return false;
}

// The window with the title, once it is there and has the keyboard (a person reads it before answering).
HWND waitForWindow(const std::wstring& title, HWND other = nullptr) {
    HWND window = nullptr;
    if (!waitFor([&] { return (window = findWindow(title, other)) != nullptr; })) {
        fail(L"no window \"" + title + L"\" came");
    }
    if (!waitFor([&] { return ::GetForegroundWindow() == window; }, 20000)) {
        fail(L"the window \"" + title + L"\" is there but has not the keyboard (the foreground window is \"" +
             titleOf(::GetForegroundWindow()) + L"\")");
    }
    ::Sleep(400);
    return window;
}

void key(WORD virtualKey) {
    INPUT input[1] = {};
    input[0].type = INPUT_KEYBOARD;
    input[0].ki.wVk = virtualKey;
    input[0].ki.wScan = WORD(::MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC));
    ::SendInput(1, input, sizeof(INPUT));
    ::Sleep(80);  // a key is held a moment, as fingers do
    input[0].ki.dwFlags = KEYEVENTF_KEYUP;
    ::SendInput(1, input, sizeof(INPUT));
    ::Sleep(150);
}

// One Enter on the box with the title; the box must be gone after it.
HWND answerWithEnter(const std::wstring& title, HWND previous = nullptr) {
    const HWND box = waitForWindow(title, previous);
    note(L"Enter on \"" + title + L"\"");
    key(VK_RETURN);
    if (!waitFor([&] { return !::IsWindow(box) || !::IsWindowVisible(box); }, 20000)) {
        fail(L"one Enter did not answer the box \"" + title + L"\"");
    }
    return box;
}

bool exists(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 5) {
        std::fwprintf(stderr,
                      L"usage: keyboard_only <program folder> <database folder> <target folder> <code>\n");
        return 2;
    }
    const std::wstring program = argv[1];
    const std::wstring database = argv[2];
    const std::wstring target = argv[3];
    const std::wstring code = argv[4];

    std::wstring commandLine = L"\"" + program + L"\\MedikantArhiv.exe\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, program.c_str(),
                          &startup, &child)) {
        fail(L"MedikantArhiv.exe did not start");
    }
    ::CloseHandle(child.hThread);
    gProcess = child.hProcess;
    gChild = child.dwProcessId;

    waitForWindow(kMain);
    note(L"the window is there; \"Arhiviraj\" has the focus");

    // Archive: "Arhiviraj", its question, its success box.
    note(L"Enter on \"Arhiviraj\"");
    key(VK_RETURN);
    HWND question = answerWithEnter(L"Arhiviranje");
    answerWithEnter(L"Arhiviranje", question);
    if (!exists(target + L"\\arhiv.rar")) {
        fail(L"no arhiv.rar in the target folder after the archive");
    }
    note(L"archived");

    // Restore: Tab to "Obnovi", its question, the code, its success box.
    waitForWindow(kMain);
    key(VK_TAB);
    note(L"Enter on \"Obnovi\"");
    key(VK_RETURN);
    answerWithEnter(L"Arhiviranje");  // "Ali res želite obnoviti podatke iz arhiva z dne ..."
    waitForWindow(L"Obnavljanje - varnostno geslo");
    for (const wchar_t digit : code) {
        key(WORD(digit));
    }
    answerWithEnter(L"Obnavljanje - varnostno geslo");
    answerWithEnter(L"Obnavljanje");
    if (!exists(database + L"\\medikant.old")) {
        fail(L"no medikant.old beside the restored database");
    }
    note(L"restored");

    // Clearing: the restore leaves the focus on "Obnovi"; Tab to "Počisti mapo", its question; it ends
    // without a box, the focus on "Arhiviraj".
    waitForWindow(kMain);
    key(VK_TAB);
    note(L"Enter on \"Počisti mapo\"");
    key(VK_RETURN);
    answerWithEnter(L"Brisanje");
    if (!waitFor([&] { return !exists(target + L"\\arhiv.rar"); }, 20000)) {
        fail(L"arhiv.rar is still in the target folder after the clearing");
    }
    note(L"cleared");

    // "Izhod", three Tabs from "Arhiviraj".
    waitForWindow(kMain);
    key(VK_TAB);
    key(VK_TAB);
    key(VK_TAB);
    note(L"Enter on \"Izhod\"");
    key(VK_RETURN);
    if (::WaitForSingleObject(gProcess, 20000) != WAIT_OBJECT_0) {
        fail(L"one Enter on \"Izhod\" did not end the program");
    }
    note(L"ended: one Enter answered every box");
    return 0;
}
