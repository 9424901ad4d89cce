// The session coordinator in the graph: memory safety's events and refusals reach it and its window hook, the
// injection service records its activations in the graph's one log and asks the production rescues, the spool the
// history clear asks about, and the roles' neutral answers once the session is gone.
#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"
#include "orvane/capture/AudioCaptureRecoveryIdentity.h"
#include "orvane/capture/hotkey/GlobalHotkeyPresetBinding.h"
#include "orvane/diagnostics/trace/DictationSessionTraceRecorder.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/rescues/InjectionRescueServices.h"
#include "orvane/injection/routes/SelfActivationLog.h"
#include "orvane/injection/targeting/InjectionLatencyLedger.h"
#include "orvane/session/roles/SessionHistoryAccountRole.h"
#include "orvane/session/roles/SessionHudRole.h"
#include "orvane/session/roles/SessionLaunchRole.h"
#include "orvane/session/roles/SessionMemorySafetyOwner.h"
#include "orvane/shell/memory/AppMemorySafetyController.h"
#include "orvane/shell/runtime/AppGraph.h"
#include "orvane/shell/runtime/CaptureSpoolServices.h"
#include "platform/sim/SimAXFixtures.h"
#include "platform/sim/SimDesktop.h"
#include "shared/AppChannelNamespace.h"
#include "tests/orvane/shell/runtime/LaunchTestWorld.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvane {
namespace {

using namespace std::chrono_literals;

class AppGraphSessionTest : public ::testing::Test {
protected:
    ~AppGraphSessionTest() override {
        if (!graph)
            return;
        auto stopping = concurrency::spawn(time.main(), graph->stop());
        time.runUntilIdle();
        EXPECT_TRUE(stopping.isDone());
        graph.reset();
        time.runUntilIdle();
    }

    AppGraph& build() {
        graph = std::make_unique<AppGraph>(time, desktop.platform());
        return *graph;
    }
    std::shared_ptr<platform::sim::SimPreferencesSuite> defaults() {
        const auto* contract = AppChannelNamespace::contract(desktop.process().bundleIdentifier());
        return desktop.preferences().suite(contract->userDefaultsSuiteName);
    }
    // The session trace's details of every event of that name, in order.
    std::vector<std::string> traced(std::string_view event) const {
        std::vector<std::string> details;
        for (const auto& recorded : graph->traceRecorder().allEvents())
            if (recorded.event == event)
                details.push_back(recorded.details);
        return details;
    }

    concurrency::VirtualTime time;
    testsupport::TemporaryDirectory base;
    platform::sim::SimDesktop desktop{time, {.fileSystemRoot = base.path()}};
    std::unique_ptr<AppGraph> graph;
};

TEST_F(AppGraphSessionTest, MemorySafetysSamplesAndTheLaunchReceiptReachTheSessionsAdmission) {
    build().start();
    time.runUntilIdle();
    // The controller's first sample went through its diagnostic hook to the session.
    const auto periodic = traced("memory_safety_event");
    ASSERT_FALSE(periodic.empty());
    EXPECT_TRUE(periodic.back().starts_with("memory_action=periodic_sample")) << periodic.back();

    graph->reportMemorySafetyEvent(MemorySafetyDiagnosticAction::helperRecoveryReceipt);
    const auto receipt = traced("memory_safety_event");
    ASSERT_EQ(receipt.size(), periodic.size() + 1);
    EXPECT_TRUE(receipt.back().starts_with("memory_action=helper_recovery_receipt")) << receipt.back();
}

TEST_F(AppGraphSessionTest, PastTheHardLimitAShortcutPressAsksTheWindowsForTheRefusalAndTheSessionAllowsTheExit) {
    ASSERT_TRUE(defaults()->set(kSelectedGlobalHotkeyPresetKey, platform::PropertyValue(std::string(rawValue(
                                                                    GlobalHotkeyShortcutPreset::controlOptionSpace)))));
    desktop.systemState().setFootprint(std::uint64_t{4} << 30); // far past the hard limit
    build().start();
    graph->launchSession().setHotkeyActivationAllowed(true, "test");
    // Admission closes once the footprint has stayed past the limit for a few samples.
    time.advance(20s);
    ASSERT_FALSE(graph->memorySafetyController().permitsNewWork());

    const auto shortcut = fixedCarbonShortcut(GlobalHotkeyShortcutPreset::controlOptionSpace);
    ASSERT_TRUE(shortcut);
    const double now = std::chrono::duration<double>(time.uptime().time_since_epoch()).count();
    desktop.globalHotKeys().userPressesHotKey(shortcut->keyCode, shortcut->modifiers, now);
    time.runUntilIdle();
    // The settings window comes up, once for the episode.
    EXPECT_EQ(testsupport::visibleWindowViews(desktop.windows()), std::vector<std::string>{"SettingsView"});
    EXPECT_EQ(graph->sessionHud().published().progressPhase.get(), DictationProgressPhase::error);

    // Half a minute past the limit the controller asks the session whether the process may end: the idle session
    // would lose nothing, so the application is asked to quit.
    EXPECT_EQ(desktop.application().terminateRequests(), 0);
    time.advance(20s);
    EXPECT_EQ(desktop.application().terminateRequests(), 1);
}

TEST_F(AppGraphSessionTest, TheInjectionServiceRecordsTheApplicationsItBringsForwardInTheGraphsOneLog) {
    auto editor = platform::sim::fixtures::nativeTextEditor(desktop);
    build();
    const auto target = graph->textInjection().captureFocusedTarget();
    ASSERT_TRUE(target);
    platform::sim::fixtures::terminal(desktop); // the user moved on to another application

    auto replay = concurrency::spawn(time.main(), graph->textInjection().replayPaste("Привет", target));
    time.advance(5s);
    ASSERT_TRUE(replay.isDone());
    const auto& entries = graph->selfActivationLog().entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().pid, editor.app.pid);
}

