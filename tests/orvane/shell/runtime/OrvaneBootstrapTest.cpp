/*
 * Exercises OrvaneBootstrap's launch sequence under virtual time, from launch to either a built
 * runtime or an exit. The sequence covers polling until the application runs, the five-second
 * readiness watchdog, the single-instance lease kept in a shared folder, handover to an already
 * running copy, the duplicate and installation alerts, the election used when no lease can be
 * taken, and reopen requests that arrive early. Each LaunchCopy simulates one process with its own
 * pid, while the fixture's folder and bus are shared so that copies can see one another. Tests
 * that loop reset the bootstrap and release the lease at the end of each pass, so the next copy
 * starts from an empty lease folder.
 */
#include "orvane/shell/runtime/OrvaneBootstrap.h"

#include "orvane/shell/runtime/AppLaunchGuard.h"
#include "tests/orvane/shell/runtime/LaunchTestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testsupport::LaunchCopy;
using testsupport::traceEvents;
using Kind = OrvaneBootstrap::LaunchStateKind;
using Disposition = AppInstallationPolicy::LeaseDisposition;

// Every copy made through makeCopy uses this identifier; the watchdog writes the second constant
// to the trace when it fires.
constexpr std::string_view kBootstrapBundle = "com.varnel.dictation";
constexpr std::string_view kBootstrapTimeoutLine = "launch";

class OrvaneBootstrapTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    testsupport::TemporaryDirectory folder;
    // A single bus shared by all copies, so a notification posted by one copy reaches the others.
    std::shared_ptr<platform::sim::SimDistributedBus> bus = std::make_shared<platform::sim::SimDistributedBus>();

    // Copies made here differ only in pid; the shared folder and bus are what make them see each
    // other's lease and notifications.
    std::unique_ptr<LaunchCopy> makeCopy(std::int32_t pid) {
        return std::make_unique<LaunchCopy>(
            time, testsupport::LaunchCopyOptions{.sharedFolder = folder.path(),
                                                 .bus = bus,
                                                 .pid = pid,
                                                 .bundleIdentifier = std::string(kBootstrapBundle)});
    }

    // A real bundle folder, so that its canonical path exists.
    std::filesystem::path makeBundleFolder(const std::string& name) {
        auto path = folder.path() / name;
        std::filesystem::create_directories(path);
        // canonical() requires the path to exist, which is why the folder is created first.
        return std::filesystem::canonical(path);
    }

    // Exit statuses requested so far, in the order they were requested.
    std::vector<int> exits(LaunchCopy& copy) { return copy.desktop().process().exitRequests(); }
};

// The application is already running, so the first poll, which falls due at 200 ms, admits the
// launch.
TEST_F(OrvaneBootstrapTest, ARunningApplicationAtTheFirstPollIsAdmittedThereWithoutFurtherPolls) {
    auto copy = makeCopy(4242);
    copy->desktop().application().finishLaunching();
    auto bootstrap = copy->start();
    EXPECT_EQ(bootstrap->leaseDisposition(), Disposition::acquired);
    EXPECT_TRUE(bootstrap->hasArmedWatchdog());

    time.advance(199ms);
    EXPECT_EQ(copy->runtimesBuilt(), 0);
    time.advance(1ms);
    EXPECT_EQ(copy->runtimesBuilt(), 1);
    EXPECT_EQ(bootstrap->state().kind, Kind::runtime);
    EXPECT_FALSE(bootstrap->hasArmedWatchdog());
    // Nothing is left scheduled: the watchdog is disarmed and polling has stopped once the runtime
    // exists.
    EXPECT_EQ(time.pendingCount(), 0u);

    time.advance(30s);
    EXPECT_TRUE(exits(*copy).empty());
    EXPECT_EQ(copy->lifecycle().starts, 1);
    // One ensureSingleInstance entry is written when the lease is acquired directly.
    EXPECT_EQ(traceEvents(copy->traceFile()), std::vector<std::string>{"ensureSingleInstance"});
}

