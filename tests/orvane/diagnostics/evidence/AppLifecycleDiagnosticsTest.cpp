/*
 * Checks a per-launch record of the app's lifecycle, kept as one private JSON file per launch id
 * in a folder supplied by the folder test fixture. Starting a launch creates the folder and file,
 * and a requested end reason and an end time then update it, each accepted only under ordering
 * rules. Each write prunes old and unreadable launch files. Reading merges the stored records with
 * the running launch's record held in memory, ordered by start time and then by id text. Process
 * identity comes from a callback the fixture counts, and the JSON encoding and decoding are tested
 * on their own.
 */
#include "orvane/diagnostics/evidence/AppLifecycleDiagnostics.h"

#include "orvane/diagnostics/trace/InternetDateTime.h"
#include "tests/orvane/diagnostics/evidence/DiagnosticFolderTestSupport.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using concurrency::WallInstant;

// A fixed wall instant on a whole hour. Expected timestamp strings in these tests are this instant
// plus small offsets.
const WallInstant kLifecycleEpoch = std::chrono::sys_days(std::chrono::year(2026) / 3 / 5) + 11h;

// The number is padded to twelve decimal digits, so 0xA and 0xB become ids ending in ...010 and
// ...011.
platform::Uuid lifecycleLaunch(int number) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", number);
    return *platform::Uuid::parse(text);
}

// A minimal stored record with whole-second time. `extra` goes just before the closing brace, so
// it must start with a comma.
std::string storedRecordText(const platform::Uuid& launch, WallInstant startedAt, std::string extra = {}) {
    return R"({"launchID":")" + launch.lowerString() + R"(","startedAt":")" + formatInternetDateTime(startedAt) + "\"" +
           extra + "}";
}

AppProcessIdentity lifecycleIdentity() {
    return {.processIdentifier = 4242,
            .appVersion = "1.4.2",
            .appBuild = "412-0123456789ab",
            .installationLocation = InstallationLocation::userApplications};
}

class AppLifecycleDiagnosticsTest : public testsupport::DiagnosticFolderFixture {
protected:
    std::filesystem::path directory() const { return root() / "diagnostics" / "lifecycle-v1"; }
    std::filesystem::path fileOf(const platform::Uuid& launch) const {
        return directory() / (launch.lowerString() + ".json");
    }
    // Every read of the process identity goes through this counter, which lets tests check whether
    // the callback ran.
    AppLifecycleDiagnostics make(platform::Uuid launch = lifecycleLaunch(999)) {
        return AppLifecycleDiagnostics(folderAt("diagnostics/lifecycle-v1"), launch, [this] {
            ++metadataReads_;
            return lifecycleIdentity();
        });
    }
    void storeOther(int number, WallInstant startedAt, std::string extra = {}) {
        privateFile(fileOf(lifecycleLaunch(number)), storedRecordText(lifecycleLaunch(number), startedAt, extra));
    }
    nlohmann::json storedJson(const platform::Uuid& launch) const {
        return nlohmann::json::parse(testsupport::readFile(fileOf(launch)));
    }

    int metadataReads_ = 0;
};

// Constructing the object writes nothing. The first start creates the folder chain with mode 0700
// and one file with mode 0600. The identity is read once, and the stored time drops the 250 ms.
TEST_F(AppLifecycleDiagnosticsTest, TheFirstLaunchCreatesAPrivateFolderWithOneRecordOfItsStart) {
    auto lifecycle = make();
    EXPECT_FALSE(present(root() / "diagnostics")) << "creation touches no file";

    lifecycle.recordLaunchStart(kLifecycleEpoch + 250ms);

    EXPECT_EQ(modeOf(root() / "diagnostics"), 0700u);
    EXPECT_EQ(modeOf(directory()), 0700u);
    EXPECT_EQ(namesIn(directory()), std::vector<std::string>{"00000000-0000-4000-8000-000000000999.json"});
    EXPECT_EQ(modeOf(fileOf(lifecycleLaunch(999))), 0600u);
    EXPECT_EQ(storedJson(lifecycleLaunch(999)), nlohmann::json::parse(R"({
        "launchID": "00000000-0000-4000-8000-000000000999", "startedAt": "2026-03-05T11:00:00Z",
        "processID": 4242, "appVersion": "1.4.2", "appBuild": "412-0123456789ab",
        "installationLocation": "user_applications"})"));
    EXPECT_EQ(metadataReads_, 1);
    // The record in memory keeps the fraction of the second that the file loses.
    EXPECT_EQ(lifecycle.record()->startedAt, kLifecycleEpoch + 250ms);
}

