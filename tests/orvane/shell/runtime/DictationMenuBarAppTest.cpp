/*
 * Tests for the menu-bar application's start and its delegate, each run against a simulated launch
 * copy on virtual time. Each test calls start, which either ends the process before anything is
 * opened (a release probe, an unknown channel) or returns an app whose bootstrap builds the
 * runtime only after finishLaunching and some virtual time. The tests then drive the desktop's
 * application (terminate, reopen, alerts) and check runs, exit requests, lease folders, status
 * windows and the lifecycle record on disk. A last test checks the edit menu's fixed item list.
 */
#include "orvane/shell/runtime/DictationMenuBarApp.h"

#include "orvane/diagnostics/evidence/AppLifecycleDiagnostics.h"
#include "orvane/shell/runtime/AppEditMenu.h"
#include "orvane/shell/runtime/ReleaseLaunchProbe.h"
#include "platform/KeyboardEvents.h"
#include "tests/orvane/shell/runtime/LaunchTestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace orvane {
namespace {

using namespace std::chrono_literals;

class DictationMenuBarAppTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    testsupport::TemporaryDirectory folder;
    std::shared_ptr<platform::sim::SimDistributedBus> bus = std::make_shared<platform::sim::SimDistributedBus>();
    // The launch copy shares this fixture's virtual time, temporary folder and bus, so everything
    // a test checks about files or the desktop goes through it.
    testsupport::LaunchCopy copy{time, {.sharedFolder = folder.path(), .bus = bus}};

    // No discard settlement and no termination cleanup, so quitting never waits on erasures here.
    std::unique_ptr<DictationMenuBarApp> start() {
        return DictationMenuBarApp::start(
            {.bootstrap = copy.dependencies(), .discards = nullptr, .terminationCleanup = {}});
    }
    // The lease folder lives under a per-user temporary folder named by the effective user ID; its
    // existence shows the bootstrap tried to take a lease.
    bool anyLeaseFolder() {
        return std::filesystem::exists(folder.path() / "tmp" / ("orvane-" + std::to_string(::geteuid())) /
                                       "tavrin-instance-leases");
    }
};

TEST_F(DictationMenuBarAppTest, AnAnsweredProbeEndsTheStartBeforeAnyLeaseOrTrace) {
    // Both probe variables set make start answer the probe: it returns nullptr and asks to exit
    // with status 0, leaving no lease, trace or log line.
    copy.desktop().process().setEnvironmentValue(std::string(kReleaseLaunchProbeVariable), "1");
    copy.desktop().process().setEnvironmentValue(std::string(kReleaseLaunchProbeNonceVariable),
                                                 "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(start(), nullptr);
    EXPECT_EQ(copy.desktop().process().exitRequests(), std::vector<int>{0});
    EXPECT_FALSE(anyLeaseFolder());
    EXPECT_FALSE(std::filesystem::exists(copy.traceFile()));
    EXPECT_TRUE(copy.desktop().log().lines().empty());
}

TEST_F(DictationMenuBarAppTest, ABundleIdentifierOfNoChannelEndsTheProcessBeforeAnythingIsOpened) {
    copy.desktop().process().setBundleIdentifier("com.example.unknown");
    EXPECT_EQ(start(), nullptr);
    // Exactly one exit request, with the missing-channel status, and exactly one log line that
    // names the unrecognised identifier.
    EXPECT_EQ(copy.desktop().process().exitRequests(),
              std::vector<int>{DictationMenuBarApp::kMissingChannelContractExitStatus});
    EXPECT_FALSE(anyLeaseFolder());
    const auto lines = copy.desktop().log().lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("channel_contract_missing"), std::string::npos);
    EXPECT_NE(lines[0].find("com.example.unknown"), std::string::npos);
}

TEST_F(DictationMenuBarAppTest, AnOrdinaryStartInstallsTheDelegateAndRunsTheBootstrap) {
    auto app = start();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->channelContract().channel, AppChannel::prod);
    EXPECT_EQ(app->bootstrap().leaseDisposition(), AppInstallationPolicy::LeaseDisposition::acquired);
    // The runtime is built only after launching finishes and virtual time moves on; before that
    // the bootstrap holds only the lease.
    copy.desktop().application().finishLaunching();
    time.advance(200ms);
    EXPECT_NE(app->bootstrap().runtime(), nullptr);

    copy.desktop().application().terminate();
    EXPECT_TRUE(copy.desktop().application().isTerminated());
}