TEST_F(OrvaneBootstrapTest, TheLaunchIsAdmittedAtThePollThatFirstFindsTheApplicationRunning) {
    // The 25th poll (at 5.0 s) falls due with the watchdog, which was armed first and wins.
    for (int poll : {1, 7, 23}) {
        SCOPED_TRACE(poll);
        auto copy = makeCopy(4242);
        auto bootstrap = copy->start();
        const auto startedAt = time.now();
        time.advance(OrvaneBootstrap::kPollInterval * poll + 100ms);
        copy->desktop().application().finishLaunching(false);
        time.advance(99ms);
        EXPECT_EQ(copy->runtimesBuilt(), 0);
        time.advance(1ms);
        EXPECT_EQ(copy->runtimesBuilt(), 1);
        EXPECT_EQ(time.now() - startedAt, OrvaneBootstrap::kPollInterval * (poll + 1));
        time.advance(10s);
        EXPECT_TRUE(exits(*copy).empty());
        // Releasing the lease lets the next pass's copy acquire it again under the same pid.
        bootstrap.reset();
        copy->lease().release();
    }
}

// Nothing has happened at 4999 ms; at 5000 ms the watchdog ends the process with status 1.
TEST_F(OrvaneBootstrapTest, AnApplicationThatNeverRunsEndsTheLaunchWithStatusOneAfterFiveSeconds) {
    auto copy = makeCopy(4242);
    auto bootstrap = copy->start();
    time.advance(4999ms);
    EXPECT_TRUE(exits(*copy).empty());
    time.advance(1ms);

    // The 25th poll and the watchdog fall due together; both end the process with 1.
    const auto requested = exits(*copy);
    ASSERT_FALSE(requested.empty());
    // all_of is used because both the poll and the watchdog may request an exit, and every request
    // must carry status 1.
    EXPECT_TRUE(std::all_of(requested.begin(), requested.end(), [](int status) { return status == 1; }));
    EXPECT_EQ(bootstrap->state().kind, Kind::exiting);
    // Only one end reason is recorded, even though there may be two exit requests.
    EXPECT_EQ(copy->lifecycle().reasons, std::vector{LaunchEndReason::launchReadinessTimeout});
    EXPECT_EQ(copy->runtimesBuilt(), 0);
    time.advance(10s);
    EXPECT_EQ(copy->runtimesBuilt(), 0);
}

// The watchdog runs on its own queue, so it fires and asks for an immediate exit even while the
// main thread is blocked.
TEST_F(OrvaneBootstrapTest, TheWatchdogEndsALaunchWhoseMainThreadIsStuck) {
    auto copy = makeCopy(4242);
    auto bootstrap = copy->start();
    // A main-thread step that blocks for ten seconds: no poll can run, the watchdog's queue still can.
    time.main().postAfter(1s, [&] { time.blockingSleep(10s); });
    time.advance(1s);
    time.runUntilIdle();

    EXPECT_EQ(exits(*copy), std::vector<int>{1});
    EXPECT_EQ(copy->desktop().process().immediateExitRequests(), std::vector<int>{1});
    const auto events = traceEvents(copy->traceFile());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), kBootstrapTimeoutLine);
    EXPECT_TRUE(copy->lifecycle().reasons.empty()); // the poll's own verdict has not come yet
}

// The application finishes at 4 s, the poll at 4.2 s admits the launch and disarms the watchdog,
// so a further minute passes with no exit and no timeout trace line.
TEST_F(OrvaneBootstrapTest, ADisarmedWatchdogNeverEndsTheProcess) {
    auto copy = makeCopy(4242);
    auto bootstrap = copy->start();
    time.advance(4s);
    copy->desktop().application().finishLaunching();
    time.advance(200ms);
    ASSERT_EQ(bootstrap->state().kind, Kind::runtime);
    time.advance(1min);
    EXPECT_TRUE(exits(*copy).empty());
    const auto events = traceEvents(copy->traceFile());
    EXPECT_EQ(std::count(events.begin(), events.end(), kBootstrapTimeoutLine), 0);
}

