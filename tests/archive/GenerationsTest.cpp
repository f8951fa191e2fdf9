// Restore points: the names of generations and which of them a retention rule keeps.
#include <gtest/gtest.h>

#include <QFile>
#include <array>

#include "Doubles.h"
#include "archive/Generations.h"

namespace ma::test {
namespace {

TEST(Retention, RulesAsTheSettingWritesThem) {
    struct Case {
        const char* text;
        std::optional<std::array<int, 3>> periods;  // days, weeks, months; nothing: no rule
        bool single;
    };
    const Case cases[] = {
        {"7D,4T,12M", std::array<int, 3>{7, 4, 12}, false},
        {" 3d , 2t ", std::array<int, 3>{3, 2, 0}, false},
        {"30D", std::array<int, 3>{30, 0, 0}, false},
        {"1", std::array<int, 3>{0, 0, 0}, true},
        {"", std::nullopt, false},
        {"7X", std::nullopt, false},
        {"7D,,4T", std::nullopt, false},
        {"tedensko", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<Retention> r = Retention::parse(c.text);
        ASSERT_EQ(r.has_value(), c.periods.has_value());
        if (r) {
            EXPECT_EQ((std::array<int, 3>{r->days, r->weeks, r->months}), *c.periods);
            EXPECT_EQ(r->single, c.single);
        }
    }
    const Retention fallback = Retention::ofSetting("tedensko");
    EXPECT_EQ((std::array<int, 3>{fallback.days, fallback.weeks, fallback.months}),
              (std::array<int, 3>{7, 4, 12}));
}

TEST(Generations, NamesAreSortableAndReadBack) {
    const QDateTime made(QDate(2026, 12, 12), QTime(19, 30, 45));
    EXPECT_EQ(generationName("arhiv", made), "arhiv-2026-12-12-1930.rar");
    EXPECT_EQ(generationName("arhiv", made, 2), "arhiv-2026-12-12-1930-2.rar");
    EXPECT_EQ(generationTime("arhiv", "arhiv-2026-12-12-1930.rar"),
              QDateTime(QDate(2026, 12, 12), QTime(19, 30)));
    EXPECT_EQ(generationTime("arhiv", "ARHIV-2026-12-12-1930-2.RAR"),
              QDateTime(QDate(2026, 12, 12), QTime(19, 30)));
    for (const char* other : {"arhiv.rar", "arhiv-2026-13-01-1930.rar", "arhiv-2026-12-12-2460.rar",
                              "arhivRIP-2026-12-12-1930.rar", "xarhiv-2026-12-12-1930.rar",
                              "arhiv-2026-12-12.rar", ".arhiv-2026-12-12-1930.rar.Ab12Cd"}) {
        EXPECT_FALSE(generationTime("arhiv", other).has_value()) << other;
    }
    EXPECT_TRUE(isArchiveOf("arhiv", "ARHIV.RAR"));
    EXPECT_FALSE(isArchiveOf("arhiv", "arhivRIP.rar"));
}

QList<Generation> nightly(const QList<QDate>& dates) {
    QList<Generation> archives;
    for (const QDate& d : dates) {
        archives.append({generationName("arhiv", QDateTime(d, QTime(19, 30))), QDateTime(d, QTime(19, 30))});
    }
    return archives;
}

// A year and more of monthly archives, then ten nightly ones: 7D,4T,12M keeps the seven newest days, the
// newest of each of the four newest weeks that have one (10 Dec, 6 Dec, 15 Nov, 15 Oct) and of each of the
// twelve newest months (December 2026 back to January 2026).
TEST(Generations, SevenDaysFourWeeksTwelveMonths) {
    QList<QDate> dates;
    for (QDate d(2025, 10, 15); d <= QDate(2026, 11, 15); d = d.addMonths(1)) {
        dates.append(d);
    }
    for (int day = 1; day <= 10; ++day) {
        dates.append(QDate(2026, 12, day));
    }
    QList<Generation> archives = nightly(dates);
    std::reverse(archives.begin(), archives.end());  // any order

    EXPECT_EQ(
        generationsToRemove(archives, *Retention::parse("7D,4T,12M")),
        QStringList({"arhiv-2025-10-15-1930.rar", "arhiv-2025-11-15-1930.rar", "arhiv-2025-12-15-1930.rar",
                     "arhiv-2026-12-01-1930.rar", "arhiv-2026-12-02-1930.rar", "arhiv-2026-12-03-1930.rar"}));
}

// Never fewer than three, whatever the rule; a single archive makes no generations and removes none.
TEST(Generations, NeverFewerThanThree) {
    const QDate day(2026, 12, 12);
    QList<Generation> sameDay;
    for (int i = 0; i < 5; ++i) {
        const QDateTime t(day, QTime(8 + i, 0));
        sameDay.append({generationName("arhiv", t), t});
    }
    EXPECT_EQ(generationsToRemove(sameDay, *Retention::parse("1D")),
              QStringList({"arhiv-2026-12-12-0800.rar", "arhiv-2026-12-12-0900.rar"}));
    EXPECT_EQ(generationsToRemove(sameDay.mid(0, 3), *Retention::parse("1D")), QStringList());
    EXPECT_EQ(generationsToRemove(sameDay, *Retention::parse("1")), QStringList());
}

// A folder's archives, newest first: arhiv.rar by its own time, the generations by the time in their names,
// nothing else.
TEST(Generations, ListedFromAFolderNewestFirst) {
    QTemporaryDir dir;
    for (const char* name : {"arhiv-2026-12-10-1930.rar", "arhiv-2026-12-11-1930.rar", "arhivRIP.rar",
                             "arhiv-zapiski.txt", "arhiv-2026-12-09-1930.rar"}) {
        writeFile(dir.path() + '/' + name, name);
    }
    writeFile(dir.path() + "/arhiv.rar", "newest");
    QFile current(dir.path() + "/arhiv.rar");
    ASSERT_TRUE(current.open(QIODevice::ReadWrite));
    ASSERT_TRUE(current.setFileTime(QDateTime(QDate(2026, 12, 12), QTime(19, 31)),
                                    QFileDevice::FileModificationTime));
    current.close();
    SystemFileSystem fs;
    QStringList names;
    for (const Generation& g : listGenerations(fs, dir.path(), "arhiv")) {
        names << g.name;
    }
    EXPECT_EQ(names, QStringList({"arhiv.rar", "arhiv-2026-12-11-1930.rar", "arhiv-2026-12-10-1930.rar",
                                  "arhiv-2026-12-09-1930.rar"}));
}

}  // namespace
}  // namespace ma::test
