/*
 * Tests TechnicalReportGathering, which collects trace events, lifecycle records, runtime evidence
 * and client details, adds the caller's probes, probe coverage, hotkey timeline and generation
 * time, and passes all of it to a builder once. The fixture wires a simulated desktop, a trace
 * recorder, lifecycle diagnostics and runtime evidence under virtual time in one temporary
 * directory. `prepare` spawns a coroutine on the main executor, drives virtual time until idle and
 * returns what the coroutine produced. Separate tests cover technicalReportClient redaction and
 * operatingSystemVersionFromKernelRelease.
 */
#include "orvane/diagnostics/report/TechnicalReportGathering.h"

#include "concurrency/SerialQueue.h"
#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"
#include "orvane/diagnostics/evidence/AppLifecycleDiagnostics.h"
#include "orvane/diagnostics/evidence/DiagnosticRuntimeEvidence.h"
#include "orvane/diagnostics/report/TechnicalReportClient.h"
#include "orvane/diagnostics/trace/DictationSessionTraceRecorder.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "platform/sim/SimDesktop.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// One launch id is shared by lifecycle, recorder and evidence; the recorder receives its uppercase
// string.
const platform::Uuid kGatheringLaunch = *platform::Uuid::parse("ABCDEF01-2345-4678-89AB-CDEF01234567");

class TechnicalReportGatheringTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so temporary_ and time_ exist before desktop_
    // uses them, and boundary_ exists before lifecycle_ does.
    TechnicalReportGatheringTest()
        : desktop_(time_, {.fileSystemRoot = temporary_.path()}),
          boundary_(desktop_.fileSystem(), desktop_.process(), desktop_.crypto()),
          lifecycle_(DiagnosticFileFolder(boundary_, temporary_.path(), temporary_.path() / "diagnostics/lifecycle-v1"),
                     kGatheringLaunch, [] {
                         AppProcessIdentity identity;
                         identity.processIdentifier = 4242;
                         return identity;
                     }) {
        // The Diagnostics folder exists with owner-only permissions before the recorder is built
        // with it as diagnosticsDirectory.
        std::filesystem::create_directories(temporary_.path() / "Diagnostics");
        ::chmod((temporary_.path() / "Diagnostics").c_str(), 0700);
        // These values feed the client that the first test expects: version 1.4.2, build 412, and
        // 6.1.0 taken from the kernel release.
        desktop_.process().setInfoValue("CFBundleShortVersionString", platform::PropertyValue("1.4.2"));
        desktop_.process().setInfoValue("CFBundleVersion", platform::PropertyValue("412"));
        desktop_.process().setKernelRelease("6.1.0-18-amd64");
        // The queue is kept so the builder can check that it runs on it.
        ioQueue_ = time_.makeSerialQueue(std::string(DictationSessionTraceRecorder::kIoQueueLabel));
        recorder_ = DictationSessionTraceRecorder::make({.main = time_.main(),
                                                         .ioQueue = ioQueue_,
                                                         .files = boundary_,
                                                         .crypto = desktop_.crypto(),
                                                         .root = temporary_.path(),
                                                         .diagnosticsDirectory = temporary_.path() / "Diagnostics",
                                                         .launchID = kGatheringLaunch.upperString(),
                                                         .bundleIdentifier = "com.varnel.dictation",
                                                         .logger = platform::Logger(desktop_.log(), "s", "state")});
        // defaultCrashDirectory points at a folder that is never created; the first test expects
        // crashScan to be "unavailable".
        evidence_ = DiagnosticRuntimeEvidence::make(
            {.main = time_.main(),
             .queue = time_.makeSerialQueue(std::string(DiagnosticRuntimeEvidence::kQueueLabel)),
             .workspace = desktop_.workspace(),
             .application = desktop_.application(),
             .accessibility = desktop_.accessibility(),
             .keyboard = desktop_.keyboard(),
             .folder =
                 DiagnosticFileFolder(boundary_, temporary_.path(), temporary_.path() / "diagnostics/evidence-v1"),
             .defaultCrashDirectory = temporary_.path() / "no-crash-folder"});
    }

    // Each call makes a fresh gathering around the given builder, which may be empty.
    TechnicalReportGathering gathering(TechnicalReportBuilder builder) {
        return TechnicalReportGathering({.main = time_.main(),
                                         .process = desktop_.process(),
                                         .traceRecorder = recorder_,
                                         .lifecycle = lifecycle_,
                                         .evidence = evidence_,
                                         .builder = std::move(builder)});
    }

    std::optional<PreparedDictationTechnicalReport> prepare(TechnicalReportGathering& gathering,
                                                            concurrency::WallInstant generatedAt) {
        // The outer optional tells "the coroutine never finished" apart from "it finished with no
        // report". value() throws if the task did not complete.
        std::optional<std::optional<PreparedDictationTechnicalReport>> result;
        const DictationTechnicalProbe probe{.requestID = "6f9619ff-8b86-4011-b42d-00c04fc964ff",
                                            .occurredAt = "2026-03-05T10:00:00Z",
                                            .routeClass = "cloud_run",
                                            .outcome = "pass",
                                            .latencyMs = 120,
                                            .httpStatus = 200};
        // Inputs are passed as coroutine parameters, not lambda captures. Parameters are kept in
        // the coroutine frame, while the lambda temporary is destroyed once this statement ends.
        // The references point at the fixture and locals, which outlive runUntilIdle.
        auto handle = concurrency::spawn(
            time_.main(),
            [](TechnicalReportGathering& gathering, const DictationTechnicalProbe probe,
               concurrency::WallInstant generatedAt, concurrency::MainExecutor& main,
               std::optional<std::optional<PreparedDictationTechnicalReport>>& out) -> concurrency::Task<void> {
                OrdinaryHotkeyDiagnosticTimeline timeline;
                // Checked as 3 in the builder's inputs.
                timeline.upstreamDroppedCount = 3;
                std::vector<DictationTechnicalProbe> probes(1, probe);
                auto prepared = co_await gathering.prepareTechnicalDiagnosticReport(
                    std::move(probes), "current_selector_only", std::move(timeline), generatedAt);
                EXPECT_TRUE(main.isCurrent()) << "the caller resumes on the main thread";
                out = std::move(prepared);
            }(gathering, probe, generatedAt, time_.main(), result));
        // Runs the main executor and queues until nothing is pending, so the coroutine has
        // finished before `result` is read.
        time_.runUntilIdle();
        return result.value();
    }

    testsupport::TemporaryDirectory temporary_;
    concurrency::VirtualTime time_;
    platform::sim::SimDesktop desktop_;
    PrivateFileBoundary boundary_;
    AppLifecycleDiagnostics lifecycle_;
    std::shared_ptr<concurrency::SerialQueue> ioQueue_;
    std::shared_ptr<DictationSessionTraceRecorder> recorder_;
    std::shared_ptr<DiagnosticRuntimeEvidence> evidence_;
};

