/*
 * These tests run a DiagnosticRuntimeEvidence on a simulated desktop under virtual time. They
 * check what it writes to each launch's JSON file in a private folder and what its snapshot
 * returns. The fixture builds the evidence from the virtual main executor, a serial queue, the
 * simulated workspace, application, accessibility and keyboard, and a folder under a temporary
 * directory. Helpers read stored observations back, plant launch files with chosen modification
 * times, and drive a snapshot coroutine to completion. The tests advance virtual time to fire the
 * 2 s probe ticks, post sleep, wake and activation events, and compare the recorded kinds and
 * durations.
 */
#include "orvane/diagnostics/evidence/DiagnosticRuntimeEvidence.h"

#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "platform/sim/SimDesktop.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Kind = DiagnosticObservation::Kind;

// The launch used as "this launch" in most tests; its upper-case text names its file and appears
// as launchID in the JSON.
const platform::Uuid kEvidenceLaunch = *platform::Uuid::parse("6F9619FF-8B86-4011-B42D-00C04FC96401");

// Gives distinct launch IDs that differ only in the last group, where the number is zero-padded to
// 12 digits: 2 gives a last group of 000000000002.
platform::Uuid evidenceLaunch(int number) {
    // 40 bytes hold the 36-character UUID text plus its terminator.
    char text[40];
    std::snprintf(text, sizeof text, "0000000A-0000-4000-8000-%012d", number);
    return *platform::Uuid::parse(text);
}

class DiagnosticRuntimeEvidenceTest : public ::testing::Test {
protected:
    // Members initialize in declaration order, so temporary_ and time_ exist before desktop_ uses
    // them, and desktop_ exists before boundary_ takes its file system, process and crypto
    // services.
    DiagnosticRuntimeEvidenceTest()
        : desktop_(time_, {.fileSystemRoot = temporary_.path()}),
          boundary_(desktop_.fileSystem(), desktop_.process(), desktop_.crypto()),
          directory_(temporary_.path() / "diagnostics" / "evidence-v1") {
        // The evidence is made but not started; the first test relies on this to show that
        // creation writes no file.
        evidence_ = makeEvidence(time_.main());
    }

    // Uses the simulated keyboard; the overload below lets a test pass a wrapping keyboard
    // instead.
    std::shared_ptr<DiagnosticRuntimeEvidence> makeEvidence(concurrency::MainExecutor& main) {
        return makeEvidence(main, desktop_.keyboard());
    }
    std::shared_ptr<DiagnosticRuntimeEvidence> makeEvidence(concurrency::MainExecutor& main,
                                                            const platform::KeyboardEvents& keyboard) {
        // Each call makes a new serial queue on time_, so the queue's ticks follow the fixture's
        // clock even when `main` belongs to a separate VirtualTime, as in the stall test.
        return DiagnosticRuntimeEvidence::make(
            {.main = main,
             .queue = time_.makeSerialQueue(std::string(DiagnosticRuntimeEvidence::kQueueLabel)),
             .workspace = desktop_.workspace(),
             .application = desktop_.application(),
             .accessibility = desktop_.accessibility(),
             .keyboard = keyboard,
             .folder = DiagnosticFileFolder(boundary_, temporary_.path(), directory_),
             .defaultCrashDirectory = temporary_.path() / "Library" / "Logs" / "DiagnosticReports"});
    }