// Each way a launch can end, as the shell's exit paths drive the record, and what the stored record then shows.
TEST_F(AppLifecycleDiagnosticsTest, EachWayALaunchEndsLeavesItsReasonAndEnd) {
    using Step = std::function<void(AppLifecycleDiagnostics&)>;
    // Step builders for the case table: one records a requested reason, the other marks the end at
    // an offset from the epoch.
    const auto reason = [](LaunchEndReason r) { return Step([r](auto& l) { l.recordRequestedReason(r); }); };
    const auto end = [](std::chrono::seconds at) { return Step([at](auto& l) { l.markEnded(kLifecycleEpoch + at); }); };
    struct Case {
        const char* way;
        std::vector<Step> steps;
        std::optional<std::string> storedReason;
        std::optional<std::string> storedEnd;
    };
    const std::vector<Case> cases = {
        {"quit entry of the status menu",
         {reason(LaunchEndReason::userQuit), end(30s)},
         "user_quit",
         "2026-03-05T11:00:30Z"},
        {"memory-safety termination",
         {reason(LaunchEndReason::memoryController), end(31s)},
         "memory_controller",
         "2026-03-05T11:00:31Z"},
        {"duplicate copy",
         {reason(LaunchEndReason::duplicateInstance), end(1s)},
         "duplicate_instance",
         "2026-03-05T11:00:01Z"},
        {"bootstrap poll gave up",
         {reason(LaunchEndReason::launchReadinessTimeout), end(5s)},
         "launch_readiness_timeout",
         "2026-03-05T11:00:05Z"},
        {"finish-launching fallback poll gave up",
         {reason(LaunchEndReason::launchReadinessTimeout)},
         "launch_readiness_timeout",
         std::nullopt},
        {"help alert ended in quitting", {end(9s)}, std::nullopt, "2026-03-05T11:00:09Z"},
        {"crash or forced kill", {}, std::nullopt, std::nullopt},
        {"two reasons before the end keep the second",
         {reason(LaunchEndReason::userQuit), reason(LaunchEndReason::memoryController), end(2s)},
         "memory_controller",
         "2026-03-05T11:00:02Z"},
        {"the first end is final",
         {end(3s), end(60s), reason(LaunchEndReason::userQuit)},
         std::nullopt,
         "2026-03-05T11:00:03Z"},
        {"an end before the start is the start", {end(-10s)}, std::nullopt, "2026-03-05T11:00:00Z"},
    };
    // Each case starts from an empty folder. The reason and end given before the start leave no
    // trace: the cases without a reason step expect no stored reason, not `redirect`.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        std::filesystem::remove_all(directory());
        auto lifecycle = make();
        lifecycle.recordRequestedReason(LaunchEndReason::redirect); // before the start: ignored
        lifecycle.markEnded(kLifecycleEpoch);                       // before the start: ignored
        lifecycle.recordLaunchStart(kLifecycleEpoch);
        for (const auto& step : c.steps) {
            step(lifecycle);
        }
        const auto stored = storedJson(lifecycleLaunch(999));
        EXPECT_EQ(stored.contains("requestedReason") ? std::optional(stored["requestedReason"].get<std::string>())
                                                     : std::nullopt,
                  c.storedReason);
        EXPECT_EQ(stored.contains("endedAt") ? std::optional(stored["endedAt"].get<std::string>()) : std::nullopt,
                  c.storedEnd);
        // Whether a record is the current one is known only in memory and is never written.
        EXPECT_FALSE(stored.contains("isCurrent"));
    }
}