// The same bundle path means the same installation, so the second copy finds the lease held,
// activates pid 4242, asks it for its main window and exits with 0 without showing an alert.
TEST_F(OrvaneBootstrapTest, ASecondCopyOfTheSameInstallationHandsOverToTheFirstAndExitsWithZero) {
    const auto bundle = makeBundleFolder("Orvane.app");
    auto first = makeCopy(4242);
    first->desktop().process().setBundlePath(bundle);
    first->desktop().application().finishLaunching();
    auto firstBootstrap = first->start();
    time.advance(200ms);
    ASSERT_EQ(firstBootstrap->state().kind, Kind::runtime);

    auto second = makeCopy(4343);
    second->desktop().process().setBundlePath(bundle);
    // Registers the first copy as a running application on the second copy's simulated desktop.
    second->desktop().launch(
        {.bundleIdentifier = std::string(kBootstrapBundle), .name = "Orvane", .bundlePath = bundle, .pid = 4242});
    second->desktop().application().finishLaunching();
    auto secondBootstrap = second->start();
    EXPECT_EQ(secondBootstrap->leaseDisposition(), Disposition::held);
    time.advance(200ms);

    EXPECT_EQ(exits(*second), std::vector<int>{0});
    EXPECT_EQ(secondBootstrap->state().kind, Kind::exiting);
    EXPECT_EQ(second->lifecycle().reasons, std::vector{LaunchEndReason::duplicateInstance});
    EXPECT_EQ(second->runtimesBuilt(), 0);
    // The activation is aimed at pid 4242 exactly once.
    EXPECT_EQ(second->desktop().callLog().count("workspace.activate", "1", 4242), 1u);
    EXPECT_EQ(second->desktop().callLog().count("distributed.post", "com.varnel.dictation.request-main-window"), 1u);
    EXPECT_TRUE(second->desktop().alerts().shown().empty());

    // Running the queues delivers the distributed notification, and the first copy answers it by
    // showing its status window.
    time.runUntilIdle();
    EXPECT_EQ(first->runtimeRecord().statusWindows, 1);
    EXPECT_TRUE(exits(*first).empty());
    time.advance(10s);
    EXPECT_TRUE(exits(*second) == std::vector<int>{0}); // the help watchdog was disarmed before leaving
}

// Two different bundle paths mean another installation holds the instance, so the second copy
// shows the duplicate alert instead of handing over.
TEST_F(OrvaneBootstrapTest, AnotherInstallationHoldingTheInstanceGetsTheDuplicateAlertAndARetryAdmitsThisCopy) {
    auto first = makeCopy(4242);
    first->desktop().process().setBundlePath(makeBundleFolder("Downloads/Orvane.app"));
    first->desktop().application().finishLaunching();
    auto firstBootstrap = first->start();
    time.advance(200ms);

    auto second = makeCopy(4343);
    second->desktop().process().setBundlePath(makeBundleFolder("Applications/Orvane.app"));
    second->desktop().launch({.bundleIdentifier = std::string(kBootstrapBundle),
                              .name = "Orvane",
                              .bundlePath = folder.path() / "Downloads" / "Orvane.app",
                              .pid = 4242});
    second->desktop().application().finishLaunching();
    // While the alert is up the user quits the other copy, then asks for a retry.
    second->desktop().alerts().answerNext(0, [&](const platform::AlertRequest&) {
        firstBootstrap.reset();
        first->lease().release();
    });
    auto secondBootstrap = second->start();
    time.advance(200ms);

    const auto& shown = second->desktop().alerts().shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].messageText, "Другая копия Tavrin уже работает");
    EXPECT_EQ(shown[0].buttons, (std::vector<std::string>{"Повторить запуск", "Открыть «Программы»", "Закрыть"}));
    // The retry ran on the next main turn.
    EXPECT_EQ(secondBootstrap->state().kind, Kind::runtime);
    // The retry acquired the lease that the first copy had released.
    EXPECT_EQ(secondBootstrap->leaseDisposition(), Disposition::acquired);
    EXPECT_EQ(second->runtimesBuilt(), 1);
    time.advance(10s);
    EXPECT_TRUE(exits(*second).empty());
}

// Button 1 opens one folder, while buttons 2 and -1 open none; every answer exits with 0 and
// records no end reason, unlike an automatic handover.
TEST_F(OrvaneBootstrapTest, TheDuplicateAlertsOtherButtonsEndTheLaunchWithZero) {
    struct Case {
        int button;
        std::size_t foldersOpened;
    };
    for (const Case& c : {Case{1, 1}, Case{2, 0}, Case{-1, 0}}) {
        SCOPED_TRACE(c.button);
        auto first = makeCopy(4242);
        first->desktop().application().finishLaunching();
        auto firstBootstrap = first->start();
        time.advance(200ms);
        auto second = makeCopy(4343);
        second->desktop().launch({.bundleIdentifier = std::string(kBootstrapBundle), .name = "Orvane", .pid = 4242});
        second->desktop().application().finishLaunching();
        second->desktop().alerts().answerNext(c.button);
        auto secondBootstrap = second->start();
        time.advance(200ms);
        EXPECT_EQ(exits(*second), std::vector<int>{0});
        EXPECT_EQ(second->desktop().workspace().openedFolders().size(), c.foldersOpened);
        EXPECT_TRUE(second->lifecycle().reasons.empty());
        // Frees the lease so the next pass's first copy can acquire it.
        firstBootstrap.reset();
        first->lease().release();
    }
}

