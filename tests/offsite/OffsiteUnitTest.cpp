// The parts of the off-site copy that need no store: how requests are written for Signature V4, how the
// store's XML is read, what the settings of [Oblak] mean, and the checksums the store shows.
#include <gtest/gtest.h>

#include "Doubles.h"
#include "offsite/ArchiveUpload.h"
#include "offsite/Checksums.h"
#include "offsite/OffsiteRetention.h"
#include "offsite/OffsiteSettings.h"
#include "offsite/S3Request.h"
#include "offsite/S3Xml.h"

namespace ma::test {
namespace {

// Signature V4 signs the path and the query exactly as written, so they are written canonically: unreserved
// characters as they are, everything else %XY in capitals (UTF-8 bytes), names sorted, "name=" for no value.
TEST(OffsiteRequest, PathsAndQueriesAreWrittenCanonically) {
    EXPECT_EQ(uriEncode("ordinacija/arhiv-2026-12-12-1930.rar", true),
              "ordinacija/arhiv-2026-12-12-1930.rar");
    EXPECT_EQ(uriEncode("a b+c/Č~_.", true), "a%20b%2Bc/%C4%8C~_.");
    EXPECT_EQ(uriEncode("a/b", false), "a%2Fb");
    EXPECT_EQ(canonicalQuery({{"uploads", ""}}), "uploads=");
    EXPECT_EQ(canonicalQuery({{"uploads", ""}, {"prefix", "ordinacija/"}}), "prefix=ordinacija%2F&uploads=");
    EXPECT_EQ(canonicalQuery({{"uploadId", "2~a.B/c=="}, {"partNumber", "12"}}),
              "partNumber=12&uploadId=2~a.B%2Fc%3D%3D");
    EXPECT_EQ(canonicalQuery({{"version-id-marker", "x"}, {"versions", ""}, {"key-marker", "k"}}),
              "key-marker=k&version-id-marker=x&versions=");
    EXPECT_EQ(canonicalQuery({}), "");
}

TEST(OffsiteXml, TheStoresAnswersAreRead) {
    const QByteArray deleted =
        R"(<?xml version="1.0" encoding="UTF-8"?><DeleteResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">)"
        R"(<Error><Key>p/a.rar</Key><VersionId>v1</VersionId><Code>AccessDenied</Code><Message>forbidden by )"
        R"(object lock</Message></Error><Deleted><Key>p/b &amp; c.rar</Key><VersionId>v2</VersionId></Deleted>)"
        R"(</DeleteResult>)";
    const std::optional<XmlAnswer> d = readXmlAnswer(deleted, {"Deleted", "Error"});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->root, "DeleteResult");
    ASSERT_EQ(d->records.size(), 2);
    EXPECT_EQ(d->records[0].name, "Error");
    EXPECT_EQ(d->records[0].fields.value("Code"), "AccessDenied");
    EXPECT_EQ(d->records[1].name, "Deleted");
    EXPECT_EQ(d->records[1].fields.value("Key"), "p/b & c.rar");

    const QByteArray versions =
        "<ListVersionsResult><Name>b</Name><IsTruncated>true</IsTruncated><NextKeyMarker>p/z</NextKeyMarker>"
        "<Version><Key>p/a</Key><VersionId>1</VersionId><IsLatest>true</IsLatest><Size>42</Size>"
        "<Owner><ID>praksa</ID></Owner></Version>"
        "<DeleteMarker><Key>p/b</Key><VersionId>2</VersionId><IsLatest>true</IsLatest></DeleteMarker>"
        "<CommonPrefixes><Prefix>p/x/</Prefix></CommonPrefixes></ListVersionsResult>";
    const std::optional<XmlAnswer> v = readXmlAnswer(versions, {"Version", "DeleteMarker"});
    ASSERT_TRUE(v);
    EXPECT_EQ(v->fields.value("IsTruncated"), "true");
    EXPECT_EQ(v->fields.value("NextKeyMarker"), "p/z");
    ASSERT_EQ(v->records.size(), 2);
    EXPECT_EQ(v->records[0].fields.value("Size"), "42");
    EXPECT_FALSE(v->records[0].fields.contains("Owner"));
    EXPECT_EQ(v->records[1].name, "DeleteMarker");

    const std::optional<StoreError> e =
        readStoreError("<Error><Code>SignatureDoesNotMatch</Code><Message>m</Message></Error>");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, "SignatureDoesNotMatch");
    EXPECT_FALSE(readStoreError("<CompleteMultipartUploadResult/>"));
    EXPECT_FALSE(readXmlAnswer("<DeleteResult><Deleted>", {"Deleted"}));
    EXPECT_FALSE(readXmlAnswer("", {}));
}

TEST(OffsiteXml, TheRequestsBodiesAreWellFormedAndEscaped) {
    const QByteArray del = deleteObjectsXml({{"p/a<b>.rar", "v1"}, {"p/c.rar", ""}});
    const std::optional<XmlAnswer> d = readXmlAnswer(del, {"Object"});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->root, "Delete");
    ASSERT_EQ(d->records.size(), 2);
    EXPECT_EQ(d->records[0].fields.value("Key"), "p/a<b>.rar");
    EXPECT_EQ(d->records[0].fields.value("VersionId"), "v1");
    EXPECT_FALSE(d->records[1].fields.contains("VersionId"));
    const std::optional<XmlAnswer> c =
        readXmlAnswer(completeMultipartXml({{1, "\"e1\""}, {2, "\"e2\""}}), {"Part"});
    ASSERT_TRUE(c);
    ASSERT_EQ(c->records.size(), 2);
    EXPECT_EQ(c->records[1].fields.value("PartNumber"), "2");
    EXPECT_EQ(c->records[1].fields.value("ETag"), "\"e2\"");
}