// A given identity bypasses the callback, and its invalid fields are dropped one by one. The
// second start, an hour later, is ignored, so the stored start stays at the epoch.
TEST_F(AppLifecycleDiagnosticsTest, AStartIsRecordedOnceAndAGivenIdentityIsUsedAsItIs) {
    auto lifecycle = make();
    AppProcessIdentity given{.processIdentifier = 0,           // left out: not a process identifier
                             .appVersion = "1.4 beta",         // left out: a space
                             .appBuild = std::string(65, '7'), // left out: too long
                             .installationLocation = InstallationLocation::appTranslocation};
    lifecycle.recordLaunchStarted(kLifecycleEpoch, given);
    lifecycle.recordLaunchStarted(kLifecycleEpoch + 1h, std::nullopt);
    EXPECT_EQ(metadataReads_, 0);
    EXPECT_EQ(storedJson(lifecycleLaunch(999)), nlohmann::json::parse(R"({
        "launchID": "00000000-0000-4000-8000-000000000999", "startedAt": "2026-03-05T11:00:00Z",
        "installationLocation": "app_translocation"})"));

    // Process ids outside 1 through 2^31-1 are left out. For example, -1 and 2^31 are dropped
    // while 2,147,483,647 is written.
    for (const std::int64_t pid : {-1LL, 2'147'483'648LL}) {
        AppLifecycleRecord record{.launchID = lifecycleLaunch(1), .startedAt = kLifecycleEpoch, .processID = pid};
        EXPECT_FALSE(lifecycleRecordJson(record).contains("processID")) << pid;
    }
    AppLifecycleRecord largest{
        .launchID = lifecycleLaunch(1), .startedAt = kLifecycleEpoch, .processID = 2'147'483'647};
    EXPECT_EQ(lifecycleRecordJson(largest)["processID"], 2'147'483'647);
}

// Launch i started 41-i hours before the epoch. Keeping the 31 newest others leaves launches 10
// through 40. Adding the running launch and the two files not named as a launch id gives 34 names.
TEST_F(AppLifecycleDiagnosticsTest, AWriteKeepsTheNewest31OtherLaunchesAndRemovesTheRest) {
    for (int i = 1; i <= 40; ++i) {
        storeOther(i, kLifecycleEpoch - std::chrono::hours(41 - i)); // launch 40 is the newest
    }
    privateFile(directory() / "notes.txt", "kept");
    privateFile(directory() / "not-a-uuid.json", "{}");
    auto lifecycle = make();
    lifecycle.recordLaunchStart(kLifecycleEpoch);

    auto names = namesIn(directory());
    EXPECT_EQ(names.size(), 34u);
    for (int i = 1; i <= 40; ++i) {
        EXPECT_EQ(present(fileOf(lifecycleLaunch(i))), i > 9) << i;
    }
    EXPECT_TRUE(present(directory() / "notes.txt"));
    EXPECT_TRUE(present(directory() / "not-a-uuid.json"));
    EXPECT_TRUE(present(fileOf(lifecycleLaunch(999))));
}

// Of these files only 11 and 12 are valid, and 12 sorts first because it started earlier. An
// `isCurrent` stored in a file is read as false. Launch 7's fractional start, launch 4's end
// before its start and the symbolic link all make a file unreadable.
TEST_F(AppLifecycleDiagnosticsTest, UnreadableRecordsAreSkippedAndRemovedAtTheNextWrite) {
    privateDirectory(directory());
    privateFile(fileOf(lifecycleLaunch(1)), storedRecordText(lifecycleLaunch(1), kLifecycleEpoch - 1h) +
                                                std::string(3000, ' ')); // larger than 2048 bytes
    privateFile(fileOf(lifecycleLaunch(2)), storedRecordText(lifecycleLaunch(3), kLifecycleEpoch - 1h)); // other id
    storeOther(4, kLifecycleEpoch - 1h, R"(,"endedAt":"2026-03-05T09:59:59Z")");  // ends before it started
    storeOther(5, kLifecycleEpoch - 1h, R"(,"requestedReason":"user_quit_now")"); // unknown reason
    storeOther(6, kLifecycleEpoch - 1h, R"(,"installationLocation":"desktop")");  // unknown location
    privateFile(fileOf(lifecycleLaunch(7)), R"({"launchID":")" + lifecycleLaunch(7).lowerString() +
                                                R"(","startedAt":"2026-03-05T10:00:00.5Z"})"); // a fraction
    privateFile(fileOf(lifecycleLaunch(8)), "not json");
    privateFile(fileOf(lifecycleLaunch(9)), R"({"startedAt":"2026-03-05T10:00:00Z"})"); // no launchID
    privateFile(directory() / "target.json", storedRecordText(lifecycleLaunch(10), kLifecycleEpoch - 1h));
    ASSERT_EQ(::symlink("target.json", fileOf(lifecycleLaunch(10)).c_str()), 0);  // a link is never followed
    storeOther(11, kLifecycleEpoch - 1h, R"(,"endedAt":"2026-03-05T10:00:00Z")"); // ends as it starts: fine
    storeOther(12, kLifecycleEpoch - 2h,
               R"(,"requestedReason":"redirect","isCurrent":true,"processID":7,"extra":[1,2])"); // read as any other

    auto lifecycle = make();
    auto beforeStart = lifecycle.recentRecords();
    ASSERT_EQ(beforeStart.size(), 2u);
    EXPECT_EQ(beforeStart[0].launchID, lifecycleLaunch(12));
    EXPECT_EQ(beforeStart[0].requestedReason, LaunchEndReason::redirect);
    EXPECT_EQ(beforeStart[0].isCurrent, false);
    EXPECT_EQ(beforeStart[0].processID, 7);
    EXPECT_EQ(beforeStart[1].launchID, lifecycleLaunch(11));
    EXPECT_EQ(beforeStart[1].endedAt, beforeStart[1].startedAt);
    for (const int i : {1, 2, 4, 5, 6, 7, 8, 9, 10}) {
        EXPECT_TRUE(present(fileOf(lifecycleLaunch(i)))) << "reading removes nothing: " << i;
    }

    // The first write removes every unreadable launch file, including the link. It keeps
    // `target.json`, whose name is not a launch id.
    lifecycle.recordLaunchStart(kLifecycleEpoch);
    EXPECT_EQ(namesIn(directory()),
              (std::vector<std::string>{lifecycleLaunch(11).lowerString() + ".json",
                                        lifecycleLaunch(12).lowerString() + ".json",
                                        lifecycleLaunch(999).lowerString() + ".json", "target.json"}));
}

// Without a start and without a folder the list is empty. Once the launch starts, launches 10
// through 40 plus the running launch from memory fill the 32 places, and the running launch's
// older file on disk is ignored.
TEST_F(AppLifecycleDiagnosticsTest, RecentRecordsAreTheNewest32OldestFirstWithTheRunningLaunchFromMemory) {
    auto lifecycle = make();
    auto none = lifecycle.recentRecords();
    EXPECT_TRUE(none.empty()) << "no record before the start, no folder";

    for (int i = 1; i <= 40; ++i) {
        storeOther(i, kLifecycleEpoch - std::chrono::hours(41 - i));
    }
    // Its own stored file (say, written with whole seconds) never stands for the running launch.
    privateFile(fileOf(lifecycleLaunch(999)), storedRecordText(lifecycleLaunch(999), kLifecycleEpoch - 100h));
    EXPECT_EQ(lifecycle.recentRecords().size(), 32u);

    lifecycle.recordLaunchStart(kLifecycleEpoch + 400ms);
    const auto records = lifecycle.recentRecords();
    ASSERT_EQ(records.size(), 32u);
    EXPECT_EQ(records.front().launchID, lifecycleLaunch(10));
    EXPECT_EQ(records[30].launchID, lifecycleLaunch(40));
    EXPECT_EQ(records.back().launchID, lifecycleLaunch(999));
    EXPECT_EQ(records.back().startedAt, kLifecycleEpoch + 400ms);
    EXPECT_EQ(std::count_if(records.begin(), records.end(), [](const auto& r) { return r.isCurrent == true; }), 1);
    EXPECT_TRUE(std::all_of(records.begin(), records.end(), [](const auto& r) { return r.isCurrent.has_value(); }));
}

// All three stored records start at the same time, so ids order them as lower-case text. The ids
// ending in ...010 and ...011 begin with "0" and sort before "a0000000-...". The running launch
// started an hour later and comes last.
TEST_F(AppLifecycleDiagnosticsTest, EqualStartsAreOrderedByTheLaunchIdentifierText) {
    storeOther(0xB, kLifecycleEpoch - 1h);
    privateFile(fileOf(*platform::Uuid::parse("A0000000-0000-4000-8000-000000000000")),
                storedRecordText(*platform::Uuid::parse("a0000000-0000-4000-8000-000000000000"), kLifecycleEpoch - 1h));
    storeOther(0xA, kLifecycleEpoch - 1h);
    auto lifecycle = make();
    lifecycle.recordLaunchStart(kLifecycleEpoch);
    const auto records = lifecycle.recentRecords();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].launchID, lifecycleLaunch(0xA));
    EXPECT_EQ(records[1].launchID, lifecycleLaunch(0xB));
    EXPECT_EQ(records[2].launchID.lowerString(), "a0000000-0000-4000-8000-000000000000");
    EXPECT_TRUE(lifecycleRecordIsNewer(records[2], records[1]));
    // Being newer is strict: a record is never newer than itself.
    EXPECT_FALSE(lifecycleRecordIsNewer(records[1], records[1]));
}