TEST_F(TechnicalReportGatheringTest, TheBuilderRunsOnceOnTheTraceQueueWithEveryInput) {
    // A launch start one minute back gives exactly one lifecycle entry, and that entry is marked
    // current.
    lifecycle_.recordLaunchStart(time_.wallNow() - 1min);
    evidence_->start(kGatheringLaunch);
    time_.advance(2s);
    recorder_->record("hotkey_pressed", std::nullopt, "idle", "", {});
    const auto generatedAt = time_.wallNow() - 3s; // taken by the caller before anything waited

    std::vector<TechnicalReportBuildInputs> calls;
    bool onTraceQueue = false;
    // The builder records each call and whether it ran on ioQueue_, then returns minimal data.
    auto gather = gathering([&](TechnicalReportBuildInputs inputs) -> std::optional<PreparedDictationTechnicalReport> {
        onTraceQueue = ioQueue_->isCurrent();
        calls.push_back(std::move(inputs));
        PreparedDictationTechnicalReport prepared;
        prepared.data = "{\"events\":[]}";
        return prepared;
    });
    const auto prepared = prepare(gather, generatedAt);

    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->data, "{\"events\":[]}");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(onTraceQueue);
    const auto& inputs = calls[0];
    // The builder sees every recorded event, and no read limit is hit.
    ASSERT_EQ(inputs.traceEvents.size(), recorder_->allEvents().size());
    EXPECT_EQ(inputs.traceEvents.back().event, "hotkey_pressed") << "every event recorded before the request";
    EXPECT_FALSE(inputs.traceReadLimited);
    EXPECT_TRUE(inputs.insertionSummaries.empty());
    // The uppercase launch string comes back in lowercase form.
    EXPECT_EQ(inputs.currentLaunchID, "abcdef01-2345-4678-89ab-cdef01234567");
    EXPECT_EQ(inputs.client, (DictationTechnicalDiagnosticReport::Client{.bundleIdentifier = "com.varnel.dictation",
                                                                         .appVersion = "1.4.2",
                                                                         .appBuild = "412",
                                                                         .macOSVersion = "6.1.0"}));
    // generatedAt passes through unchanged; it is not replaced by the time the builder runs.
    EXPECT_EQ(inputs.generatedAt, generatedAt);
    ASSERT_TRUE(inputs.lifecycle);
    ASSERT_EQ(inputs.lifecycle->size(), 1u);
    EXPECT_EQ(inputs.lifecycle->at(0).isCurrent, true);
    EXPECT_EQ(inputs.evidence.crashScan, "unavailable");
    ASSERT_FALSE(inputs.evidence.observations.empty());
    // The first observation comes from evidence_->start.
    EXPECT_EQ(inputs.evidence.observations.front().kind, DiagnosticObservation::Kind::started);
    ASSERT_EQ(inputs.probes.size(), 1u);
    EXPECT_EQ(inputs.probes[0].routeClass, "cloud_run");
    EXPECT_EQ(inputs.probeCoverage, "current_selector_only");
    ASSERT_TRUE(inputs.hotkeyTimeline);
    EXPECT_EQ(inputs.hotkeyTimeline->upstreamDroppedCount, 3);
}

