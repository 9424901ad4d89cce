// Quitting the application with its run-time object: the delegate's decision over the real privacy erasures of a spool
// file, the clean-up at will-terminate and the stop phase after it; the supervisor's bind on the simulated machine.
#include "orvane/capture/AudioCaptureRecoveryLease.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/shell/memory/AppMemorySafetyController.h"
#include "orvane/shell/memory/PublicReleaseMemorySupervisorClient.h"
#include "orvane/shell/runtime/CaptureDiscardSettlement.h"
#include "orvane/shell/runtime/OrvaneDelegate.h"
#include "tests/orvane/capture/CaptureSpoolTestWorld.h"
#include "tests/orvane/shell/runtime/ShellRuntimeWorld.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testsupport::ShellRuntimeWorld;

// Records what the termination clean-up had already done when the lifecycle record was ended.
class QuitOrderLifecycle final : public LaunchLifecycle {
public:
    void recordLaunchStart(concurrency::WallInstant) override {}
    void recordRequestedReason(LaunchEndReason) override {}
    // Runs when the lifecycle record ends: it counts the ends and, if a probe is set, notes
    // whether memory safety was still running at that moment.
    void markEnded(concurrency::WallInstant) override {
        ++ends;
        // The probe is set only after the runtime exists, so an end before that records no state.
        if (memoryRunning)
            memoryRunningAtEnd = memoryRunning();
    }
    int ends = 0;
    std::function<bool()> memoryRunning;
    std::optional<bool> memoryRunningAtEnd;
};

class ShellRuntimeQuitTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before build, so the graph's supervisor client binds during construction.
        world.installSupervisorHelper();
        world.desktop().application().finishLaunching();
        world.build();
        // One second lets launching finish and the supervisor bind before the quit tests begin.
        world.time().advance(1s);
        // The settlement follows the spool's own privacy discards, so an erasure started by a
        // lease below holds up the delegate's quit decision.
        settlement = std::make_unique<CaptureDiscardSettlement>(world.graph().captureSpool().privacyDiscards);
        delegate = std::make_unique<OrvaneDelegate>(
            world.time().main(), world.desktop().application(),
            OrvaneDelegate::Hooks{.discards = settlement.get(),
                                  .showStatusWindow = [this] { world.runtime().showStatusWindow(); },
                                  .terminationCleanup =
                                      [this] {
                                          world.runtime().performTerminationCleanup();
                                          // Set only after the runtime's clean-up returns, so
                                          // `cleanedUp` shows that the clean-up ran to its end.
                                          cleanedUp = true;
                                      },
                                  .reopen = {},
                                  .trace = nullptr});
        // Once installed, the delegate decides the application's terminate requests, which the
        // tests below rely on.
        delegate->install();
    }
    // The delegate is released in TearDown, before the world and its runtime go.
    void TearDown() override { delegate.reset(); }

    // A spool file of the graph's spool folder, leased and handed to a privacy erasure.
    std::shared_ptr<AudioCaptureRecoveryLease> eraseSpoolFile(bool blocked) {
        const auto& files = *world.graph().captureSpool().files;
        const auto root = files.privateFiles().privateRoot();
        const auto folder = files.privateFiles().captureRecoveryUnblockedDirectory();
        std::filesystem::create_directories(folder);
        ::chmod(root.c_str(), 0700);
        ::chmod(folder.c_str(), 0700);
        // The header uses the identity of a default recovery context and a check computed with the
        // desktop's crypto, so the file reads as a spool file of this folder.
        const auto identity = testsupport::spoolIdentity(CaptureRecoveryContext{});
        testsupport::SpoolHeaderFields header;
        header.sampleRate = 48'000;
        header.word = identity.context->packed();
        header.check = identity.headerCheck(world.desktop().crypto());
        header.frameCount = 4;
        auto bytes = testsupport::spoolHeaderBytes(header);
        // Sixteen filler bytes follow the header.
        bytes.resize(bytes.size() + 16, 0x11);
        spoolFile = folder / identity.fileName();
        testsupport::writeFile(spoolFile, bytes);
        ::chmod(spoolFile.c_str(), 0600);
        // The lease is taken while the file is still intact, before any blocking directory
        // replaces it.
        auto lease = AudioCaptureRecoveryLease::make(files.readRecord(spoolFile, folder), root,
                                                     world.graph().captureSpool().privacyDiscards);
        if (blocked) {
            // Something the erasure cannot truncate stands where the file was.
            std::filesystem::remove(spoolFile);
            std::filesystem::create_directory(spoolFile);
        }
        // The erasure starts here but runs on its queue; a quit asked for meanwhile waits for it.
        lease->discardForPrivacy({}, {});
        return lease;
    }

    ShellRuntimeWorld world;
    std::unique_ptr<CaptureDiscardSettlement> settlement;
    std::unique_ptr<OrvaneDelegate> delegate;
    std::filesystem::path spoolFile;
    bool cleanedUp = false;
};

TEST_F(ShellRuntimeQuitTest, TheSupervisorClientBindsAndMemorySafetyNotesIt) {
    ASSERT_NE(world.graph().supervisorClient(), nullptr);
    // One bind and at least one heartbeat within the first second after build.
    EXPECT_EQ(world.helperCalls("bindTask"), 1u);
    EXPECT_GE(world.helperCalls("heartbeat"), 1u);
    EXPECT_TRUE(world.graph().memorySafetyController().externalSupervisorBound());
    EXPECT_FALSE(world.graph().memorySafetyController().externalSupervisorUnavailable());
}

