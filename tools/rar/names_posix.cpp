#include <cwctype>

#include "names.h"

namespace rar {

// The C library's, in the UTF-8 locale the archiver sets at start.
char32_t lowerCaseLetter(char32_t c) {
    return static_cast<char32_t>(std::towlower(static_cast<wint_t>(c)));
}

}  // namespace rar