// [Oblak] as a support company fills it in: what each setting means by default, and the settings that are
// refused with a reason before anything is sent.
TEST(OffsiteSettingsTest, DefaultsAndRefusals) {
    MemorySettings s;
    EXPECT_FALSE(OffsiteSettings::read(s, "PC"));  // no Naslov: no off-site copy
    s.values = {{"Oblak/Naslov", "https://s3.example.si/"},
                {"Oblak/Vedro", "ambulanta-kranj"},
                {"Oblak/DostopniKljuc", "AK"},
                {"Oblak/Skrivnost", "tajno"}};
    const std::optional<OffsiteSettings> o = OffsiteSettings::read(s, "Sprejem PC/1");
    ASSERT_TRUE(o);
    EXPECT_EQ(o->endpoint, "https://s3.example.si");
    EXPECT_EQ(o->region, "us-east-1");
    EXPECT_EQ(o->prefix, "Sprejem-PC/1");
    EXPECT_EQ(o->lockDays, 30);
    EXPECT_FALSE(o->rip);
    EXPECT_EQ(o->retention.days, 7);
    EXPECT_EQ(o->retention.weeks, 4);
    EXPECT_EQ(o->retention.months, 12);
    EXPECT_EQ(o->keyOf("arhiv-2026-12-12-1930.rar"), "Sprejem-PC/1/arhiv-2026-12-12-1930.rar");
    EXPECT_FALSE(o->problem());

    struct Case {
        const char* key;
        const char* value;
        const char* problem;  // nullptr: usable
    };
    const Case cases[] = {
        {"Oblak/Naslov", "http://s3.example.si", "ni šifriran"},
        {"Oblak/Naslov", "http://127.0.0.1:7480", nullptr},
        {"Oblak/Naslov", "http://[::1]:7480", nullptr},
        {"Oblak/Naslov", "http://localhost:7480", nullptr},
        {"Oblak/Naslov", "ftp://s3.example.si", "ni oblike"},
        {"Oblak/Naslov", "https://s3.example.si/pot?x=1", "ni oblike"},
        {"Oblak/Naslov", "https://uporabnik:geslo@s3.example.si", "ni oblike"},
        {"Oblak/Vedro", "", "ime vedra"},
        {"Oblak/Vedro", "Velike_Crke", "ime vedra"},
        {"Oblak/Regija", "eu central 1", "regija"},
        {"Oblak/Skrivnost", "", "skrivnost shrambe manjka"},
        {"Oblak/DostopniKljuc", "", "skrivnost shrambe manjka"},
        {"Oblak/ZaklepDni", "trideset", "ZaklepDni"},
        {"Oblak/ZaklepDni", "0", nullptr},
        {"Oblak/Mapa", " ordinacija / sprejem ", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        MemorySettings changed = s;
        changed.values.insert(c.key, c.value);
        const std::optional<QString> problem = OffsiteSettings::read(changed, "PC")->problem();
        if (c.problem == nullptr) {
            EXPECT_FALSE(problem) << problem->toStdString();
        } else {
            ASSERT_TRUE(problem);
            EXPECT_TRUE(problem->contains(QString::fromUtf8(c.problem))) << problem->toStdString();
        }
    }
    s.values.insert("Oblak/Mapa", "../..");
    EXPECT_EQ(OffsiteSettings::read(s, "PC")->prefix, "PC");
    EXPECT_TRUE(OffsiteSettings::read(s, "")->problem()->contains("Mapa je prazna"));
    s.values.insert("Oblak/Mapa", " ordinacija / sprejem ");
    s.values.insert("Oblak/RIP", "1");
    s.values.insert("Oblak/Hrani", "1");
    EXPECT_EQ(OffsiteSettings::read(s, "PC")->prefix, "ordinacija/sprejem");
    EXPECT_TRUE(OffsiteSettings::read(s, "PC")->rip);
    // A single archive on a target: in the store, the three newest (the fewest retention ever leaves).
    const Retention rule = offsiteRule(OffsiteSettings::read(s, "PC")->retention);
    EXPECT_FALSE(rule.single);
    EXPECT_EQ(rule.days + rule.weeks + rule.months, 0);
}

// The ETag a store shows: the MD5 of the bytes, or of the parts' MD5s with the number of parts.
TEST(OffsiteChecksums, EtagsAndPartSizes) {
    EXPECT_EQ(hexOf(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(expectedEtag({md5("hello\n")}, false), "b1946ac92492d2347c6235b4d2611184");
    EXPECT_EQ(expectedEtag({md5("a"), md5("b")}, true), hexOf(md5(md5("a") + md5("b"))) + "-2");
    Digest piecewise(Digest::Kind::Sha256);
    piecewise.add("hel");
    piecewise.add("lo\n");
    EXPECT_EQ(piecewise.finish(), sha256("hello\n"));
    EXPECT_EQ(partSizeFor(40 << 20), kPartSize);
    EXPECT_EQ(partSizeFor(kPartSize * 10000), kPartSize);
    EXPECT_EQ(partSizeFor(kPartSize * 10000 + 1), 2 * kPartSize);
}

}  // namespace
}  // namespace ma::test
