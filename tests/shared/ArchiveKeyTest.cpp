// The archive key's text, the reading of typed keys and the mistakes the check group catches.
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QRegularExpression>
#include <cstdint>
#include <stdexcept>

#include "Doubles.h"
#include "platform/Real.h"
#include "shared/ArchiveKey.h"

namespace ma::test {
namespace {

const QString kAlphabet = QStringLiteral("0123456789ABCDEFGHJKMNPQRSTVWXYZ");

// The 15 bytes whose key begins with the given 24 symbols.
QByteArray bytesOf(const QString& symbols) {
    QByteArray bytes;
    std::uint32_t bits = 0;
    int held = 0;
    for (const QChar c : symbols) {
        bits = (bits << 5) | std::uint32_t(kAlphabet.indexOf(c));
        held += 5;
        if (held >= 8) {
            held -= 8;
            bytes.append(char((bits >> held) & 0xFF));
        }
    }
    return bytes;
}

// A key whose symbols hold 0 and 1, so that O, I and L can stand in for them.
const QString kKey = formatArchiveKey(bytesOf(QStringLiteral("01ABCDEFGHJKMNPQRSTVWXYZ")));

QByteArray randomKeyBytes(QRandomGenerator& random) {
    QByteArray bytes(kArchiveKeyBytes, '\0');
    for (char& b : bytes) {
        b = char(random.bounded(256));
    }
    return bytes;
}

TEST(ArchiveKey, TextIsSixGroupsAndACheckGroupOfCrockfordCapitals) {
    const QRegularExpression form(QStringLiteral("^([0-9A-HJKMNP-TV-Z]{4}-){6}[0-9A-HJKMNP-TV-Z]{4}$"));
    EXPECT_TRUE(form.match(kKey).hasMatch()) << kKey.toStdString();
    EXPECT_TRUE(kKey.startsWith(QStringLiteral("01AB-CDEF-GHJK-MNPQ-RSTV-WXYZ-")));
    EXPECT_EQ(archiveKeyCheckGroup(kKey), kKey.right(4));

    // The bits are written highest first: the extremes and one bit at each end.
    EXPECT_EQ(formatArchiveKey(QByteArray(15, '\0')).left(29),
              QStringLiteral("0000-0000-0000-0000-0000-0000"));
    EXPECT_EQ(formatArchiveKey(QByteArray(15, '\xFF')).left(29),
              QStringLiteral("ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ"));
    QByteArray high(15, '\0');
    high[0] = char(0x80);
    EXPECT_EQ(formatArchiveKey(high).left(4), QStringLiteral("G000"));
    QByteArray low(15, '\0');
    low[14] = 1;
    EXPECT_EQ(formatArchiveKey(low).mid(25, 4), QStringLiteral("0001"));

    for (const QByteArray& bytes : {QByteArray(15, '\0'), QByteArray(15, '\xFF'), high, low}) {
        const QString key = formatArchiveKey(bytes);
        EXPECT_TRUE(form.match(key).hasMatch()) << key.toStdString();
        EXPECT_EQ(normaliseArchiveKey(key), key);
    }
    EXPECT_THROW(formatArchiveKey(QByteArray(14, 'a')), std::invalid_argument);
    EXPECT_THROW(formatArchiveKey(QByteArray(16, 'a')), std::invalid_argument);
}

// How typed keys are read.
TEST(ArchiveKey, KeyEntryNormalisationTable) {
    QString noDashes = kKey;
    noDashes.remove(QLatin1Char('-'));
    QString mistyped = kKey;
    mistyped[7] = mistyped[7] == QLatin1Char('F') ? QLatin1Char('G') : QLatin1Char('F');
    QString withU = kKey;
    withU[2] = QLatin1Char('U');

    struct Case {
        const char* what;
        QString typed;
        bool accepted;
    };
    const QList<Case> cases = {
        {"canonical", kKey, true},
        {"lower case", kKey.toLower(), true},
        {"mixed case", kKey.left(10).toLower() + kKey.mid(10), true},
        {"without dashes", noDashes, true},
        {"blanks instead of dashes", QString(kKey).replace(QLatin1Char('-'), QLatin1Char(' ')), true},
        {"blanks and dashes, blanks around",
         QStringLiteral("  ") + QString(kKey).replace(5, 0, QStringLiteral(" ")) + QStringLiteral(" \t"),
         true},
        {"groups on lines, as copied from the sheet",
         QString(kKey).replace(QLatin1Char('-'), QLatin1Char('\n')), true},
        {"en dashes", QString(kKey).replace(QLatin1Char('-'), QChar(0x2013)), true},
        {"dashes at odd places",
         noDashes.left(3) + QStringLiteral("--") + noDashes.mid(3, 11) + QStringLiteral("-") +
             noDashes.mid(14),
         true},
        {"O for 0", QString(kKey).replace(0, 1, QStringLiteral("O")), true},
        {"o for 0", QString(kKey).replace(0, 1, QStringLiteral("o")), true},
        {"I for 1", QString(kKey).replace(1, 1, QStringLiteral("I")), true},
        {"i for 1", QString(kKey).replace(1, 1, QStringLiteral("i")), true},
        {"L for 1", QString(kKey).replace(1, 1, QStringLiteral("L")), true},
        {"l for 1", QString(kKey).replace(1, 1, QStringLiteral("l")), true},
        {"U is no symbol", withU, false},
        {"a character out of the alphabet", QString(kKey).replace(2, 1, QStringLiteral("*")), false},
        {"a Slovene letter", QString(kKey).replace(2, 1, QStringLiteral("Č")), false},
        {"a dot between groups", QString(kKey).replace(4, 1, QStringLiteral(".")), false},
        {"one symbol missing", kKey.chopped(1), false},
        {"one symbol more", kKey + QStringLiteral("0"), false},
        {"the key without its check group", kKey.left(29), false},
        {"one character mistyped", mistyped, false},
        {"empty", QString(), false},
        {"blanks only", QStringLiteral(" - - "), false},
    };
    for (const Case& c : cases) {
        const std::optional<QString> read = normaliseArchiveKey(c.typed);
        if (c.accepted) {
            EXPECT_EQ(read, std::optional<QString>(kKey)) << c.what;
        } else {
            EXPECT_EQ(read, std::nullopt) << c.what;
        }
    }
}

// The code is linear: a mistake adds the same amount to the number whatever the key, so going through every
// amount a single mistyped character or a swap of two neighbours can add, at every place of the 28, covers
// every key. The prime must divide none of them.
TEST(ArchiveKey, NoSingleMistakeOrNeighbourSwapOfAnyKeyKeepsTheCheck) {
    constexpr std::uint64_t prime = 1048573;
    std::uint64_t power = 1;  // 32^k mod prime
    for (int k = 0; k < kArchiveKeySymbols; ++k) {
        for (int e = 1; e < 32; ++e) {
            EXPECT_NE((std::uint64_t(e) * power) % prime, 0u) << "a mistyped symbol at " << k;
            if (k + 1 < kArchiveKeySymbols) {
                EXPECT_NE((std::uint64_t(e) * 31 % prime * power) % prime, 0u) << "a swap at " << k;
            }
        }
        power = power * 32 % prime;
    }
}

// The same on the text, for keys of random bytes and the extremes: every one of the 28 symbols replaced by
// each of the 31 others, and every pair of different neighbours swapped, dashes kept where they are.
TEST(ArchiveKey, EveryMistypedSymbolAndEverySwapOfNeighboursIsCaught) {
    QRandomGenerator random(20240615);
    QList<QByteArray> keys = {QByteArray(15, '\0'), QByteArray(15, '\xFF'),
                              bytesOf(QStringLiteral("01ABCDEFGHJKMNPQRSTVWXYZ"))};
    for (int i = 0; i < 300; ++i) {
        keys.append(randomKeyBytes(random));
    }
    int tried = 0;
    for (const QByteArray& bytes : keys) {
        const QString key = formatArchiveKey(bytes);
        ASSERT_EQ(normaliseArchiveKey(key), key);
        QList<int> places;  // where the 28 symbols stand in the text
        for (int i = 0; i < key.size(); ++i) {
            if (key.at(i) != QLatin1Char('-')) {
                places.append(i);
            }
        }
        ASSERT_EQ(places.size(), kArchiveKeySymbols);
        for (int p = 0; p < places.size(); ++p) {
            for (const QChar other : kAlphabet) {
                if (other == key.at(places[p])) {
                    continue;
                }
                QString typed = key;
                typed[places[p]] = other;
                ASSERT_EQ(normaliseArchiveKey(typed), std::nullopt) << typed.toStdString();
                ++tried;
            }
            if (p + 1 < places.size() && key.at(places[p]) != key.at(places[p + 1])) {
                QString typed = key;
                std::swap(typed[places[p]], typed[places[p + 1]]);
                ASSERT_EQ(normaliseArchiveKey(typed), std::nullopt) << typed.toStdString();
                ++tried;
            }
        }
    }
    EXPECT_GT(tried, 303 * 28 * 31);
}

// Where the cursor goes in a refused key: the start of the first group that is wrong.
TEST(ArchiveKey, FirstWrongGroupOfATypedKeyTable) {
    QString noDashes = kKey;
    noDashes.remove(QLatin1Char('-'));
    const auto replaced = [](QString text, int at, const QString& with) { return text.replace(at, 1, with); };
    // The symbol after the one at a place: a mistake of one, which only its own group explains.
    const auto nextSymbol = [](const QString& key, int at) {
        return QString(kAlphabet.at((kAlphabet.indexOf(key.at(at)) + 1) % 32));
    };
    QString swapped = noDashes;
    std::swap(swapped[17], swapped[18]);
    struct Case {
        const char* what;
        QString typed;
        std::optional<int> cursor;
    };
    const QList<Case> cases = {
        {"a key", kKey, std::nullopt},
        {"a key in lower case without dashes", noDashes.toLower(), std::nullopt},
        {"U in the first group", replaced(kKey, 2, QStringLiteral("U")), 0},
        {"U in the third group", replaced(kKey, 12, QStringLiteral("U")), 10},
        {"a star for the first dash", replaced(kKey, 4, QStringLiteral("*")), 4},
        {"a Slovene letter in the sixth group, no dashes", replaced(noDashes, 22, QStringLiteral("Č")), 20},
        {"the second group one short", QString(kKey).remove(6, 1), 5},
        {"the check group one short", kKey.chopped(1), 30},
        {"the check group missing", kKey.left(29), 29},
        {"a mistyped symbol in the second group", replaced(kKey, 7, nextSymbol(kKey, 7)), 5},
        {"a mistyped symbol in the check group, lower case",
         replaced(kKey, 33, nextSymbol(kKey, 33)).toLower(), 30},
        {"a symbol missing, no dashes", QString(noDashes).remove(9, 1), 8},
        {"a symbol more, no dashes", QString(noDashes).insert(13, QLatin1Char('0')), 12},
        {"neighbours swapped, no dashes", swapped, 16},
        {"empty", QString(), 0},
        {"blanks only", QStringLiteral(" - "), 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(archiveKeyFirstWrongGroup(c.typed), c.cursor) << c.what << ": " << c.typed.toStdString();
    }
}

// Every mistyped symbol and every swap of neighbours puts the cursor at the start of its group, never after
// it. Only a mistake by a multiple of three may put it a group or more before: 32^4 leaves 3 after division
// by the prime, so such a mistake reads like one a third as large, at the same place a group earlier.
TEST(ArchiveKey, FirstWrongGroupIsNeverAfterTheMistake) {
    QRandomGenerator random(20260112);
    for (int i = 0; i < 20; ++i) {
        const QString key = formatArchiveKey(randomKeyBytes(random));
        for (int at = 0; at < key.size(); ++at) {
            if (key.at(at) == QLatin1Char('-')) {
                continue;
            }
            const int group = at / 5 * 5;
            struct Mistake {
                QString typed;
                int size;  // how far the symbol's value moved
            };
            QList<Mistake> mistakes;
            for (const QChar other : kAlphabet) {
                if (other != key.at(at)) {
                    mistakes.append({QString(key).replace(at, 1, other),
                                     int(kAlphabet.indexOf(other) - kAlphabet.indexOf(key.at(at)))});
                }
            }
            if (at + 1 < key.size() && key.at(at + 1) != QLatin1Char('-') && key.at(at) != key.at(at + 1)) {
                QString typed = key;
                std::swap(typed[at], typed[at + 1]);
                mistakes.append(
                    {typed, int(kAlphabet.indexOf(key.at(at + 1)) - kAlphabet.indexOf(key.at(at)))});
            }
            for (const Mistake& m : mistakes) {
                const std::optional<int> cursor = archiveKeyFirstWrongGroup(m.typed);
                ASSERT_TRUE(cursor.has_value()) << m.typed.toStdString();
                EXPECT_EQ(*cursor % 5, 0) << m.typed.toStdString();
                if (m.size % 3 != 0) {
                    EXPECT_EQ(*cursor, group) << m.typed.toStdString();
                } else {
                    EXPECT_LE(*cursor, group) << m.typed.toStdString();
                }
            }
        }
    }
}

TEST(ArchiveKey, CheckGroupTypedBackIsReadLikeAKey) {
    const QString check = archiveKeyCheckGroup(kKey);
    EXPECT_TRUE(checkGroupMatches(kKey, check));
    EXPECT_TRUE(checkGroupMatches(kKey, QStringLiteral(" ") + check.toLower() + QStringLiteral(" ")));
    EXPECT_TRUE(checkGroupMatches(kKey, QString(check).replace(QLatin1Char('0'), QLatin1Char('O'))));
    QString wrong = check;
    wrong[3] = wrong[3] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    EXPECT_FALSE(checkGroupMatches(kKey, wrong));
    EXPECT_FALSE(checkGroupMatches(kKey, check.left(3)));
    EXPECT_FALSE(checkGroupMatches(kKey, check + QStringLiteral("0")));
    EXPECT_FALSE(checkGroupMatches(kKey, kKey.left(4)));
    EXPECT_FALSE(checkGroupMatches(kKey, QString()));
}

TEST(ArchiveKey, NewKeysComeFromTheSystemsRandomSource) {
    const QByteArray a = systemRandomBytes(64);
    const QByteArray b = systemRandomBytes(64);
    EXPECT_EQ(a.size(), 64);
    EXPECT_NE(a, b);
    EXPECT_EQ(systemRandomBytes(0).size(), 0);

    const QString first = newArchiveKey();
    const QString second = newArchiveKey();
    EXPECT_EQ(normaliseArchiveKey(first), first);
    EXPECT_EQ(normaliseArchiveKey(second), second);
    EXPECT_NE(first, second);
}

}  // namespace
}  // namespace ma::test
