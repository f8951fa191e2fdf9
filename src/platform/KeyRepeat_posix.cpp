#include "platform/Platform.h"

namespace ma {

// Qt's mark of a repeat comes from the X server's own repeat events (and from the compositor's on Wayland).
void watchKeyRepeats() {}

std::optional<bool> systemKeyRepeat(std::uint32_t, bool) {
    return std::nullopt;
}

}  // namespace ma