TEST_F(TechnicalReportGatheringTest, ABuilderThatBuildsNothingGivesNothing) {
    // A builder that returns nullopt gives no report.
    auto gather =
        gathering([](TechnicalReportBuildInputs) { return std::optional<PreparedDictationTechnicalReport>(); });
    EXPECT_FALSE(prepare(gather, time_.wallNow()));
    // An empty builder also gives no report.
    auto without = gathering({});
    EXPECT_FALSE(prepare(without, time_.wallNow()));
}

TEST(TechnicalReportClient, UnusableValuesBecomeRedactedAndTheSystemVersionComesFromTheKernelRelease) {
    platform::sim::SimProcess process;
    process.setBundleIdentifier("com.varnel.dictation");
    process.setInfoValue("CFBundleVersion", platform::PropertyValue("412"));
    // The build becomes "412" plus the first 12 characters of this value, joined by a hyphen.
    process.setInfoValue("TavrinSourceGitSHA", platform::PropertyValue("0123456789abcdef0123456789abcdef01234567"));
    auto client = technicalReportClient(process);
    EXPECT_EQ(client.appVersion, "redacted_unknown") << "no short version";
    EXPECT_EQ(client.appBuild, "412-0123456789ab");
    EXPECT_EQ(client.macOSVersion, "6.1.0");

    // This bundle identifier, the version "1.4 beta" and the missing build are each replaced by
    // "redacted_unknown". An empty kernel release gives no system version.
    process.setBundleIdentifier("com.varnel.dictation_dev");
    process.setInfoValue("CFBundleShortVersionString", platform::PropertyValue("1.4 beta"));
    process.setInfoValue("CFBundleVersion", std::nullopt);
    process.setKernelRelease("");
    client = technicalReportClient(process);
    EXPECT_EQ(client.bundleIdentifier, "redacted_unknown");
    EXPECT_EQ(client.appVersion, "redacted_unknown");
    EXPECT_EQ(client.appBuild, "redacted_unknown");
    EXPECT_FALSE(client.macOSVersion);
}

TEST(TechnicalReportClient, KernelReleasesGiveTheirFirstThreeNumbers) {
    // Up to three leading numeric components are kept, and missing ones become 0. Text after a
    // number is dropped, for example "4.19.0+" gives 4.19.0. A release that does not start with a
    // digit gives nothing.
    const struct {
        const char* release;
        std::optional<std::string> version;
    } cases[] = {
        {"6.1.0-18-amd64", "6.1.0"},
        {"5.15.153.1-microsoft-standard-WSL2", "5.15.153"},
        {"6.8", "6.8.0"},
        {"6", "6.0.0"},
        {"6.", "6.0.0"},
        {"4.19.0+", "4.19.0"},
        {"", std::nullopt},
        {"linux-6.1", std::nullopt},
        {"-6.1.0", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(operatingSystemVersionFromKernelRelease(c.release), c.version) << c.release;
    }
}

} // namespace
} // namespace orvane