// Where a package manager installs applications there is no copy step: a read-only or odd location is simply where
// the package put us, and another running copy is quit from the system monitor, not found in an applications folder.
TEST_F(OrvaneBootstrapTest, ADesktopWithoutAnApplicationsFolderNeverAsksForAnInstallationAndOffersNoFolder) {
    // Without an applications directory, a read-only bundle is treated as an installed copy, so no
    // installation alert appears.
    auto copy = makeCopy(4242);
    const auto bundle = makeBundleFolder("usr/bin");
    copy->desktop().process().setBundlePath(bundle);
    copy->desktop().fileSystem().setVolumeReadOnly(bundle, true);
    copy->desktop().application().finishLaunching();
    auto dependencies = copy->dependencies();
    dependencies.applicationsDirectory = std::nullopt;
    auto bootstrap = OrvaneBootstrap::make(std::move(dependencies));
    time.advance(200ms);
    EXPECT_EQ(bootstrap->state().kind, Kind::runtime) << "a read-only system folder is an installed copy here";
    EXPECT_TRUE(copy->desktop().alerts().shown().empty());

    // Here the duplicate alert has only two buttons and no folder choice, and its informative text
    // carries the system-monitor wording rather than the other one.
    for (const int button : {1, -1}) {
        SCOPED_TRACE(button);
        auto second = makeCopy(4343);
        second->desktop().launch({.bundleIdentifier = std::string(kBootstrapBundle), .name = "Orvane", .pid = 4242});
        second->desktop().application().finishLaunching();
        second->desktop().alerts().answerNext(button);
        auto secondDependencies = second->dependencies();
        secondDependencies.applicationsDirectory = std::nullopt;
        auto secondBootstrap = OrvaneBootstrap::make(std::move(secondDependencies));
        time.advance(200ms);
        const auto& shown = second->desktop().alerts().shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].buttons, (std::vector<std::string>{"Повторить запуск", "Закрыть"}));
        EXPECT_NE(shown[0].informativeText.find("системном мониторе"), std::string::npos);
        EXPECT_EQ(shown[0].informativeText.find("Мониторинге системы"), std::string::npos);
        EXPECT_TRUE(second->desktop().workspace().openedFolders().empty()) << "«Закрыть» only closes";
        EXPECT_EQ(exits(*second), std::vector<int>{0});
    }
}

// The lease is made unavailable by placing a file where the lease folder belongs, and the election
// then compares launch instants and pids. In the first case the other copy started at the same
// instant with pid 4242, lower than 4343, so this copy yields; in the second case the clock
// advances before the other copy is registered, so this copy wins.
TEST_F(OrvaneBootstrapTest, WithTheLeaseUnavailableTheElectionDecides) {
    struct Case {
        const char* label;
        bool otherLaunchesLater;
        Kind expected;
    };
    for (const Case& c : {Case{"other copy launched at the same instant with a lower pid", false, Kind::recovery},
                          Case{"other copy launched later", true, Kind::runtime}}) {
        SCOPED_TRACE(c.label);
        auto copy = makeCopy(4343);
        // A file where the lease folder belongs makes the lease unavailable.
        const auto temporary = copy->desktop().fileSystem().userTemporaryDirectory();
        ASSERT_TRUE(temporary);
        testsupport::writeFile(*temporary / "tavrin-instance-leases", "not a folder");
        if (c.otherLaunchesLater)
            time.advance(1s);
        copy->desktop().launch({.bundleIdentifier = std::string(kBootstrapBundle), .name = "Orvane", .pid = 4242});
        copy->desktop().application().finishLaunching();
        // Button 2 is preset so that the yielding copy's alert ends the launch with status 0.
        copy->desktop().alerts().answerNext(2);
        auto bootstrap = copy->start();
        EXPECT_EQ(bootstrap->leaseDisposition(), Disposition::unavailable);
        time.advance(200ms);
        if (c.expected == Kind::recovery) {
            EXPECT_EQ(copy->desktop().alerts().shown().size(), 1u);
            EXPECT_EQ(exits(*copy), std::vector<int>{0});
        } else {
            EXPECT_EQ(bootstrap->state().kind, Kind::runtime);
            EXPECT_TRUE(copy->desktop().alerts().shown().empty());
        }
        // Removing the file restores the lease folder for the next pass.
        std::filesystem::remove(*temporary / "tavrin-instance-leases");
    }
}

