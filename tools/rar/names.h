// Rules for names: wildcard patterns on the command line and member names read from an archive.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rar {

// Whether a name holds the wildcards `*` or `?`.
bool hasWildcards(std::string_view name);

// Matches a file name against a pattern the way the Windows archiver does: `*` is any run of characters,
// `?` is one character, letters match regardless of ASCII case, a leading dot is not special, and a
// pattern ending in ".*" also takes names without any dot (so "*.*" takes every name).
bool matchesPattern(std::string_view pattern, std::string_view name);

// Whether a name is well-formed UTF-8, the only encoding names are stored in.
bool isUtf8(std::string_view text);

// Whether a member stored under `storedName` is one of the `wanted` names given after the archive, as
// the Windows archiver matches them: letters in either case (beyond ASCII too), `/` and `\\` alike, `*`
// and `?` as in patterns; a name without folders also matches a member in a folder by its last component.
bool isWantedMember(const std::vector<std::string>& wanted, std::string_view storedName);

// A letter in lower case as the system knows it (any other character as it is); one file per system.
char32_t lowerCaseLetter(char32_t c);

// Where a member stored under `storedName` lands when extracted without folders.
struct MemberTarget {
    std::string fileName;  // the last component, when the member may be extracted
    std::string refusal;   // why it may not, otherwise
};
MemberTarget memberTarget(std::string_view storedName);

}  // namespace rar
