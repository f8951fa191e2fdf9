#include "shared/ArchiveKey.h"

#include <QList>
#include <cstdint>
#include <stdexcept>
#include <utility>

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

// The earliest symbol at which one mistake explains why the symbols are not a key: a symbol missing there,
// one too many, one mistyped, or it and the next swapped. Nothing when no single mistake does.
std::optional<qsizetype> singleMistake(const QList<int>& values) {
    const qsizetype n = values.size();
    if (n == kArchiveKeySymbols - 1) {
        for (qsizetype k = 0; k <= n; ++k) {
            for (int v = 0; v < 32; ++v) {
                QList<int> whole = values;
                whole.insert(k, v);
                if (remainder(whole) == 0) {
                    return k;
                }
            }
        }
    } else if (n == kArchiveKeySymbols + 1) {
        for (qsizetype k = 0; k < n; ++k) {
            QList<int> whole = values;
            whole.remove(k);
            if (remainder(whole) == 0) {
                return k;
            }
        }
    } else if (n == kArchiveKeySymbols) {
        for (qsizetype k = 0; k < n; ++k) {
            QList<int> whole = values;
            for (int v = 0; v < 32; ++v) {
                whole[k] = v;
                if (v != values.at(k) && remainder(whole) == 0) {
                    return k;
                }
            }
            whole[k] = values.at(k);
            if (k + 1 < n && values.at(k) != values.at(k + 1)) {
                std::swap(whole[k], whole[k + 1]);
                if (remainder(whole) == 0) {
                    return k;
                }
            }
        }
    }
    return std::nullopt;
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

std::optional<int> archiveKeyFirstWrongGroup(const QString& typed) {
    if (normaliseArchiveKey(typed)) {
        return std::nullopt;
    }
    // The symbols, where each stands in the text, and the runs of symbols between blanks and dashes.
    QList<int> values;
    QList<int> positions;
    QList<qsizetype> runs;
    bool inRun = false;
    for (qsizetype i = 0; i < typed.size(); ++i) {
        const int value = symbolValue(typed.at(i));
        if (value == -1) {
            inRun = false;
            continue;
        }
        if (!inRun) {
            inRun = true;
            runs.append(values.size());
        }
        if (value == -2) {
            // The group of its run, four symbols at a time, that the character stands in.
            const qsizetype first = runs.last() + (values.size() - runs.last()) / kGroup * kGroup;
            return int(first < values.size() ? positions.at(first) : i);
        }
        values.append(value);
        positions.append(int(i));
    }
    const auto startOf = [&](qsizetype symbol) {
        return int(symbol < positions.size() ? positions.at(symbol) : typed.size());
    };
    // Groups written apart: the first one that is not whole.
    if (runs.size() > 1) {
        for (qsizetype r = 0; r < runs.size(); ++r) {
            const qsizetype end = r + 1 < runs.size() ? runs.at(r + 1) : values.size();
            if ((end - runs.at(r)) % kGroup != 0) {
                return startOf(runs.at(r));
            }
        }
    }
    if (const std::optional<qsizetype> at = singleMistake(values)) {
        return startOf(*at / kGroup * kGroup);
    }
    return values.size() < kArchiveKeySymbols ? int(typed.size()) : startOf(0);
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