// With no other copy running, an unavailable lease still admits the launch; the trace then holds
// two ensureSingleInstance entries instead of one.
TEST_F(OrvaneBootstrapTest, WithTheLeaseUnavailableAndNoOtherCopyTheLaunchIsAdmitted) {
    auto copy = makeCopy(4242);
    const auto temporary = copy->desktop().fileSystem().userTemporaryDirectory();
    ASSERT_TRUE(temporary);
    testsupport::writeFile(*temporary / "tavrin-instance-leases", "not a folder");
    copy->desktop().application().finishLaunching();
    auto bootstrap = copy->start();
    time.advance(200ms);
    EXPECT_EQ(bootstrap->leaseDisposition(), Disposition::unavailable);
    EXPECT_EQ(bootstrap->state().kind, Kind::runtime);
    EXPECT_EQ(traceEvents(copy->traceFile()),
              (std::vector<std::string>{"ensureSingleInstance", "ensureSingleInstance"}));
}

// Without a bundle identifier there is no lease and no running-application query, and the launch
// is admitted directly.
TEST_F(OrvaneBootstrapTest, WithoutABundleIdentifierNothingIsObservedAndTheLaunchIsAdmittedWithoutElection) {
    auto copy = std::make_unique<LaunchCopy>(
        time, testsupport::LaunchCopyOptions{
                  .sharedFolder = folder.path(), .bus = bus, .pid = 4242, .bundleIdentifier = std::nullopt});
    copy->desktop().application().finishLaunching();
    auto bootstrap = copy->start();
    EXPECT_EQ(bootstrap->leaseDisposition(), Disposition::unavailable);
    time.advance(200ms);
    EXPECT_EQ(bootstrap->state().kind, Kind::runtime);
    EXPECT_EQ(copy->desktop().callLog().count("workspace.runningApplications"), 0u);
}

// A reopen posted before the application finishes is held by the bootstrap. Once the runtime is
// built, a finished runtime serves it as a status window, and an unfinished one keeps it as a
// pending request.
TEST_F(OrvaneBootstrapTest, AReopenRequestBeforeTheRuntimeExistsIsServedOnceItIsBuilt) {
    struct Case {
        bool finished;
        int statusWindows;
        int pendingRequests;
    };
    for (const Case& c : {Case{true, 1, 0}, Case{false, 0, 1}}) {
        auto copy = makeCopy(4242);
        copy->runtimeRecord().finished = c.finished;
        auto bootstrap = copy->start();
        ASSERT_TRUE(copy->desktop().distributedNotifications().post("com.varnel.dictation.request-main-window"));
        time.runUntilIdle();
        EXPECT_TRUE(bootstrap->pendingReopenRequest());
        copy->desktop().application().finishLaunching();
        time.advance(200ms);
        EXPECT_FALSE(bootstrap->pendingReopenRequest());
        EXPECT_EQ(copy->runtimeRecord().statusWindows, c.statusWindows);
        EXPECT_EQ(copy->runtimeRecord().pendingReopenRequests, c.pendingRequests);
        bootstrap.reset();
        copy->lease().release();
    }
}

// One unfit-installation scenario, together with the alert text and first button it should
// produce.
struct InstallationCase {
    const char* label;
    bool translocated;
    bool readOnly;
    bool installedCopy;
    const char* message;
    const char* firstButton;
    // What the first button did.
    std::size_t revealed;
    std::size_t foldersOpened;
};

class OrvaneBootstrapInstallationTest : public OrvaneBootstrapTest,
                                        public ::testing::WithParamInterface<InstallationCase> {};

