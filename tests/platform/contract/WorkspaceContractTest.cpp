/*
 * Checks the Workspace contract against a simulated desktop and a real X11 session on a private
 * Xvfb display. That session runs openbox and two Tk entry windows, and xdotool stands in for the
 * user's clicks. Each world starts two applications, records their pids and offers ways to bring
 * one forward, end one, and wait on or settle its deliveries. The fixture's SetUp skips a test
 * whenever the world reports a non-empty unavailable() reason, which only the X11 world can
 * produce.
 */
#include "platform/Workspace.h"

#include "concurrency/VirtualTime.h"
#include "platform/linux/x11/X11Desktop.h"
#include "platform/sim/SimDesktop.h"
#include "tests/platform/contract/ContractTesting.h"
#include "tests/support/TestThreadExecutor.h"
#include "tests/support/X11DesktopPeers.h"
#include "tests/support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvane::platform {
namespace {

// Two applications of the simulated desktop; the user clicks them.
struct SimWorkspaceWorld {
    static constexpr std::string_view kName = "Sim";
    concurrency::VirtualTime time;
    sim::SimDesktop desktop{time};
    std::vector<std::int32_t> pids;

    SimWorkspaceWorld() {
        for (const char* bundle : {"com.example.first", "com.example.second"})
            pids.push_back(desktop.workspace().launch({.bundleIdentifier = bundle}).pid);
    }
    // The simulated desktop always exists, so its reason is always empty.
    std::string unavailable() const { return {}; }
    Workspace& workspace() { return desktop.workspace(); }
    void bringForward(std::size_t index) { desktop.workspace().bringToFront(pids[index]); }
    void end(std::size_t index) { desktop.workspace().quit(pids[index]); }
    bool runUntil(const std::function<bool()>& done) { return testsupport::runVirtualTimeUntil(time, done); }
    void settle() { time.runUntilIdle(); }
};

// Two Tk entries under openbox on a private display; the user's clicks are xdotool's activations.
struct X11WorkspaceWorld {
    static constexpr std::string_view kName = "X11";
    // The display starts as the first member, so every later member can build on it or record why
    // it could not.
    std::expected<std::unique_ptr<testsupport::XvfbDisplay>, std::string> display =
        testsupport::XvfbDisplay::start(testsupport::XvfbDisplay::OpenGl::leftOut);
    std::unique_ptr<testsupport::OpenboxWindowManager> windowManager;
    std::vector<std::unique_ptr<testsupport::TkTextEntry>> entries;
    testsupport::TestThreadExecutor executor;
    std::unique_ptr<linux_host::X11Desktop> desktop;
    std::vector<std::int32_t> pids;
    std::string failure;

    // Each step stops at the first failure and keeps its error. The members after it stay empty,
    // which is safe only because SetUp then skips the test.
    X11WorkspaceWorld() {
        if (!display) {
            failure = display.error();
            return;
        }
        auto manager = testsupport::OpenboxWindowManager::start(**display);
        if (!manager) {
            failure = manager.error();
            return;
        }
        windowManager = std::move(*manager);
        for (const char* title : {"first", "second"}) {
            auto started = testsupport::TkTextEntry::start(**display, title);
            if (!started) {
                failure = started.error();
                return;
            }
            pids.push_back((*started)->pid());
            entries.push_back(std::move(*started));
        }
        // The desktop is declared after the executor, so it is destroyed first and never outlives
        // the executor it was given.
        auto connected = linux_host::X11Desktop::connect(executor, {.display = (*display)->name()});
        if (!connected)
            failure = connected.error();
        else
            desktop = std::move(*connected);
    }
    std::string unavailable() const { return failure; }
    Workspace& workspace() { return desktop->workspace(); }
    void bringForward(std::size_t index) {
        auto activated =
            testsupport::runX11Peer(**display, "xdotool", {"windowactivate", "--sync", entries[index]->window()});
        ASSERT_TRUE(activated) << activated.error();
        // Waiting for the window to become active keeps the test from reading the workspace before
        // the window manager has switched focus.
        ASSERT_TRUE(testsupport::waitForActiveWindow(**display, entries[index]->window(), testsupport::kRealWaitLimit));
    }
    void end(std::size_t index) { entries[index]->closeAndReadEntry(); }
    bool runUntil(const std::function<bool()>& done) { return executor.runUntil(done, testsupport::kRealWaitLimit); }
    void settle() {
        // The predicate never holds, so this simply drains whatever arrives within 300 ms.
        executor.runUntil([] { return false; }, std::chrono::milliseconds(300));
    }
};

template <class World>
class WorkspaceContract : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp stops the test body from running, so no test touches a missing display
        // or desktop.
        if (auto reason = world.unavailable(); !reason.empty())
            GTEST_SKIP() << reason;
    }
    World world;
};

