/*
 * Matches member names against the names and patterns given on the command line, and decides the
 * file name a member lands under. Both sides of a match go through folded(), which lowers letters
 * character by character once characterLength() has found each well-formed UTF-8 sequence;
 * matchesPlain() then compares bytes, while `?` and backtracking over `*` step over whole
 * characters. memberTarget() splits a stored name at both separators and refuses names that are
 * empty, hold NUL, are absolute, climb out with `..`, or end without a file name.
 */
#include "names.h"

#include <vector>

namespace rar {

namespace {

// Only ASCII letters change, so folding never alters the bytes of a multi-byte sequence or its
// length.
char foldCase(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The length of the well-formed UTF-8 character starting at `text[at]`: 1 for an ASCII byte and for anything
// that is no such character (a stray or cut sequence, an overlong form, a surrogate, a code point past
// U+10FFFF).
std::size_t characterLength(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    // The lead byte sets the length: F0–F7 four, E0–EF three, C0–DF two; F8–FF and the
    // continuation bytes 80–BF stay at one.
    if (lead >= 0xF0 && lead < 0xF8) {
        length = 4;
    } else if (lead >= 0xE0) {
        length = lead < 0xF0 ? 3 : 1;
    } else if (lead >= 0xC0) {
        length = 2;
    }
    if (at + length > text.size()) {
        return 1;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) {
            return 1;
        }
    }
    // Rejects forms the continuation check lets through: leads C0 and C1 (overlong), E0 with a
    // second byte below A0 and F0 below 90 (overlong), ED from A0 on (surrogates), and F4 from 90
    // on or leads F5–F7 (past U+10FFFF).
    if (length > 1) {
        const auto second = static_cast<unsigned char>(text[at + 1]);
        if (lead < 0xC2 || (lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
            (lead == 0xF0 && second < 0x90) || lead > 0xF4 || (lead == 0xF4 && second >= 0x90)) {
            return 1;
        }
    }
    return length;
}

// Iterative matcher with one backtracking point for the last `*` seen.
bool matchesPlain(std::string_view pattern, std::string_view name) {
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starP = std::string_view::npos;
    std::size_t starN = 0;
    // Example: "a*c" against "abxc": `a` matches, `*` records p=2 and n=1, `c` fails on `b` and on
    // `x`, each time restarting one character further, then matches the last `c` with p at the
    // pattern's end.
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = ++p;
            starN = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            n += characterLength(name, n);
        } else if (p < pattern.size() && foldCase(pattern[p]) == foldCase(name[n])) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP;
            starN += characterLength(name, starN);
            n = starN;
        } else {
            return false;
        }
    }
    // The name is used up, so only stars may remain, each matching an empty run.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

// The code point of the well-formed UTF-8 character of `length` bytes at `text[at]` (characterLength).
char32_t decode(std::string_view text, std::size_t at, std::size_t length) {
    const auto byte = [&](std::size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(text[at + i]));
    };
    if (length == 1) {
        return byte(0);
    }
    // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    char32_t c = byte(0) & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        c = (c << 6) | (byte(i) & 0x3F);
    }
    return c;
}

// A lowered letter may need a different number of bytes than the original, so the folded name can
// differ in size from its input.
void encode(char32_t c, std::string& out) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The name in lower case, letter by letter as the system knows them (lowerCaseLetter), with `\\` read as
// `/`; bytes that are not UTF-8 are kept, ASCII letters among them folded.
std::string folded(std::string_view name) {
    std::string out;
    std::size_t at = 0;
    while (at < name.size()) {
        const std::size_t length = characterLength(name, at);
        if (length == 1) {
            out.push_back(foldCase(name[at] == '\\' ? '/' : name[at]));
        } else {
            encode(lowerCaseLetter(decode(name, at, length)), out);
        }
        at += length;
    }
    return out;
}

bool sameName(const std::string& wanted, const std::string& stored) {
    // Both names arrive folded, so plain equality here already ignores case and treats `\\` as
    // `/`.
    return hasWildcards(wanted) ? matchesPattern(wanted, stored) : wanted == stored;
}

}  // namespace

bool isWantedMember(const std::vector<std::string>& wanted, std::string_view storedName) {
    if (wanted.empty()) {
        return true;
    }
    const std::string stored = folded(storedName);
    const auto slash = stored.rfind('/');
    const std::string last = slash == std::string::npos ? stored : stored.substr(slash + 1);
    for (const std::string& name : wanted) {
        const std::string request = folded(name);
        // A request without `/` may also match the last component, so "notes.txt" selects
        // "docs/Notes.TXT"; one with a folder must match the whole name. `*` matches `/` as well,
        // so "*.txt" takes "docs/notes.txt" as a whole name.
        if (sameName(request, stored) ||
            (request.find('/') == std::string::npos && sameName(request, last))) {
            return true;
        }
    }
    return false;
}

bool isUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = characterLength(text, i);
        // characterLength() gives 1 for any byte it cannot place in a well-formed character, so a
        // high byte of length 1 marks text that is not UTF-8.
        if (length == 1 && static_cast<unsigned char>(text[i]) >= 0x80) {
            return false;
        }
        i += length;
    }
    return true;
}

bool hasWildcards(std::string_view name) {
    return name.find_first_of("*?") != std::string_view::npos;
}

bool matchesPattern(std::string_view pattern, std::string_view name) {
    if (matchesPlain(pattern, name)) {
        return true;
    }
    // A second try for a pattern ending in ".*" against a name without a dot: the rest of the
    // pattern must match, so "*.*" takes "README" through "*".
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
        name.find('.') == std::string_view::npos) {
        return matchesPlain(pattern.substr(0, pattern.size() - 2), name);
    }
    return false;
}

MemberTarget memberTarget(std::string_view storedName) {
    if (storedName.empty()) {
        return {{}, "a member has no name"};
    }
    if (storedName.find('\0') != std::string_view::npos) {
        // No system takes it in a file name: cut there, the name would be another one.
        return {{}, "name holds a NUL character"};
    }
    const bool driveLetter =
        storedName.size() >= 2 && storedName[1] == ':' &&
        ((storedName[0] >= 'A' && storedName[0] <= 'Z') || (storedName[0] >= 'a' && storedName[0] <= 'z'));
    // A leading `/` or `\\`, or a letter then `:`, counts as absolute; "C:name" without a
    // separator is refused too.
    if (isSeparator(storedName[0]) || driveLetter) {
        return {{}, "absolute name"};
    }
    std::vector<std::string_view> components;
    std::size_t start = 0;
    // Running i up to size() closes the last component, so `components` always holds at least one
    // entry and back() below is valid.
    for (std::size_t i = 0; i <= storedName.size(); ++i) {
        if (i == storedName.size() || isSeparator(storedName[i])) {
            components.push_back(storedName.substr(start, i - start));
            start = i + 1;
        }
    }
    for (std::string_view component : components) {
        if (component == "..") {
            return {{}, "name leads out of the folder"};
        }
    }
    const std::string_view last = components.back();
    // A trailing separator leaves an empty last component: "a/b/" is refused, while "a//b" lands
    // as "b".
    if (last.empty() || last == ".") {
        return {{}, "a member has no file name"};
    }
    return {std::string(last), {}};
}

}  // namespace rar
