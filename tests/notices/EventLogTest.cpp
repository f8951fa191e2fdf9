// Each unattended run writes one entry to the system's event log, its ID fixed by its ending (1000 and the
// exit status), recorded through a double of the event log (Wine only stubs the real one); the real one
// takes the call.
#include <gtest/gtest.h>

#include "Night.h"
#include "notices/Outcome.h"
#include "platform/Real.h"

namespace ma::test {
namespace {

class RecordingEventLog : public EventLog {
  public:
    struct Entry {
        EventKind kind;
        int id;
        QString text;
    };
    bool report(EventKind kind, int eventId, const QString& text) override {
        entries.append({kind, eventId, text});
        return true;
    }
    QList<Entry> entries;
};

TEST(NightEventLog, EachRunWritesOneEntryWithTheIdOfItsEnding) {
    RecordingEventLog events;
    Night night;
    night.hooks.eventLog = &events;

    EXPECT_EQ(night.run(), kExitArchived) << night.output.toStdString();
    night.inst.drives.find(night.stick)->ready = false;
    EXPECT_EQ(night.run(), kExitDriveNotReady);

    ASSERT_EQ(events.entries.size(), 2);
    EXPECT_EQ(events.entries[0].kind, EventKind::Information);
    EXPECT_EQ(events.entries[0].id, 1000);
    EXPECT_TRUE(events.entries[0].text.startsWith("Nočno arhiviranje 12. 12. 2026 ob 10.30 je uspelo."));
    EXPECT_EQ(events.entries[1].kind, EventKind::Error);
    EXPECT_EQ(events.entries[1].id, 1002);
    EXPECT_TRUE(events.entries[1].text.contains("ni pripravljen! Vstavite zunanji medij"));
    EXPECT_TRUE(events.entries[1].text.contains("Izhodni status: 2"));
}

TEST(NightEventLog, IdsAreFixedByTheExitStatus) {
    for (const auto& [status, id] : {std::pair{0, 1000}, {2, 1002}, {3, 1003}, {7, 1007}, {11, 1011}}) {
        EXPECT_EQ(eventIdFor(status), id);
    }
}

TEST(SystemEventLog, TakesAnEntry) {
    SystemEventLog system;
    EXPECT_TRUE(system.report(EventKind::Information, eventIdFor(0), QStringLiteral("Preizkus: čšž")));
}

}  // namespace
}  // namespace ma::test
