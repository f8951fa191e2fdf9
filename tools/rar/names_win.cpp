#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "names.h"

namespace rar {

// The system's own (the C runtime knows ASCII letters only); a character beyond UTF-16's single unit is kept.
char32_t lowerCaseLetter(char32_t c) {
    if (c >= 0x10000) {
        return c;
    }
    wchar_t unit = static_cast<wchar_t>(c);
    ::CharLowerBuffW(&unit, 1);
    return static_cast<char32_t>(unit);
}

}  // namespace rar
