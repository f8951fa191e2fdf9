#include "platform/WinPath.h"

#include "platform/Win.h"

namespace ma {

bool SystemEventLog::report(EventKind kind, int eventId, const QString& text) {
    // The source is registered by the installer (with the program as its message file); an unregistered
    // source still writes its entry, which the event viewer then shows without the message file's help.
    HANDLE source = ::RegisterEventSourceW(nullptr, L"Medikant Arhiv");
    if (source == nullptr) {
        return false;
    }
    const std::wstring message = win::wide(text);
    LPCWSTR strings[] = {message.c_str()};
    const WORD type = kind == EventKind::Error     ? EVENTLOG_ERROR_TYPE
                      : kind == EventKind::Warning ? EVENTLOG_WARNING_TYPE
                                                   : EVENTLOG_INFORMATION_TYPE;
    const BOOL written = ::ReportEventW(source, type, 0, DWORD(eventId), nullptr, 1, 0, strings, nullptr);
    ::DeregisterEventSource(source);
    return written != FALSE;
}

}  // namespace ma