    // Launch files are named by the launch's upper-case UUID plus ".json", directly in the
    // evidence folder.
    std::filesystem::path launchFile(const platform::Uuid& launch) const {
        return directory_ / (launch.upperString() + ".json");
    }
    std::vector<DiagnosticObservation> stored(const platform::Uuid& launch) const {
        // value() throws when the file does not parse into observations, which fails the calling
        // test.
        return observationsFromJson(nlohmann::json::parse(testsupport::readFile(launchFile(launch)))).value();
    }
    static std::vector<Kind> kindsOf(const std::vector<DiagnosticObservation>& observations) {
        std::vector<Kind> kinds;
        for (const auto& observation : observations) {
            kinds.push_back(observation.kind);
        }
        return kinds;
    }
    // Spawns the snapshot coroutine on the main executor and runs virtual time until idle, so both
    // main and queue work finish; value() throws if the coroutine never set the result.
    DiagnosticSupplement takeSnapshot(std::optional<std::filesystem::path> crashDirectory = std::nullopt) {
        std::optional<DiagnosticSupplement> result;
        auto handle =
            concurrency::spawn(time_.main(),
                               [](DiagnosticRuntimeEvidence& evidence, concurrency::WallInstant now,
                                  std::optional<std::filesystem::path> crashes,
                                  std::optional<DiagnosticSupplement>& out) -> concurrency::Task<void> {
                                   // The coroutine takes its inputs as parameters rather than by
                                   // capture, and writes its result through a reference to the
                                   // caller's local; that local outlives the coroutine because
                                   // runUntilIdle runs before the return.
                                   out = co_await evidence.snapshot(now, "com.varnel.dictation", std::move(crashes));
                               }(*evidence_, time_.wallNow(), std::move(crashDirectory), result));
        time_.runUntilIdle();
        return result.value();
    }
    // Plants a launch file directly, with folder mode 0700 and file mode 0600 (the modes the first
    // test expects of what the evidence writes) and a chosen modification time for the pruning and
    // age rules.
    void storeLaunch(const platform::Uuid& launch, const std::vector<DiagnosticObservation>& observations,
                     concurrency::WallInstant modifiedAt) const {
        std::filesystem::create_directories(directory_);
        ::chmod(directory_.c_str(), 0700);
        storeText(launchFile(launch), observationsJson(observations).dump(), modifiedAt);
    }
    static void storeText(const std::filesystem::path& file, const std::string& text,
                          concurrency::WallInstant modifiedAt) {
        testsupport::writeFile(file, text);
        ::chmod(file.c_str(), 0600);
        // Truncates to whole seconds; both the access and modification times are set to that value
        // with a zero nanosecond part.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(modifiedAt.time_since_epoch());
        const timespec times[2] = {{seconds.count(), 0}, {seconds.count(), 0}};
        ::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    // Builds an observation `ago` before the virtual wall clock, floored to whole seconds; a
    // negative `ago` puts it in the future.
    DiagnosticObservation observation(const platform::Uuid& launch, Kind kind, concurrency::Duration ago,
                                      std::optional<std::int64_t> durationMS = std::nullopt) const {
        return {.kind = kind,
                .at = std::chrono::floor<std::chrono::seconds>(time_.wallNow() - ago),
                .launchID = launch,
                .durationMS = durationMS};
    }

    // Declaration order here is construction order, and the constructor's initializers depend on
    // it.
    testsupport::TemporaryDirectory temporary_;
    concurrency::VirtualTime time_;
    platform::sim::SimDesktop desktop_;
    PrivateFileBoundary boundary_;
    std::filesystem::path directory_;
    // Replaced by tests that need another keyboard or reset early; every test but the stall test
    // uses it.
    std::shared_ptr<DiagnosticRuntimeEvidence> evidence_;
};

// Only the first start of an instance counts: the second call, with another launch, must neither
// write a file nor change the first one's.
TEST_F(DiagnosticRuntimeEvidenceTest, TheFirstStartWritesTheLaunchFileWithItsStartAndASecondChangesNothing) {
    // Runs any work creation may have queued before checking that nothing was written.
    time_.runUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(directory_)) << "creation touches no file";

    evidence_->start(kEvidenceLaunch);
    evidence_->start(evidenceLaunch(2));
    time_.runUntilIdle();