TEST_F(ShellRuntimeQuitTest, WithNothingToEraseTheQuitTerminatesAtOnceAfterTheCleanUp) {
    // With nothing being erased, the delegate terminates at once, inside this call.
    world.desktop().application().terminate();
    EXPECT_TRUE(world.desktop().application().isTerminated());
    EXPECT_TRUE(cleanedUp);
    EXPECT_EQ(world.lifecycle().ends, 1);
    EXPECT_FALSE(world.graph().memorySafetyController().isRunning());
}

TEST_F(ShellRuntimeQuitTest, APendingErasureAnswersLaterAndThenTheCleanUpRunsInOrderBeforeTheStopPhase) {
    auto lease = eraseSpoolFile(false);
    // History disk work queued before the quit.
    bool historyWriteDone = false;
    // Queued on the history store's I/O queue before the quit; by the end of the test it has run.
    world.graph().historyStore().ioQueue().async([&] { historyWriteDone = true; });

    world.desktop().application().terminate();
    // The erasure has not run yet, so termination waits, the clean-up has not run and the file
    // still exists.
    EXPECT_TRUE(world.desktop().application().terminationPending());
    EXPECT_FALSE(cleanedUp);
    EXPECT_TRUE(std::filesystem::exists(spoolFile));

    world.time().runUntilIdle(); // the erasure queue runs, then the reply comes on the main thread
    EXPECT_FALSE(std::filesystem::exists(spoolFile));
    EXPECT_TRUE(world.desktop().application().isTerminated());
    EXPECT_TRUE(cleanedUp);
    EXPECT_EQ(world.lifecycle().ends, 1);
    // The clean-up stopped memory safety.
    EXPECT_FALSE(world.graph().memorySafetyController().isRunning());
    EXPECT_TRUE(historyWriteDone);

    // The supervisor connection ended with the clean-up: no heartbeat goes out any more.
    const auto heartbeats = world.helperCalls("heartbeat");
    world.time().advance(30s);
    // Thirty more seconds bring no new heartbeat, and no supervisor connection stays open.
    EXPECT_EQ(world.helperCalls("heartbeat"), heartbeats);
    EXPECT_EQ(world.desktop().supervision().openConnectionCount(), 0u);
}

TEST_F(ShellRuntimeQuitTest, AnErasureThatKeepsFailingCancelsTheQuitAndAsksForTheStatusWindow) {
    auto lease = eraseSpoolFile(true);
    // The first erasure attempt runs and fails on the directory before the quit is asked for.
    world.time().runUntilIdle();
    const auto before = world.traceCount("showWindow");

    world.desktop().application().terminate();
    world.time().runUntilIdle();
    // The failing erasure cancels the quit instead of leaving it pending: no clean-up, and memory
    // safety keeps running.
    EXPECT_FALSE(world.desktop().application().isTerminated());
    EXPECT_FALSE(world.desktop().application().terminationPending());
    EXPECT_FALSE(cleanedUp);
    // The status window came to the front again.
    EXPECT_EQ(world.traceCount("showWindow"), before + 2); // before and after
    EXPECT_EQ(world.visibleWindowViews(), std::vector<std::string>{"SettingsView"});
    EXPECT_TRUE(world.graph().memorySafetyController().isRunning());

    // The next quit asks again; with the obstacle gone it goes through.
    std::filesystem::remove(spoolFile);
    // With the path free again, the retried erasure succeeds and the quit completes.
    world.desktop().application().terminate();
    world.time().runUntilIdle();
    EXPECT_TRUE(world.desktop().application().isTerminated());
    EXPECT_TRUE(cleanedUp);
}

TEST(ShellRuntimeQuitOrder, TheLifecycleRecordEndsBeforeMemorySafetyStops) {
    concurrency::VirtualTime time;
    testsupport::TemporaryDirectory folder;
    // Built by hand instead of through ShellRuntimeWorld, so the runtime's lifecycle record can be
    // a QuitOrderLifecycle.
    platform::sim::SimDesktop desktop(time, {.fileSystemRoot = folder.path()});
    LaunchTrace trace(folder.path() / "trace.log", time);
    PrivateFileBoundary privateFiles(desktop.fileSystem(), desktop.process(), desktop.crypto());
    InstanceLeaseHolder lease(desktop.fileSystem(), desktop.crypto(), privateFiles, trace);
    QuitOrderLifecycle lifecycle;
    desktop.application().finishLaunching();
    auto runtime = std::make_unique<ShellRuntime>(
        ShellRuntime::Dependencies{
            .runtime = time, .platform = desktop.platform(), .trace = trace, .lease = lease, .lifecycle = lifecycle},
        TavrinLaunchPresentationState{});
    time.advance(1s);
    // The probe is set after one second of launch and reads the runtime's graph through the
    // unique_ptr at the moment the record ends.
    lifecycle.memoryRunning = [&] { return runtime->graph().memorySafetyController().isRunning(); };
    runtime->performTerminationCleanup();
    EXPECT_EQ(lifecycle.ends, 1);
    // The record ended while memory safety still ran, and the clean-up stopped it afterwards: the
    // record ends first.
    EXPECT_EQ(lifecycle.memoryRunningAtEnd, true);
    EXPECT_FALSE(runtime->graph().memorySafetyController().isRunning());

    // The graph is stopped and left idle before the runtime is released, the same order
    // ShellRuntimeWorld follows.
    auto stopping = concurrency::spawn(time.main(), runtime->graph().stop());
    time.runUntilIdle();
    EXPECT_TRUE(stopping.isDone());
    runtime.reset();
    time.runUntilIdle();
}

} // namespace
} // namespace orvane
