#include "shared/ArchiveKey.h"

#include <QList>
#include <cstdint>
#include <stdexcept>

#include "platform/Real.h"

namespace ma {

namespace {

// Crockford's base32: the digits and the capitals without I, L, O and U.
constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr int kDataSymbols = kArchiveKeySymbols - kArchiveKeyCheckSymbols;
constexpr int kGroup = 4;
// The largest prime below 2^20, so that every remainder fits the check group's 20 bits.
constexpr std::uint64_t kPrime = 1048573;

// The value of one typed character: 0 to 31, -1 for a blank or a dash (passed over), -2 for anything else.
int symbolValue(QChar c) {
    if (c.isSpace() || c.category() == QChar::Punctuation_Dash) {
        return -1;
    }
    const char16_t u = c.toUpper().unicode();
    switch (u) {
        case u'O':
            return 0;
        case u'I':
        case u'L':
            return 1;
        default:
            break;
    }
    for (int i = 0; i < 32; ++i) {
        if (u == char16_t(kAlphabet[i])) {
            return i;
        }
    }
    return -2;
}

std::optional<QList<int>> symbolsOf(const QString& typed) {
    QList<int> symbols;
    for (const QChar c : typed) {
        const int value = symbolValue(c);
        if (value == -2) {
            return std::nullopt;
        }
        if (value >= 0) {
            symbols.append(value);
        }
    }
    return symbols;
}

// The symbols read as one number in base 32, modulo the prime.
std::uint64_t remainder(const QList<int>& symbols) {
    std::uint64_t r = 0;
    for (const int s : symbols) {
        r = (r * 32 + std::uint64_t(s)) % kPrime;
    }
    return r;
}

QString canonicalText(const QList<int>& symbols) {
    QString text;
    for (qsizetype i = 0; i < symbols.size(); ++i) {
        if (i > 0 && i % kGroup == 0) {
            text += QLatin1Char('-');
        }
        text += QLatin1Char(kAlphabet[symbols.at(i)]);
    }
    return text;
}

}  // namespace

QString formatArchiveKey(const QByteArray& randomBytes) {
    if (randomBytes.size() != kArchiveKeyBytes) {
        throw std::invalid_argument("an archive key is made of 15 bytes");
    }
    // 120 bits, highest first, five at a time.
    QList<int> symbols;
    std::uint32_t bits = 0;
    int held = 0;
    for (const char byte : randomBytes) {
        bits = (bits << 8) | static_cast<unsigned char>(byte);
        held += 8;
        while (held >= 5) {
            held -= 5;
            symbols.append(int((bits >> held) & 31u));
        }
    }
    // The check value v makes the whole number N * 2^20 + v a multiple of the prime.
    const std::uint64_t shifted = (remainder(symbols) << 20) % kPrime;
    std::uint64_t check = (kPrime - shifted) % kPrime;
    for (int i = 0; i < kArchiveKeyCheckSymbols; ++i) {
        symbols.insert(kDataSymbols, int(check & 31u));
        check >>= 5;
    }
    return canonicalText(symbols);
}

std::optional<QString> normaliseArchiveKey(const QString& typed) {
    const std::optional<QList<int>> symbols = symbolsOf(typed);
    if (!symbols || symbols->size() != kArchiveKeySymbols || remainder(*symbols) != 0) {
        return std::nullopt;
    }
    return canonicalText(*symbols);
}

QString archiveKeyCheckGroup(const QString& canonicalKey) {
    return canonicalKey.right(kArchiveKeyCheckSymbols);
}

bool checkGroupMatches(const QString& canonicalKey, const QString& typed) {
    const std::optional<QList<int>> symbols = symbolsOf(typed);
    return symbols && symbols->size() == kArchiveKeyCheckSymbols &&
           canonicalText(*symbols) == archiveKeyCheckGroup(canonicalKey);
}

QString newArchiveKey() {
    return formatArchiveKey(systemRandomBytes(kArchiveKeyBytes));
}

}  // namespace ma
