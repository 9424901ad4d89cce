/*
 * Exercises the application graph's lifecycle against a simulated desktop on virtual time:
 * building it, starting it and stopping it through its service scope. Every test ends by driving
 * graph.stop() to completion with runUntilIdle, because stop is a coroutine that only advances
 * when the virtual executor runs. The scope tests show that stop cancels pending tasks without
 * letting virtual time pass, drains serial queues, waits for tasks spawned during wind-down, and
 * cancels tasks spawned after it. The service tests cover the launch sweep, memory safety, crash
 * reporting, hotkey diagnostics and the transcription manager's teardown.
 */
#include "orvane/shell/runtime/AppGraph.h"

#include "concurrency/Sleep.h"
#include "concurrency/VirtualTime.h"
#include "orvane/account/SupabaseAuthService.h"
#include "orvane/capture/hotkey/HotkeyDiagnosticsController.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/shell/memory/AppMemorySafetyController.h"
#include "orvane/shell/memory/PublicReleaseMemorySupervisorClient.h"
#include "orvane/shell/runtime/ClientCrashDiagnosticReporter.h"
#include "orvane/transcription/TranscriptionManager.h"
#include "platform/sim/SimDesktop.h"
#include "shared/AppChannelNamespace.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace orvane;
using namespace std::chrono_literals;
using concurrency::Task;

// Member order matters: time and the temporary directory come first because the desktop is built
// from both, and the graph is built from time and the desktop's platform. Destruction runs in
// reverse order, so the graph goes before what it uses.
class AppGraphTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    orvane::testsupport::TemporaryDirectory base;
    platform::sim::SimDesktop desktop{time, {.fileSystemRoot = base.path()}};
    AppGraph graph{time, desktop.platform()};

    // Spawns the stop coroutine on the main executor and runs virtual time until nothing is
    // runnable. A failing ASSERT_TRUE returns from this helper only, not from the calling test.
    void stopGraph() {
        auto stopping = concurrency::spawn(time.main(), graph.stop());
        time.runUntilIdle();
        ASSERT_TRUE(stopping.isDone());
        EXPECT_FALSE(stopping.failed());
    }
};

// A task that can only end by itself after an hour of virtual time, so if it ends sooner it was
// cancelled.
Task<void> sleepForAnHour() {
    co_await concurrency::sleepFor(1h);
}

TEST_F(AppGraphTest, BuildsTheFoundationForTheChannelOfTheBundle) {
    // With the simulator's default process the channel contract resolves to prod, and the private
    // root lies inside the temporary directory.
    EXPECT_EQ(graph.foundation().channelContract->channel, AppChannel::prod);
    EXPECT_TRUE(graph.foundation().privateFiles->privateRoot().string().starts_with(base.path().string()));
    // The graph's construction started work of its own (the status item's first account synchronisation).
    stopGraph();
}

TEST_F(AppGraphTest, AStartedGraphStopsWithoutWaitingForAnything) {
    // start() only schedules work; runUntilIdle lets it all finish before stopping.
    graph.start();
    time.runUntilIdle();
    // The sweep and the warm-up have ended; nothing the stop waits for needs time to pass.
    stopGraph();
}

TEST_F(AppGraphTest, StopCancelsTheGraphsTasksWithoutWaitingForTheirDeadlines) {
    // Spawned through the graph's scope so that stop tracks it; runUntilIdle parks it in its
    // hour-long sleep.
    auto sleeper = graph.scope().spawn(time.main(), sleepForAnHour());
    time.runUntilIdle();
    // Sampled so the test can show that stop ended the sleep by cancelling it, not by advancing
    // the clock.
    const auto before = time.continuousNow();

    stopGraph();
    EXPECT_TRUE(sleeper.isDone());
    EXPECT_TRUE(sleeper.isCancelled());
    EXPECT_EQ(time.continuousNow(), before);
}