// The graph's injection asks the production rescues and reads the same warm keeper the session stimulates. A
// delivery anchored at the press takes the blind browser paste into a page whose tree was dark; the session anchors
// its deliveries fresh at the final focus, which refreshes the warm-up, and such a delivery takes the terminal-style
// final paste instead, reporting the press's warm-up read.
TEST_F(AppGraphSessionTest, TheInjectionAsksTheProductionRescuesAndTheWarmKeeperForAPressOrAFreshAnchor) {
    for (const bool fresh : {false, true}) {
        SCOPED_TRACE(fresh ? "fresh anchor" : "press anchor");
        auto page = platform::sim::fixtures::darkBrowserPage(desktop, 10s);
        if (!graph)
            build();
        const auto target = graph->textInjection().captureFocusedTarget();
        ASSERT_TRUE(target);
        ASSERT_EQ(target->role, "AXWindow"); // the page's tree was dark at the press
        auto& keeper = graph->injectionRescues().warmKeeper();
        // The session stimulates the warm keeper at the press; the delivery reads the same keeper.
        auto token = std::make_shared<const ChromiumWarmStimulusToken>(
            keeper.stimulate(target->processIdentifier, target->bundleIdentifier, false));
        time.runUntilIdle();
        DiagnosticFields planned;
        InjectionRequest request;
        request.text = "Привет";
        request.target = target;
        request.cancellationToken = std::make_shared<InjectionCancellationToken>();
        request.anchor = InjectionAnchor::press();
        if (fresh) {
            // The final focus accepts the same page and refreshes the warm-up in the turn the delivery starts.
            token = std::make_shared<const ChromiumWarmStimulusToken>(
                keeper.stimulate(target->processIdentifier, target->bundleIdentifier, false));
            request.anchor = InjectionAnchor::fresh(currentUptimeMillis(time));
        }
        request.warmStimulusToken = token;
        request.onPlannerMetadata = [&planned](const DiagnosticFields& fields) {
            for (const auto& [key, value] : fields)
                planned.insert_or_assign(key, value);
        };

        auto injecting = concurrency::spawn(time.main(), graph->textInjection().inject(std::move(request)));
        for (int turn = 0; turn < 20 && !injecting.isDone(); ++turn)
            time.advance(1s);
        ASSERT_TRUE(injecting.isDone());
        EXPECT_EQ(injecting.get().method,
                  fresh ? TextInjectionMethod::terminalElectronChatBlindPaste : TextInjectionMethod::blindBrowserPaste);
        EXPECT_EQ(page.field.value(), "Привет");
        EXPECT_EQ(planned["warm_stimulus_outcome"], "complete");
        EXPECT_EQ(planned["warm_stimulus_reads_completed"], "11");
    }
}

TEST(AppGraphCaptureSpool, ASpoolFileCountsAsHeldForItsAccountWhileAWriterOrALeaseHoldsIt) {
    concurrency::VirtualTime time;
    testsupport::TemporaryDirectory base;
    platform::sim::SimDesktop desktop{time, {.fileSystemRoot = base.path()}};
    PrivateFileBoundary files(desktop.fileSystem(), desktop.process(), desktop.crypto());
    auto spool = CaptureSpoolServices::make(files, desktop.crypto(), time);
    const std::string account(64, 'a');
    const std::string other(64, 'b');
    const AudioCaptureRecoveryIdentity identity{
        .namespaceDirectoryName = account, .requestID = desktop.crypto().randomUuid(), .context = std::nullopt};
    const auto url = files.captureRecoveryDirectory() / identity.fileName();
    EXPECT_FALSE(spool.holdsSpoolOf(account));

    spool.registry->activeSpoolURLs.insert(url);
    EXPECT_TRUE(spool.holdsSpoolOf(account));
    EXPECT_FALSE(spool.holdsSpoolOf(other));

    spool.registry->activeSpoolURLs.clear();
    spool.registry->leasedRecordURLs.insert(url);
    EXPECT_TRUE(spool.holdsSpoolOf(account));
    // A file that is no spool file of the current form belongs to nobody.
    spool.registry->leasedRecordURLs = {files.captureRecoveryDirectory() / ("capture-" + account + ".pcm32")};
    EXPECT_FALSE(spool.holdsSpoolOf(account));
}

// The hooks the graph joins the session with (memory safety's owner, the history adapter's mount) hold it weakly: once
// it is gone the questions answer false and the notices do nothing.
TEST(SessionHooksWithoutSession, EveryAnswerIsNeutralAndEveryRequestDoesNothing) {
    const std::weak_ptr<SessionMemorySafetyOwner> owner;
    const std::weak_ptr<SessionHistoryAccountRole> account;
    EXPECT_FALSE(memoryTerminationCheck(owner)());
    EXPECT_FALSE(memoryProtection(owner)());
    EXPECT_FALSE(historyMountClosure(account)("token"));
    memoryMitigation(owner)(AppMemoryPressureLevel::critical);
    memoryAdmissionReevaluation(owner)(MemorySafetyDiagnosticAction::periodicSample, std::nullopt, std::nullopt, 1);
    historyUnmountClosure(account)();
}

} // namespace
} // namespace orvane
