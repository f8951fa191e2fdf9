// The restore codes: their fixed form, the acceptance test, and the setting that holds them.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

#include "RestoreWorld.h"
#include "restore/RestoreCodes.h"

namespace ma::test {
namespace {

TEST(RestoreCodes, BuiltInListHasTheFixedForm) {
    const QString codes = builtInRestoreCodes();
    ASSERT_EQ(codes.size(), 7083);
    EXPECT_TRUE(hasRestoreCodeForm(codes));
    const QStringList entries = codes.split(',');
    ASSERT_EQ(entries.size(), 1012);
    QSet<QString> distinct;
    for (int k = 0; k < 1012; ++k) {
        EXPECT_EQ(codes.mid(7 * k, 6), entries[k]);
        EXPECT_TRUE(QRegularExpression("^[0-9]{6}$").match(entries[k]).hasMatch()) << k;
        distinct.insert(entries[k]);
    }
    EXPECT_EQ(distinct.size(), 1012);
    EXPECT_FALSE(codes.endsWith(','));
}

TEST(RestoreCodes, EveryEntryIsAcceptedAloneOrAmongOtherCharacters) {
    const QString codes = builtInRestoreCodes();
    for (int k = 0; k < kRestoreCodeCount; ++k) {
        const QString entry = codes.mid(7 * k, 6);
        ASSERT_TRUE(acceptsRestoreCode(codes, entry)) << k;
        ASSERT_TRUE(acceptsRestoreCode(codes, "x" + entry + "Y9")) << k;
    }
}

TEST(RestoreCodes, OtherTextsAreRefused) {
    const QString codes = builtInRestoreCodes();
    const QString first = codes.left(6);
    for (const QString& text :
         {QString(), QStringLiteral("EXIT"), RestoreWorld::wrongCode(), first.left(5), first.mid(1),
          codes.mid(4, 6) /* across a comma */, QStringLiteral("abcdef")}) {
        EXPECT_FALSE(acceptsRestoreCode(codes, text)) << text.toStdString();
    }
}

TEST(RestoreCodes, TheSettingHoldsTheCodesAndDefaultsToTheBuiltInList) {
    MemorySettings settings;
    EXPECT_EQ(restoreCodes(settings), builtInRestoreCodes());

    // A list of the fixed form in the setting replaces the built-in one.
    QStringList own;
    for (int k = 0; k < kRestoreCodeCount; ++k) {
        own.append(QStringLiteral("%1").arg(k * 7 + 3, 6, 10, QLatin1Char('0')));
    }
    settings.set("Arhiv", "Kode", own.join(','));
    EXPECT_EQ(restoreCodes(settings), own.join(','));
    EXPECT_TRUE(acceptsRestoreCode(restoreCodes(settings), "000003"));
    EXPECT_FALSE(acceptsRestoreCode(restoreCodes(settings), builtInRestoreCodes().left(6)));

    // A damaged value is not used: an empty or short list would otherwise let any text through.
    QString oneComma = own.join(',');
    oneComma[20] = ';';
    for (const QString& damaged :
         {QString(), QStringLiteral("123456"), own.mid(0, 1011).join(','), own.join(',') + ",", oneComma}) {
        settings.set("Arhiv", "Kode", damaged);
        EXPECT_EQ(restoreCodes(settings), builtInRestoreCodes()) << damaged.left(20).toStdString();
    }
}

}  // namespace
}  // namespace ma::test