TEST_F(AppGraphTest, StopRunsEverythingAlreadyQueuedBeforeItFinishes) {
    // A queue made through the scope is one that stop drains. The lambdas capture ran by
    // reference, which stays valid because the test waits for stop before returning.
    auto queue = graph.scope().makeSerialQueue("history.io");
    std::vector<std::string> ran;
    for (int i = 0; i < 3; ++i)
        queue->async([&ran, i] { ran.push_back("write " + std::to_string(i)); });

    // Spawning stop does not run it, so all three writes are still queued when the fourth is
    // posted.
    auto stopping = concurrency::spawn(time.main(), graph.stop());
    queue->async([&ran] { ran.push_back("posted after stop began"); });
    EXPECT_TRUE(ran.empty());
    time.runUntilIdle();
    ASSERT_TRUE(stopping.isDone());
    // The queue runs in FIFO order, and the post made after stop began still runs rather than
    // being dropped.
    EXPECT_EQ(ran, (std::vector<std::string>{"write 0", "write 1", "write 2", "posted after stop began"}));
}

// Sleeps until it is cancelled, then, while unwinding, spawns a child into the same scope and
// rethrows, so the parent still ends as cancelled.
Task<void> spawnsAnotherWhileWindingDown(concurrency::ServiceScope& scope, concurrency::Executor& main,
                                         bool& childFinished) {
    try {
        co_await concurrency::sleepFor(1h);
    } catch (const concurrency::CancellationError&) {
        auto child = [](bool& finished) -> Task<void> {
            // The scope cancels the child as soon as it is spawned, but this sleep ignores
            // cancellation, so the child runs the full 5 s of virtual time.
            co_await concurrency::sleepForIgnoringCancellation(5s);
            finished = true;
        };
        scope.spawn(main, child(childFinished));
        throw;
    }
}

TEST_F(AppGraphTest, StopAlsoWaitsForTasksStartedWhileOthersWindDown) {
    bool childFinished = false;
    // childFinished is a local captured by reference; it outlives the child only because the test
    // waits for stop to finish.
    graph.scope().spawn(time.main(), spawnsAnotherWhileWindingDown(graph.scope(), time.main(), childFinished));
    time.runUntilIdle();

    auto stopping = concurrency::spawn(time.main(), graph.stop());
    time.runUntilIdle();
    ASSERT_TRUE(stopping.isDone());
    // The late child was cancelled at once; its sleep ignores cancellation, so stop waited the 5 s with it.
    EXPECT_TRUE(childFinished);
}

TEST_F(AppGraphTest, TasksSpawnedAfterStopAreCancelledAtOnce) {
    // Once stop has finished, the scope cancels any new task at once; runUntilIdle delivers that
    // cancellation.
    stopGraph();
    auto late = graph.scope().spawn(time.main(), sleepForAnHour());
    time.runUntilIdle();
    EXPECT_TRUE(late.isDone());
    EXPECT_TRUE(late.isCancelled());
}

TEST_F(AppGraphTest, FinishedTasksAreForgottenAsNewOnesArrive) {
    auto quick = []() -> Task<void> { co_return; };
    for (int i = 0; i < 100; ++i) {
        graph.scope().spawn(time.main(), quick());
        time.runUntilIdle();
    }
    // After 100 tasks are spawned and finished one at a time, at most one is still tracked, so the
    // scope drops finished entries instead of growing with each spawn.
    EXPECT_LE(graph.scope().trackedTaskCount(), 1u);
}

