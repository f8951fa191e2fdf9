// The archive key: 120 random bits written for people to copy by hand.
//
// The canonical text is six groups of four Crockford base32 characters (the key's 120 bits, highest first)
// and a check group of four, joined by '-': "XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-CCCC", in capitals. The 28
// symbols, read as one number in base 32, are a multiple of the prime 1048573. A mistyped character changes
// that number by e * 32^k and two neighbours swapped change it by e * 31 * 32^k, with 0 < |e| < 32; the
// prime divides neither, so every such mistake is caught.
//
// Only the setup makes a key and only the recovery sheet and its preview show one. It is never logged.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace ma {

// Bytes of randomness in a key (120 bits).
inline constexpr int kArchiveKeyBytes = 15;
// Symbols of a key: 24 of the key and 4 of the check group.
inline constexpr int kArchiveKeySymbols = 28;
inline constexpr int kArchiveKeyCheckSymbols = 4;

// The canonical text of a key made of exactly kArchiveKeyBytes bytes; throws std::invalid_argument for any
// other number of bytes.
QString formatArchiveKey(const QByteArray& randomBytes);

// The canonical text of a key as a person typed it: letters in either case, with or without blanks and dashes
// anywhere, O read as 0 and I and L as 1. Nothing when a character is not of the alphabet (U among them),
// when there are not exactly 28 symbols, or when the check group does not fit.
std::optional<QString> normaliseArchiveKey(const QString& typed);

// Where the first wrong group of a typed key begins, as an index into the typed text, so that the entry can
// put its cursor there; nothing when the text reads as a key. A character outside the alphabet and a run of
// characters between blanks or dashes that is not made of whole groups are placed exactly; a missing, an
// extra, a mistyped or two swapped characters are placed at the earliest group where one such mistake would
// make the key whole (a mistake the check group cannot place puts the cursor at the first group, or, when
// characters are missing, at the end).
std::optional<int> archiveKeyFirstWrongGroup(const QString& typed);

// The last group of a canonical key.
QString archiveKeyCheckGroup(const QString& canonicalKey);

// Whether a typed check group is the check group of the key, read the way typed keys are.
bool checkGroupMatches(const QString& canonicalKey, const QString& typed);

// A new key from the system's source of randomness; throws FsError when the system cannot give it.
QString newArchiveKey();

}  // namespace ma