TEST_F(DictationMenuBarAppTest, AFailedErasureAtQuitShowsTheStatusWindowOfTheRuntime) {
    // A settlement that always reports unsettled discards and fails each wait, so every quit takes
    // the failed-erasure path.
    class AlwaysFailing final : public PrivacyDiscardSettlement {
    public:
        bool hasUnsettledDiscards() const override { return true; }
        void whenSettled(std::function<void(bool)> completion) override { completion(false); }
    } failing;
    auto app =
        DictationMenuBarApp::start({.bootstrap = copy.dependencies(), .discards = &failing, .terminationCleanup = {}});
    ASSERT_NE(app, nullptr);
    // The first quit comes before the runtime exists.
    copy.desktop().application().terminate();
    time.runUntilIdle();
    EXPECT_EQ(copy.runtimeRecord().statusWindows, 0); // no runtime yet: nothing to show

    // With the runtime built, the same failure now opens its status window once.
    copy.desktop().application().finishLaunching();
    time.advance(200ms);
    copy.desktop().application().terminate();
    time.runUntilIdle();
    EXPECT_EQ(copy.runtimeRecord().statusWindows, 1);
    // The failed erasure keeps the application from terminating.
    EXPECT_FALSE(copy.desktop().application().isTerminated());
}

TEST_F(DictationMenuBarAppTest,
       AReopenBeforeTheRuntimeExistsIsTracedAndBuildsNothingAndAfterwardsShowsTheStatusWindow) {
    auto app = start();
    ASSERT_NE(app, nullptr);
    // A reopen with no runtime is answered but builds nothing and shows no window.
    copy.desktop().application().reopen(false);
    time.runUntilIdle();
    EXPECT_EQ(copy.runtimesBuilt(), 0);
    EXPECT_FALSE(app->bootstrap().pendingReopenRequest()); // unlike a second copy's request, nothing waits
    // One answer, true, for the one reopen so far.
    EXPECT_EQ(copy.desktop().application().reopenAnswers(), std::vector<bool>{true});

    copy.desktop().application().finishLaunching();
    time.advance(200ms);
    ASSERT_EQ(copy.runtimesBuilt(), 1);
    EXPECT_EQ(copy.runtimeRecord().statusWindows, 0);
    copy.desktop().application().reopen(true);
    time.runUntilIdle();
    EXPECT_EQ(copy.runtimeRecord().statusWindows, 1);
    const auto events = testsupport::traceEvents(copy.traceFile());
    // Both reopens, before and after the runtime exists, reach the launch trace.
    EXPECT_EQ(std::count(events.begin(), events.end(), "applicationShouldHandleReopen"), 2);
}

TEST_F(DictationMenuBarAppTest, AReopenWhileInstallationHelpIsUpRaisesTheAlertAndBuildsNothing) {
    const auto bundle = folder.path() / "Volumes" / "Orvane" / "Orvane.app";
    std::filesystem::create_directories(bundle);
    copy.desktop().process().setBundlePath(std::filesystem::canonical(bundle));
    // A bundle on a read-only volume is what brings up the installation help alert instead of a
    // runtime.
    copy.desktop().fileSystem().setVolumeReadOnly(std::filesystem::canonical(bundle), true);
    auto app = start();
    ASSERT_NE(app, nullptr);
    // The user reopens the application while the help alert is on screen.
    copy.desktop().alerts().answerNext(1, [&](const platform::AlertRequest&) {
        // Counting activations across the call shows the reopen activates the application exactly
        // once and builds nothing.
        const auto activationsBefore = copy.desktop().callLog().count("application.activate");
        app->delegate().handleReopen(false);
        EXPECT_EQ(copy.desktop().callLog().count("application.activate"), activationsBefore + 1);
    });
    copy.desktop().application().finishLaunching();
    time.advance(200ms);
    EXPECT_EQ(copy.desktop().alerts().shown().size(), 1u);
    EXPECT_EQ(copy.runtimesBuilt(), 0);
    EXPECT_EQ(copy.runtimeRecord().statusWindows, 0);
    // The help alert ends the process with exit status 0.
    EXPECT_EQ(copy.desktop().process().exitRequests(), std::vector<int>{0});
}