// Builds its own graph rather than using the fixture, so that files can be planted between
// construction and start().
TEST(AppGraphServices, TheLaunchSweepEmptiesBothSpoolFoldersInOrderAndLeavesEverythingElse) {
    concurrency::VirtualTime time;
    orvane::testsupport::TemporaryDirectory base;
    platform::sim::SimDesktop desktop{time, {.fileSystemRoot = base.path()}};
    AppGraph graph{time, desktop.platform()};
    // The folders come back in sweep order: the recovery folder first, then the unblocked one.
    const auto folders = AppGraph::captureSpoolSweepDirectories(*graph.foundation().privateFiles);
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0].filename(), "capture_recovery_v1");
    EXPECT_EQ(folders[1].filename(), "capture_recovery_unblocked_v1");
    // A file with a spool-style name, which the sweep must remove, is planted beside notes.txt,
    // which it must leave.
    const std::string spool = "capture-6f9619ff-8b86-d011-b42d-00c04fc964ff.pcm32";
    ::chmod(graph.foundation().privateFiles->privateRoot().c_str(), 0700);
    for (const auto& folder : folders) {
        std::filesystem::create_directories(folder);
        ::chmod(folder.c_str(), 0700);
        orvane::testsupport::writeFile(folder / spool, "TAVRINA1");
        orvane::testsupport::writeFile(folder / "notes.txt", "kept");
    }
    // start() runs the launch sweep; runUntilIdle lets it finish before the files are checked.
    graph.start();
    time.runUntilIdle();
    for (const auto& folder : folders) {
        EXPECT_FALSE(std::filesystem::exists(folder / spool)) << folder;
        EXPECT_TRUE(std::filesystem::exists(folder / "notes.txt")) << folder;
    }
    auto stopping = concurrency::spawn(time.main(), graph.stop());
    time.runUntilIdle();
    EXPECT_TRUE(stopping.isDone());
}

TEST(AppGraphServices, ASupervisedBuildWithoutAClientRunsMemorySafetyWithTheSupervisorUnavailableFromTheStart) {
    concurrency::VirtualTime time;
    orvane::testsupport::TemporaryDirectory base;
    platform::sim::SimDesktop desktop{time, {.fileSystemRoot = base.path()}}; // no build identifier: no client
    AppGraph graph{time, desktop.platform()};
    // With no client, the controller is already marked supervisor-unavailable at construction,
    // before start().
    EXPECT_EQ(graph.supervisorClient(), nullptr);
    EXPECT_TRUE(graph.memorySafetyController().externalSupervisorUnavailable());
    // The controller runs only from start() until stop() has finished.
    EXPECT_FALSE(graph.memorySafetyController().isRunning());
    graph.start();
    EXPECT_TRUE(graph.memorySafetyController().isRunning());
    auto stopping = concurrency::spawn(time.main(), graph.stop());
    time.runUntilIdle();
    EXPECT_TRUE(stopping.isDone());
    EXPECT_FALSE(graph.memorySafetyController().isRunning());
}

TEST(AppGraphServices, WithCrashReportingSwitchedOnAPayloadIsWrappedAndWithoutABearerItsUploadFindsNoBackend) {
    concurrency::VirtualTime time;
    orvane::testsupport::TemporaryDirectory base;
    platform::sim::SimDesktop desktop{time, {.fileSystemRoot = base.path()}};
    const auto* contract = AppChannelNamespace::contract(desktop.process().bundleIdentifier());
    // The switch is set in the channel's user-defaults suite before the graph is built, and the
    // graph is then built with a subscribed reporter.
    ASSERT_TRUE(desktop.preferences().suite(contract->userDefaultsSuiteName)->set("clientCrashReportingEnabled", true));
    AppGraph graph{time, desktop.platform()};
    ASSERT_NE(graph.crashReporter(), nullptr);
    EXPECT_TRUE(graph.crashReporter()->subscribed());
    // An empty crash list is wrapped and uploaded. With nobody signed in, exactly one drop is
    // logged, with reason no_backend.
    desktop.crashPayloads().deliver(R"({"crashDiagnostics":[]})");
    time.runUntilIdle();
    // Nobody is signed in, so the transcription manager has no bearer to name an endpoint with.
    const auto dropped = desktop.log().withMessage("client_crash_diagnostic dropped");
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].field("reason"), "no_backend");
    auto stopping = concurrency::spawn(time.main(), graph.stop());
    time.runUntilIdle();
    EXPECT_TRUE(stopping.isDone());
}