// An unfit location is detected at make(), before any lease is taken; the help alert appears at
// 200 ms and exits with 0, and the watchdog is disarmed, as the single exit after ten more seconds
// shows.
TEST_P(OrvaneBootstrapInstallationTest, AnUnfitInstallationGetsHelpAndNoLeaseAndExitsWithZero) {
    const auto& c = GetParam();
    auto copy = makeCopy(4242);
    const auto bundle =
        makeBundleFolder(c.translocated ? "private/AppTranslocation/ABC/d/Orvane.app" : "Volumes/Orvane/Orvane.app");
    copy->desktop().process().setBundlePath(bundle);
    if (c.readOnly)
        copy->desktop().fileSystem().setVolumeReadOnly(bundle, true);
    const auto applications = makeBundleFolder("Applications");
    // An installed copy is an executable file plus an Info.plist that names the same bundle
    // identifier and executable.
    if (c.installedCopy) {
        const auto executable = applications / "Orvane.app" / "Contents" / "MacOS" / "Orvane";
        std::filesystem::create_directories(executable.parent_path());
        testsupport::writeFile(executable, "#!/bin/sh\n");
        std::filesystem::permissions(executable, std::filesystem::perms::owner_all);
        copy->desktop().workspace().setPropertyList(
            applications / "Orvane.app" / "Contents" / "Info.plist",
            platform::PropertyValue(platform::PropertyValue::Dictionary{
                {"CFBundleIdentifier", platform::PropertyValue(std::string(kBootstrapBundle))},
                {"CFBundleExecutable", platform::PropertyValue(std::string("Orvane"))}}));
    }
    copy->desktop().application().finishLaunching();
    auto dependencies = copy->dependencies();
    dependencies.applicationsDirectory = applications;
    auto bootstrap = OrvaneBootstrap::make(std::move(dependencies));
    EXPECT_EQ(bootstrap->state().kind, Kind::awaitingInstallation);
    EXPECT_FALSE(copy->lease().holdsLease());
    EXPECT_TRUE(bootstrap->hasArmedWatchdog());

    time.advance(200ms);
    const auto& shown = copy->desktop().alerts().shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].messageText, c.message);
    ASSERT_EQ(shown[0].buttons.size(), 2u);
    EXPECT_EQ(shown[0].buttons[0], c.firstButton);
    EXPECT_EQ(shown[0].buttons[1], "Закрыть Tavrin");
    EXPECT_EQ(copy->desktop().workspace().revealedItems().size(), c.revealed);
    EXPECT_EQ(copy->desktop().workspace().openedFolders().size(), c.foldersOpened);
    EXPECT_EQ(exits(*copy), std::vector<int>{0});
    EXPECT_EQ(copy->runtimesBuilt(), 0);
    time.advance(10s);
    EXPECT_EQ(exits(*copy), std::vector<int>{0});
}

// Each instance is named after its case label.
INSTANTIATE_TEST_SUITE_P(
    Sources, OrvaneBootstrapInstallationTest,
    ::testing::Values(
        InstallationCase{"translocated", true, false, false, "Сначала установите Tavrin", "Открыть «Программы»", 0, 1},
        InstallationCase{"translocatedOnReadOnly", true, true, false, "Сначала установите Tavrin",
                         "Открыть «Программы»", 0, 1},
        InstallationCase{"readOnly", false, true, false, "Сначала установите Tavrin", "Показать окно установки", 1, 0},
        InstallationCase{"translocatedWithACopyInstalled", true, false, true, "В «Программах» уже есть Tavrin",
                         "Показать в «Программах»", 1, 0},
        InstallationCase{"readOnlyWithACopyInstalled", false, true, true, "В «Программах» уже есть Tavrin",
                         "Показать в «Программах»", 1, 0}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace orvane

namespace orvane {
namespace {

// Runtime evidence starts exactly once and immediately before the runtime is built. Nothing runs
// at make(), and a later reopen does not start it again.
TEST_F(OrvaneBootstrapTest, TheRuntimeEvidenceStartsOnceJustBeforeTheRuntimeIsBuilt) {
    auto copy = makeCopy(4242);
    copy->desktop().application().finishLaunching();
    std::vector<std::string> steps;
    auto dependencies = copy->dependencies();
    dependencies.startRuntimeEvidence = [&] { steps.push_back("evidence"); };
    // The original factory is moved into the wrapper's capture, so each call records its step and
    // then builds the real runtime.
    dependencies.makeRuntime = [&, build = std::move(dependencies.makeRuntime)](const auto& presentation) {
        steps.push_back("runtime");
        return build(presentation);
    };
    auto bootstrap = OrvaneBootstrap::make(std::move(dependencies));
    EXPECT_TRUE(steps.empty()) << "nothing before the launch is admitted";
    time.advance(30s);
    bootstrap->handleReopenRequest();
    time.runUntilIdle();
    EXPECT_EQ(steps, (std::vector<std::string>{"evidence", "runtime"}));
}

} // namespace
} // namespace orvane