using WorkspaceImplementations = ::testing::Types<SimWorkspaceWorld, X11WorkspaceWorld>;
TYPED_TEST_SUITE(WorkspaceContract, WorkspaceImplementations, testsupport::ImplementationName);

TYPED_TEST(WorkspaceContract, TheApplicationTheUserBringsForwardIsFrontmostAndRunning) {
    auto& workspace = this->world.workspace();
    // The second application is used, so it must take over the front rather than already hold it.
    this->world.bringForward(1);
    const auto pid = this->world.pids[1];
    auto front = workspace.frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->pid, pid);
    EXPECT_TRUE(front->isActive);
    EXPECT_TRUE(front->bundleIdentifier);
    auto running = workspace.runningApplication(pid);
    ASSERT_TRUE(running);
    EXPECT_EQ(running->bundleIdentifier, front->bundleIdentifier);
    auto all = workspace.runningApplications();
    EXPECT_TRUE(std::ranges::any_of(all, [&](const RunningApplication& app) { return app.pid == pid; }));
}

TYPED_TEST(WorkspaceContract, ActivatingAnotherApplicationMakesItFrontmostAndBothSidesAreNotified) {
    auto& workspace = this->world.workspace();
    // The first application is brought forward and the world settled before any observer is added.
    // The setup's own activation events are therefore not recorded.
    this->world.bringForward(0);
    this->world.settle();
    std::vector<std::pair<WorkspaceEvent, std::int32_t>> heard;
    auto record = [&](const WorkspaceNotification& notification) {
        heard.emplace_back(notification.event, notification.application ? notification.application->pid : 0);
    };
    auto activated = workspace.addObserver(WorkspaceEvent::didActivateApplication, record);
    auto deactivated = workspace.addObserver(WorkspaceEvent::didDeactivateApplication, record);

    ASSERT_TRUE(workspace.activate(this->world.pids[1], activateIgnoringOtherApps));
    ASSERT_TRUE(this->world.runUntil([&] { return heard.size() >= 2; }));
    // Sorting by event and then pid makes the check independent of delivery order. It relies on
    // didActivateApplication ordering before didDeactivateApplication.
    std::ranges::sort(heard);
    EXPECT_EQ(heard, (std::vector<std::pair<WorkspaceEvent, std::int32_t>>{
                         {WorkspaceEvent::didActivateApplication, this->world.pids[1]},
                         {WorkspaceEvent::didDeactivateApplication, this->world.pids[0]}}));
    EXPECT_EQ(workspace.frontmostApplication()->pid, this->world.pids[1]);
}

TYPED_TEST(WorkspaceContract, AnApplicationThatEndedIsNoLongerRunning) {
    auto& workspace = this->world.workspace();
    const auto pid = this->world.pids[0];
    ASSERT_TRUE(workspace.runningApplication(pid));
    // The lookup below runs right after, without runUntil, so the application must already be gone
    // when end returns.
    this->world.end(0);
    EXPECT_EQ(workspace.runningApplication(pid), std::nullopt);
    // Activating a pid that is no longer running must report failure.
    EXPECT_FALSE(workspace.activate(pid, activateIgnoringOtherApps));
}

} // namespace
} // namespace orvane::platform