    const auto observations = stored(kEvidenceLaunch);
    ASSERT_EQ(observations.size(), 1u);
    EXPECT_EQ(observations[0].kind, Kind::started);
    EXPECT_EQ(observations[0].launchID, kEvidenceLaunch);
    EXPECT_FALSE(observations[0].durationMS);
    // The folder must be owner-only (0700) and the file owner read and write (0600).
    EXPECT_EQ(std::filesystem::status(directory_).permissions(), std::filesystem::perms::owner_all);
    EXPECT_EQ(std::filesystem::status(launchFile(kEvidenceLaunch)).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_FALSE(std::filesystem::exists(launchFile(evidenceLaunch(2))));
    const auto text = testsupport::readFile(launchFile(kEvidenceLaunch));
    EXPECT_NE(text.find(R"("launchID":"6F9619FF-8B86-4011-B42D-00C04FC96401")"), std::string::npos) << text;
}

// Probes are answered on the main thread on a 2 s tick; the first answer records both permission
// states and later answers record only changes.
TEST_F(DiagnosticRuntimeEvidenceTest, TheFirstProbeAnswerRecordsTrustAndSecureInputAndLaterOnlyChanges) {
    evidence_->start(kEvidenceLaunch);
    // 1.9 s after the start no tick has fired yet, so only the start is stored.
    time_.advance(1900ms);
    EXPECT_EQ(kindsOf(stored(kEvidenceLaunch)), std::vector<Kind>{Kind::started});
    time_.advance(100ms); // the first tick, 2 s after the start: the probe goes to the main thread and back
    EXPECT_EQ(kindsOf(stored(kEvidenceLaunch)),
              (std::vector<Kind>{Kind::started, Kind::accessibilityGranted, Kind::secureInputOff}));

    time_.advance(10s);
    // Five more answers with the same states add nothing.
    EXPECT_EQ(stored(kEvidenceLaunch).size(), 3u) << "nothing changed, nothing recorded";

    desktop_.keyboard().setSecureEventInput(true);
    desktop_.permissions().setAccessibilityTrusted(false);
    time_.advance(2s); // the seventh answer: both are read at every answer
    EXPECT_EQ(kindsOf(stored(kEvidenceLaunch)),
              (std::vector<Kind>{Kind::started, Kind::accessibilityGranted, Kind::secureInputOff,
                                 Kind::accessibilityRevoked, Kind::secureInputOn}));
}

// A keyboard whose pipelined secure-input reading answers one reading late, as the X11 port's does: each reading
// gives the state the previous one asked about; the first gives the state now.
class OneReadingLateKeyboard final : public platform::KeyboardEvents {
public:
    explicit OneReadingLateKeyboard(const platform::KeyboardEvents& keyboard) : keyboard_(keyboard) {}
    [[nodiscard]] platform::KeyPostResult post(const platform::KeyEvent&) override {
        return std::unexpected(platform::KeyPostFailure::unavailable);
    }
    std::optional<concurrency::Subscription> addGlobalMonitor(std::uint64_t, GlobalHandler) override {
        return std::nullopt;
    }
    std::optional<concurrency::Subscription> addLocalMonitor(std::uint64_t, LocalHandler) override {
        return std::nullopt;
    }
    bool isSecureEventInputEnabled() const override { return keyboard_.isSecureEventInputEnabled(); }
    // Returns the state read at the previous call and keeps the current one for the next. With
    // secure input on, then off: the first call answers on, the second still answers on, and the
    // third answers off.
    bool pipelinedSecureEventInputState() const override {
        const bool asked = keyboard_.isSecureEventInputEnabled();
        const bool answered = askedBefore_.value_or(asked);
        askedBefore_ = asked;
        return answered;
    }
    std::uint64_t currentModifierFlags() const override { return 0; }

private:
    const platform::KeyboardEvents& keyboard_;
    // Mutable because the overridden reading is const; it is empty until the first reading.
    mutable std::optional<bool> askedBefore_;
};

// The recorded secure-input state follows the pipelined reading, so a change shows up one probe
// answer after it happened.
TEST_F(DiagnosticRuntimeEvidenceTest, SecureInputIsRecordedAsThePipelinedReadingGivesItOneAnswerLate) {
    OneReadingLateKeyboard keyboard(desktop_.keyboard());
    // The wrapper holds a reference to the simulated keyboard and the evidence holds one to the
    // wrapper, so the evidence is reset before the wrapper leaves scope.
    evidence_ = makeEvidence(time_.main(), keyboard);
    desktop_.keyboard().setSecureEventInput(true);
    evidence_->start(kEvidenceLaunch);
    time_.advance(2s);
    EXPECT_EQ(kindsOf(stored(kEvidenceLaunch)),
              (std::vector<Kind>{Kind::started, Kind::accessibilityGranted, Kind::secureInputOn}))
        << "the first answer reads the state now";

    desktop_.keyboard().setSecureEventInput(false);
    time_.advance(2s);
    // The answer at 4 s still reports on, the state the 2 s answer read.
    EXPECT_EQ(stored(kEvidenceLaunch).size(), 3u) << "this answer carries what the previous one asked";
    time_.advance(2s);
    EXPECT_EQ(kindsOf(stored(kEvidenceLaunch)), (std::vector<Kind>{Kind::started, Kind::accessibilityGranted,
                                                                   Kind::secureInputOn, Kind::secureInputOff}));
    evidence_.reset(); // before the keyboard it reads
}

// The workspace's sleep and wake and the application's activation changes become observations in
// the order they arrive. Ticks while asleep send no probe, so no permission findings appear then.
TEST_F(DiagnosticRuntimeEvidenceTest, SleepWakeAndActivationAreRecordedAndNoProbeGoesOutWhileAsleep) {
    evidence_->start(kEvidenceLaunch);
    time_.advance(2s);
    desktop_.workspace().postNotification({.event = platform::WorkspaceEvent::willSleep, .application = {}});
    time_.runUntilIdle();
    // sleepMachine marks the machine asleep for the coming ticks.
    time_.sleepMachine(1h);
    time_.advance(10s); // five ticks while the machine is marked asleep
    desktop_.workspace().postNotification({.event = platform::WorkspaceEvent::didWake, .application = {}});
    desktop_.application().activeChanged(true);
    desktop_.application().activeChanged(false);
    time_.runUntilIdle();

    EXPECT_EQ(kindsOf(stored(kEvidenceLaunch)),
              (std::vector<Kind>{Kind::started, Kind::accessibilityGranted, Kind::secureInputOff, Kind::sleep,
                                 Kind::wake, Kind::active, Kind::inactive}));
    time_.advance(2s);
    // The first tick after the wake probes again and finds the permissions unchanged.
    EXPECT_EQ(stored(kEvidenceLaunch).size(), 7u) << "probes answer again after the wake, with nothing new";
}

// The main thread stands still while the queue goes on: its loop is a second virtual time that only the test drives,
// one probe answer at a time, while the queue's clocks say how late the answer is.
TEST_F(DiagnosticRuntimeEvidenceTest, AProbeTheMainThreadLeavesWaitingIsReportedFromTheQueueAndMeasuredAtItsAnswer) {
    // `until` advances the queue's clock to a time after the start; `sleep` and `wake` post
    // workspace events; `answer` lets the stalled main thread run its waiting probe.
    enum class Step { until, sleep, wake, answer };
    struct Recorded {
        Kind kind;
        std::optional<std::int64_t> durationMS;
        bool operator==(const Recorded&) const = default;
    };
    const struct {
        const char* name;
        std::vector<std::pair<Step, int>> steps; // `until` takes milliseconds after the start
        std::vector<Recorded> expected;
    } cases[] = {
        {"a 7 s wait: unresponsive at the third tick after its due time, recovered at the answer",
         {{Step::until, 7'900}, {Step::until, 9'000}, {Step::answer, 0}},
         {{Kind::started, {}},
          {Kind::mainUnresponsive, 6'000},
          {Kind::mainRecovered, 7'000},
          {Kind::accessibilityGranted, {}},
          {Kind::secureInputOff, {}}}},
        {"answered 5.5 s late: recovered only, and the next probe is watched again",
         {{Step::until, 7'500}, {Step::answer, 0}, {Step::until, 13'900}},
         {{Kind::started, {}},
          {Kind::mainRecovered, 5'500},
          {Kind::accessibilityGranted, {}},
          {Kind::secureInputOff, {}}}},
        {"answered 2 s late: only the permissions",
         {{Step::until, 4'000}, {Step::answer, 0}},
         {{Kind::started, {}}, {Kind::accessibilityGranted, {}}, {Kind::secureInputOff, {}}}},
        {"a sleep and a wake while it waits: nothing about that probe",
         {{Step::until, 3'000}, {Step::sleep, 0}, {Step::wake, 0}, {Step::until, 20'000}, {Step::answer, 0}},
         {{Kind::started, {}},
          {Kind::sleep, {}},
          {Kind::wake, {}},
          {Kind::accessibilityGranted, {}},
          {Kind::secureInputOff, {}}}},
        {"asleep when it fell due: the first probe after the wake is the one watched",
         {{Step::until, 1'000},
          {Step::sleep, 0},
          {Step::until, 3'000},
          {Step::wake, 0},
          {Step::until, 11'000},
          {Step::answer, 0}},
         {{Kind::started, {}},
          {Kind::sleep, {}},
          {Kind::wake, {}},
          {Kind::mainUnresponsive, 6'000},
          {Kind::mainRecovered, 7'000},
          {Kind::accessibilityGranted, {}},
          {Kind::secureInputOff, {}}}},
    };
    for (const auto& c : cases) {
        // A separate virtual time the test never advances except at `answer`, so work the evidence
        // posts to main waits there while the queue runs on time_.
        concurrency::VirtualTime stalled;
        const auto launch = evidenceLaunch(40);
        auto evidence = makeEvidence(stalled.main());
        // Taken from time_, the queue's clock, since the `until` steps are measured from it.
        const auto startedAt = time_.now();
        evidence->start(launch);
        for (const auto& [step, milliseconds] : c.steps) {
            switch (step) {
            case Step::until:
                time_.advanceTo(startedAt + std::chrono::milliseconds(milliseconds));
                break;
            case Step::sleep:
            case Step::wake:
                desktop_.workspace().postNotification({.event = step == Step::sleep
                                                                    ? platform::WorkspaceEvent::willSleep
                                                                    : platform::WorkspaceEvent::didWake,
                                                       .application = {}});
                time_.runUntilIdle();
                break;
            case Step::answer: // the main thread is free again and runs its overdue tick
                // Runs only up to main's first pending deadline, which is the probe; runUntilIdle
                // then lets the queue handle the answer.
                stalled.advanceTo(stalled.nextDeadline().value());
                time_.runUntilIdle();
                break;
            }
        }
        std::vector<Recorded> recorded;
        for (const auto& observation : stored(launch)) {
            recorded.push_back({observation.kind, observation.durationMS});
        }
        EXPECT_EQ(recorded, c.expected) << c.name;
        // Stops the evidence and removes its file so the next case, which reuses the same launch,
        // starts from an empty file.
        evidence->stop();
        std::filesystem::remove(launchFile(launch));
    }
}

// What the evidence writes through goes right after its stop, while its queue may still hold it: neither a probe on
// its way nor a system event may record anything after the stop.
TEST_F(DiagnosticRuntimeEvidenceTest, AfterTheStopNothingIsRecordedNotEvenByAProbeOnItsWay) {
    // The first tick's answer writes the start and both permission states; `before` holds that
    // text.
    evidence_->start(kEvidenceLaunch);
    time_.advance(2s);
    const auto before = testsupport::readFile(launchFile(kEvidenceLaunch));
    desktop_.keyboard().setSecureEventInput(true);
    desktop_.permissions().setAccessibilityTrusted(false);
    // Runs at the next tick, after the tick has sent its probe to the main thread and before the probe is answered.
    static_cast<void>(time_.main().postAfter(2s, [this] { evidence_->stop(); }));
    time_.advance(2s);
    desktop_.workspace().postNotification({.event = platform::WorkspaceEvent::didWake, .application = {}});
    desktop_.application().activeChanged(true);
    time_.advance(10s);

    // Neither the probe on its way with the changed states, nor the later wake or activation, may
    // change the file.
    EXPECT_EQ(testsupport::readFile(launchFile(kEvidenceLaunch)), before);
    // No timers or tasks remain, so the stop also ended the repeating probe tick.
    EXPECT_EQ(time_.pendingCount(), 0u) << "the probe timer ended";
}

// A snapshot merges three sources. It takes other launches' files, dropping unusable observations.
// It takes this launch from memory rather than its older file once memory holds anything. It takes
// the crash folder scan, whose result is a status string.
TEST_F(DiagnosticRuntimeEvidenceTest, ASnapshotMergesStoredLaunchesWithThisLaunchFromMemoryAndTheCrashScan) {
    const auto old = evidenceLaunch(1);
    // Of the old launch's seven observations only two survive: the start and the 6 s unresponsive.
    // A recovered under 5,000 ms is dropped, as is one without a duration, a wake carrying a
    // duration, one 7 days and 1 s old, and one an hour in the future.
    storeLaunch(old,
                {observation(old, Kind::started, 3h), observation(old, Kind::mainUnresponsive, 2h, 6'000),
                 observation(old, Kind::mainRecovered, 2h, 4'999), // too short: dropped
                 observation(old, Kind::mainRecovered, 2h - 1s),   // no duration: dropped
                 observation(old, Kind::wake, 90min, 12),          // a duration it cannot have: dropped
                 observation(old, Kind::sleep, 604'801s),          // older than 7 days: dropped
                 observation(old, Kind::active, -1h)},             // in the future: dropped
                time_.wallNow() - 1h);
    // This launch's file from an earlier write: memory speaks for it once it has observations.
    storeLaunch(kEvidenceLaunch, {observation(kEvidenceLaunch, Kind::sleep, 5h)}, time_.wallNow() - 1h);

    evidence_->start(kEvidenceLaunch);
    time_.advance(2s);
    const auto supplement = takeSnapshot();

    // Stored launches come first, then this launch; this launch's stored sleep from 5 h ago is
    // absent because memory replaces the file.
    EXPECT_EQ(kindsOf(supplement.observations), (std::vector<Kind>{Kind::started, Kind::mainUnresponsive, Kind::started,
                                                                   Kind::accessibilityGranted, Kind::secureInputOff}));
    EXPECT_EQ(supplement.observations[1].durationMS, 6'000);
    EXPECT_EQ(supplement.observations[2].launchID, kEvidenceLaunch);
    EXPECT_FALSE(supplement.observationLimited);
    EXPECT_TRUE(supplement.crashes.empty());
    EXPECT_EQ(supplement.crashScan, "unavailable") << "the default crash folder does not exist";

    // An existing but empty crash folder gives "none_found", whereas a missing default folder gave
    // "unavailable".
    std::filesystem::create_directories(temporary_.path() / "reports");
    EXPECT_EQ(takeSnapshot(temporary_.path() / "reports").crashScan, "none_found");
}

// Any stray folder entry, unreadable file, unknown kind, or launch at or over 1,024 observations
// marks the snapshot limited. Over 1,024 the launch is left out entirely; at exactly 1,024 it is
// still used.
TEST_F(DiagnosticRuntimeEvidenceTest, UnusableLaunchFilesAndFullLaunchesMarkTheSnapshotLimited) {
    const auto clean = evidenceLaunch(1);
    storeLaunch(clean, {observation(clean, Kind::started, 1h)}, time_.wallNow() - 1h);
    // Only the single stored launch with its one observation is in the folder, and memory is empty
    // before the start.
    EXPECT_FALSE(takeSnapshot().observationLimited) << "before the start only the stored launches count";

    const struct {
        const char* name;
        std::function<void()> place;
        std::size_t expectedObservations;
    } cases[] = {
        {"a stray entry not named by a UUID", [&] { storeText(directory_ / ".DS_Store", "x", time_.wallNow()); }, 1},
        {"a file that is not an array of observations",
         [&] { storeText(launchFile(evidenceLaunch(2)), R"({"kind":"started"})", time_.wallNow()); }, 1},
        {"an observation of an unknown kind",
         [&] {
             storeText(launchFile(evidenceLaunch(2)),
                       R"([{"kind":"crashed","at":"2026-01-01T00:00:00Z","launchID":")" +
                           evidenceLaunch(2).upperString() + "\"}]",
                       time_.wallNow());
         },
         1},
        {"a launch holding exactly 1,024 observations is used",
         [&] {
             storeLaunch(evidenceLaunch(2),
                         std::vector<DiagnosticObservation>(1'024, observation(evidenceLaunch(2), Kind::active, 1min)),
                         time_.wallNow());
         },
         1'025},
        {"a launch holding 1,025 is ignored",
         [&] {
             storeLaunch(evidenceLaunch(2),
                         std::vector<DiagnosticObservation>(1'025, observation(evidenceLaunch(2), Kind::active, 1min)),
                         time_.wallNow());
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the clean launch alone; removing a missing file is harmless.
        std::filesystem::remove(directory_ / ".DS_Store");
        std::filesystem::remove(launchFile(evidenceLaunch(2)));
        c.place();
        const auto supplement = takeSnapshot();
        EXPECT_TRUE(supplement.observationLimited);
        EXPECT_EQ(supplement.observations.size(), c.expectedObservations);
    }
}

// When writing this launch the evidence keeps only the 31 most recently modified other launch
// files, and removes any modified more than 7 days ago; entries not named by a launch UUID are
// left alone.
TEST_F(DiagnosticRuntimeEvidenceTest, WritesKeepThe31NewestOtherLaunchesOfTheLastSevenDays) {
    const auto now = time_.wallNow();
    for (int i = 1; i <= 32; ++i) {
        // Launch i is modified 40 − i hours ago, so launch 1 (39 h) is the oldest and launch 32 (8
        // h) the newest.
        storeLaunch(evidenceLaunch(i), {observation(evidenceLaunch(i), Kind::started, 1h)},
                    now - std::chrono::hours(40 - i)); // launch 1 is the oldest by modification time
    }
    storeText(directory_ / "notes", "never pruned", now - 100 * 24h);
    // With 33 entries in the folder the snapshot cannot rule out files it did not read.
    EXPECT_TRUE(takeSnapshot().observationLimited) << "a folder of 32 or more entries may hold more than is read";

    evidence_->start(kEvidenceLaunch); // the 33rd launch within 7 days
    time_.runUntilIdle();
    // 32 other launches plus this one exceed the 31 kept, so the oldest, launch 1, goes.
    EXPECT_FALSE(std::filesystem::exists(launchFile(evidenceLaunch(1))));
    for (int i = 2; i <= 32; ++i) {
        EXPECT_TRUE(std::filesystem::exists(launchFile(evidenceLaunch(i)))) << i;
    }
    EXPECT_TRUE(std::filesystem::exists(directory_ / "notes"));

    // A file last modified more than 7 days ago goes at the next write whatever its place.
    storeLaunch(evidenceLaunch(3), {observation(evidenceLaunch(3), Kind::started, 1h)}, now - 604'801s);
    // Any recorded event is a write, and each write applies the pruning again.
    desktop_.application().activeChanged(true);
    time_.runUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(launchFile(evidenceLaunch(3))));
    // Launch 4 is now the oldest remaining but still within the 31 and the 7 days, so it stays.
    EXPECT_TRUE(std::filesystem::exists(launchFile(evidenceLaunch(4))));
}

} // namespace
} // namespace orvane