// A termination signal before the runtime exists: while the launch awaits admission, while the election's
// duplicate-instance alert is up, while the installation help is up. The process goes right after will-terminate, so
// will-terminate itself ends the launch's record; otherwise the record keeps no end and the next technical report
// counts an orderly quit as a crash. The quit records no reason of its own.
TEST_F(DictationMenuBarAppTest, AQuitBeforeTheRuntimeExistsEndsTheLaunchsRecordAtWillTerminate) {
    // Each moment is one way the launch can still be waiting when the quit comes.
    enum class Moment { admission, election, installationHelp };
    struct Case {
        const char* name;
        Moment moment;
    };
    for (const Case& c : {Case{"awaiting admission", Moment::admission}, Case{"election", Moment::election},
                          Case{"installation help", Moment::installationHelp}}) {
        SCOPED_TRACE(c.name);
        testsupport::TemporaryDirectory caseFolder;
        // A fresh folder per case keeps one case's lease and trace from reaching the next; pid
        // 4343 is above the older copy's 4242, which the election case needs.
        testsupport::LaunchCopy caseCopy{time, {.sharedFolder = caseFolder.path(), .bus = bus, .pid = 4343}};
        platform::sim::SimDesktop& desktop = caseCopy.desktop();
        std::optional<int> endsAtWillTerminate;
        const auto quit = [&] {
            desktop.application().terminate();
            // Read right after terminate returns, so the count is what will-terminate itself
            // wrote, not anything recorded later.
            endsAtWillTerminate = caseCopy.lifecycle().ends;
        };
        if (c.moment == Moment::election) {
            // The lease cannot be taken and an older copy with a lower pid runs: the election leaves it in charge.
            const auto temporary = desktop.fileSystem().userTemporaryDirectory();
            ASSERT_TRUE(temporary);
            // A plain file where the lease folder belongs makes the lease impossible to take.
            testsupport::writeFile(*temporary / "tavrin-instance-leases", "not a folder");
            desktop.launch({.bundleIdentifier = std::string("com.varnel.dictation"), .name = "Orvane", .pid = 4242});
        } else if (c.moment == Moment::installationHelp) {
            const auto bundle = caseFolder.path() / "Volumes" / "Orvane" / "Orvane.app";
            std::filesystem::create_directories(bundle);
            desktop.process().setBundlePath(std::filesystem::canonical(bundle));
            desktop.fileSystem().setVolumeReadOnly(std::filesystem::canonical(bundle), true);
        }
        // For the two alert moments the quit is issued from inside the alert's answer, so it
        // happens while the alert is up.
        if (c.moment != Moment::admission)
            desktop.alerts().answerNext(1, [&](const platform::AlertRequest&) { quit(); });

        auto app = DictationMenuBarApp::start(
            {.bootstrap = caseCopy.dependencies(), .discards = nullptr, .terminationCleanup = {}});
        ASSERT_NE(app, nullptr);
        // During admission there is no alert: the quit comes straight after start, before
        // launching finishes.
        if (c.moment == Moment::admission) {
            quit();
        } else {
            desktop.application().finishLaunching();
            time.advance(200ms);
            EXPECT_EQ(desktop.alerts().shown().size(), 1u);
        }
        EXPECT_EQ(caseCopy.runtimesBuilt(), 0);
        EXPECT_TRUE(desktop.application().isTerminated());
        // Exactly one end recorded, and no quit reason, in every case.
        EXPECT_EQ(endsAtWillTerminate, 1);
        EXPECT_TRUE(caseCopy.lifecycle().reasons.empty());
    }
}

// The record itself, read back as the next launch's technical report reads it: the launch quit during admission has
// its end and no reason, the mark of an orderly end.
TEST_F(DictationMenuBarAppTest, AQuitDuringAdmissionLeavesARecordThatReadsAsAnOrderlyEnd) {
    // Lifecycle records go under the private root, where both the launch and the later reader find
    // them.
    const DiagnosticFileFolder records =
        DiagnosticFileFolder::underPrivateRoot(copy.privateFiles(), "diagnostics/lifecycle-v1");
    platform::sim::SimDesktop& desktop = copy.desktop();
    const auto identity = [&] { return currentAppProcessIdentity(desktop.process(), desktop.fileSystem()); };
    // Each lifecycle object gets its own random launch ID; this one is the launch being quit.
    AppLifecycleDiagnostics lifecycle(records, desktop.crypto().randomUuid(), identity);
    copy.useLifecycle(lifecycle);
    auto app = start();
    ASSERT_NE(app, nullptr);
    time.advance(100ms);
    desktop.application().terminate();
    // Dropping the app ends it as the process would before the record is read back.
    app.reset();

    // A second object with a new launch ID reads the folder as the next launch's report does.
    AppLifecycleDiagnostics next(records, desktop.crypto().randomUuid(), identity);
    const auto recent = next.recentRecords();
    const auto quitLaunch = std::find_if(recent.begin(), recent.end(), [&](const AppLifecycleRecord& record) {
        return record.launchID == lifecycle.launchID();
    });
    ASSERT_NE(quitLaunch, recent.end());
    ASSERT_TRUE(quitLaunch->endedAt.has_value());
    // The end is no earlier than the start on the virtual clock.
    EXPECT_GE(*quitLaunch->endedAt, quitLaunch->startedAt);
    EXPECT_EQ(quitLaunch->requestedReason, std::nullopt);
    // Seen from the next launch, the quit launch is no longer the current one.
    EXPECT_EQ(quitLaunch->isCurrent, false);
}

// Six items in order; only the cut item's flag is true, marking the one separator before it.
TEST(AppEditMenu, SixItemsInMenuOrderWithOneSeparatorBeforeCut) {
    using namespace platform::modifier_flag;
    const std::vector<AppEditMenu::ItemSpec> expected = {
        {"Отменить", "z", command, "undo:", false},  {"Повторить", "z", command | shift, "redo:", false},
        {"Вырезать", "x", command, "cut:", true},    {"Копировать", "c", command, "copy:", false},
        {"Вставить", "v", command, "paste:", false}, {"Выбрать всё", "a", command, "selectAll:", false},
    };
    EXPECT_EQ(AppEditMenu::itemSpecs(), expected);
    // The same address on two calls shows itemSpecs hands back one stored list rather than
    // building it per call.
    EXPECT_EQ(&AppEditMenu::itemSpecs(), &AppEditMenu::itemSpecs());
    EXPECT_STREQ(AppEditMenu::kTitle, "Правка");
}

} // namespace
} // namespace orvane
