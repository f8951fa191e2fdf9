#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <deque>
#include <map>

#include "platform/Platform.h"

namespace ma {

namespace {

// A press as the system delivered it: whether the key was down before (the flag of WM_KEYDOWN's bit 30), and
// when it was seen.
struct Press {
    bool repeat;
    ULONGLONG seen;
};

// Qt turns each WM_KEYDOWN into one key press, but only after the messages waiting in the queue have been
// dispatched: the presses of a key are noted in their order and used up in the same order.
constexpr std::size_t kMostNotes = 16;
// A note that no press of the window used up (a key that went to a native dialog) is forgotten meanwhile.
constexpr ULONGLONG kNoteLifeMs = 2000;

class KeyRepeats : public QAbstractNativeEventFilter {
  public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "windows_generic_MSG") {
            return false;
        }
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) {
            std::deque<Press>& presses = notes_[std::uint32_t(msg->wParam)];
            presses.push_back({(msg->lParam & (LPARAM(1) << 30)) != 0, ::GetTickCount64()});
            while (presses.size() > kMostNotes) {
                presses.pop_front();
            }
        }
        return false;
    }

    std::optional<bool> next(std::uint32_t key, bool take) {
        const auto found = notes_.find(key);
        if (found == notes_.end()) {
            return std::nullopt;
        }
        std::deque<Press>& presses = found->second;
        const ULONGLONG now = ::GetTickCount64();
        while (!presses.empty() && now - presses.front().seen > kNoteLifeMs) {
            presses.pop_front();
        }
        if (presses.empty()) {
            return std::nullopt;
        }
        const bool repeat = presses.front().repeat;
        if (take) {
            presses.pop_front();
        }
        return repeat;
    }

  private:
    std::map<std::uint32_t, std::deque<Press>> notes_;
};

KeyRepeats* watcher = nullptr;

}  // namespace

void watchKeyRepeats() {
    if (watcher == nullptr && QCoreApplication::instance() != nullptr) {
        watcher = new KeyRepeats;
        QCoreApplication::instance()->installNativeEventFilter(watcher);
    }
}

std::optional<bool> systemKeyRepeat(std::uint32_t nativeVirtualKey, bool take) {
    return watcher != nullptr ? watcher->next(nativeVirtualKey, take) : std::nullopt;
}

}  // namespace ma