TEST(AppGraphServices, WithoutTheSwitchThereIsNoCrashReporterAndAHotkeyDiagnosticEndpointFindsNoBackend) {
    concurrency::VirtualTime time;
    orvane::testsupport::TemporaryDirectory base;
    platform::sim::SimDesktop desktop{time, {.fileSystemRoot = base.path()}};
    AppGraph graph{time, desktop.platform()};
    EXPECT_EQ(graph.crashReporter(), nullptr);
    // endpointProvider is a coroutine, so it is spawned and run to completion. With nobody signed
    // in it answers nullopt.
    auto endpoint = concurrency::spawn(time.main(), graph.hotkeyDiagnostics().endpointProvider());
    time.runUntilIdle();
    ASSERT_TRUE(endpoint.isDone());
    EXPECT_EQ(endpoint.get(), std::nullopt);
    // The hotkey diagnostics use the same HTTP session that the graph exposes.
    EXPECT_EQ(graph.hotkeyDiagnostics().session, graph.httpSession());
    EXPECT_EQ(graph.hotkeyDiagnostics().subjectProvider(), std::nullopt); // nobody is signed in
    auto stopping = concurrency::spawn(time.main(), graph.stop());
    time.runUntilIdle();
    EXPECT_TRUE(stopping.isDone());
}

TEST(AppGraphServices, AQuitBeforeOrAfterTheWarmUpLeavesNoPreparationOfTheTranscriptionManagerRunning) {
    // Each pass builds a separate world. The false pass stops before any scheduled work has run;
    // the true pass stops after the warm-up has made a client.
    for (const bool warmedUp : {false, true}) {
        SCOPED_TRACE(warmedUp ? "after the warm-up" : "before it began");
        concurrency::VirtualTime time;
        orvane::testsupport::TemporaryDirectory base;
        platform::sim::SimDesktop desktop{time, {.fileSystemRoot = base.path()}};
        // A build with its two relay endpoints, as the real build bakes them.
        desktop.process().setInfoValue("OVClientAuthMode", platform::PropertyValue("jwtOnly"));
        desktop.process().setInfoValue("OVDirectTranscriptionHost", platform::PropertyValue("direct.relay.example"));
        desktop.process().setInfoValue("OVManagedProxyHost", platform::PropertyValue("proxy.relay.example"));
        // Held by unique_ptr so the graph can be destroyed inside the loop, while time, desktop
        // and base still exist.
        auto owned = std::make_unique<AppGraph>(time, desktop.platform());
        AppGraph& graph = *owned;
        graph.start();
        if (warmedUp) {
            time.runUntilIdle();
            ASSERT_NE(graph.transcriptionManager().client(), nullptr);
        }
        auto stopping = concurrency::spawn(time.main(), graph.stop());
        time.runUntilIdle();
        ASSERT_TRUE(stopping.isDone());
        // In both passes, stop clears both the client and the endpoint selector.
        EXPECT_EQ(graph.transcriptionManager().client(), nullptr);
        EXPECT_EQ(graph.transcriptionManager().endpointSelector(), nullptr);
        // The request count is taken here, so any request sent after stop shows up as a
        // difference.
        const auto requests = desktop.httpNetwork().requestCount();
        time.advance(std::chrono::minutes(10)); // no keep-alive, no probe
        EXPECT_EQ(desktop.httpNetwork().requestCount(), requests);
        // What the account service still ran unwinds once it is released.
        owned.reset();
        time.runUntilIdle();
    }
}

TEST(AppGraphServices, TheStopPhaseDrainsTheQueuesTheServicesMadeThemselves) {
    concurrency::VirtualTime time;
    orvane::testsupport::TemporaryDirectory base;
    platform::sim::SimDesktop desktop{time, {.fileSystemRoot = base.path()}};
    AppGraph graph{time, desktop.platform()};
    bool historyWriteRan = false;
    // Stop is spawned but has not run yet, so a write posted afterwards to the history store's own
    // I/O queue must still run before stop finishes.
    auto stopping = concurrency::spawn(time.main(), graph.stop());
    graph.historyStore().ioQueue().async([&] { historyWriteRan = true; });
    EXPECT_FALSE(historyWriteRan);
    time.runUntilIdle();
    ASSERT_TRUE(stopping.isDone());
    EXPECT_TRUE(historyWriteRan);
}

} // namespace