// A plain file sits where the folder belongs, so writes fail. The in-memory record still carries
// the reason, the end and the current flag.
TEST_F(AppLifecycleDiagnosticsTest, AFolderThatCannotBeWrittenLeavesTheRecordInMemory) {
    privateDirectory(root() / "diagnostics");
    privateFile(directory(), "a file where the folder belongs");
    auto lifecycle = make();
    lifecycle.recordLaunchStart(kLifecycleEpoch);
    lifecycle.recordRequestedReason(LaunchEndReason::userQuit);
    lifecycle.markEnded(kLifecycleEpoch + 5s);
    const auto records = lifecycle.recentRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].requestedReason, LaunchEndReason::userQuit);
    EXPECT_EQ(records[0].endedAt, kLifecycleEpoch + 5s);
    EXPECT_EQ(records[0].isCurrent, true);
}

// The upper-case id is lowered. A start of 12:00 at +01:00 equals the epoch. A null `endedAt`
// reads as absent. The refused cases cover a missing start, a braced id, a space in place of "T",
// mistyped members and a top-level array.
TEST(AppLifecycleRecord, DecodesEitherCaseAndRefusesMistypedMembers) {
    const auto decode = [](const char* text) { return lifecycleRecordFromJson(nlohmann::json::parse(text)); };
    const auto upper =
        decode(R"({"launchID":"A0000000-0000-4000-8000-00000000000F","startedAt":"2026-03-05T12:00:00+01:00",
                                 "endedAt":null,"processID":12})");
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->launchID.lowerString(), "a0000000-0000-4000-8000-00000000000f");
    EXPECT_EQ(upper->startedAt, kLifecycleEpoch);
    EXPECT_FALSE(upper->endedAt);
    const char* refused[] = {
        R"({"launchID":"a0000000-0000-4000-8000-00000000000f"})",
        R"({"launchID":"{a0000000-0000-4000-8000-00000000000f}","startedAt":"2026-03-05T11:00:00Z"})",
        R"({"launchID":"a0000000-0000-4000-8000-00000000000f","startedAt":"2026-03-05 11:00:00"})",
        R"({"launchID":"a0000000-0000-4000-8000-00000000000f","startedAt":"2026-03-05T11:00:00Z","processID":"12"})",
        R"({"launchID":"a0000000-0000-4000-8000-00000000000f","startedAt":"2026-03-05T11:00:00Z","isCurrent":1})",
        R"({"launchID":"a0000000-0000-4000-8000-00000000000f","startedAt":"2026-03-05T11:00:00Z","appBuild":7})",
        R"([1])",
    };
    for (const char* text : refused) {
        EXPECT_FALSE(decode(text)) << text;
    }
}

} // namespace
} // namespace orvane

namespace orvane {
namespace {

// With a bundle identifier set on the process, the folder resolves to the boundary's private root
// joined with the relative path, and the start writes its file there.
TEST_F(AppLifecycleDiagnosticsTest, UnderThePrivateRootTheFolderIsLookedUpAtUse) {
    process_.setBundleIdentifier("com.varnel.dictation");
    const auto folder = DiagnosticFileFolder::underPrivateRoot(boundary_, "diagnostics/lifecycle-v1");
    AppLifecycleDiagnostics lifecycle(folder, lifecycleLaunch(5), [] { return AppProcessIdentity{}; });
    lifecycle.recordLaunchStart(kLifecycleEpoch);
    const auto expected = boundary_.privateRoot() / "diagnostics" / "lifecycle-v1";
    EXPECT_EQ(folder.directory(), expected);
    EXPECT_TRUE(present(expected / (lifecycleLaunch(5).lowerString() + ".json")));
}

} // namespace
} // namespace orvane
