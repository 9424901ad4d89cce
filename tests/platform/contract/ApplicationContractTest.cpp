// The application port on the simulated desktop and on Linux (the headless application): the start of the event loop,
// the quit protocol with its later reply, will-terminate before the end of the process, appearance and main menu.
#include "platform/Application.h"

#include "concurrency/VirtualTime.h"
#include "platform/linux/HeadlessApplication.h"
#include "platform/sim/SimDesktop.h"
#include "tests/platform/contract/ContractTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::platform {
namespace {

// Each test gets a fresh simulated desktop on its own virtual time, so no state carries between
// tests. Starting the event loop means finishing the launch. The process counts as ended once for
// each exit request the simulated process has recorded.
struct SimApplicationWorld {
    static constexpr std::string_view kName = "Sim";
    concurrency::VirtualTime time;
    // This member is declared after time because members are built in declaration order and the
    // desktop is constructed over it.
    sim::SimDesktop desktop{time};

    Application& application() { return desktop.application(); }
    void startEventLoop() { desktop.application().finishLaunching(); }
    std::size_t processEnds() { return desktop.process().exitRequests().size(); }
};

// The headless application ends the process through the handler the process entry installs.
struct LinuxApplicationWorld {
    static constexpr std::string_view kName = "Linux";
    concurrency::VirtualTime time;
    sim::SimProcess unusedProcess; // the default end; the handler below replaces it
    // This member is built after time and unusedProcess, since it takes both in its constructor.
    linux_host::HeadlessApplication headless{time.main(), unusedProcess};
    std::size_t ends = 0;

    LinuxApplicationWorld() {
        // Installed in the constructor, so every test of the suite counts ends here rather than
        // through the simulated process. The standalone LinuxApplication test below checks what
        // happens without this handler.
        headless.setTerminationHandler([this] { ++ends; });
    }
    Application& application() { return headless; }
    void startEventLoop() { headless.finishLaunching(); }
    std::size_t processEnds() { return ends; }
};

template <class World>
class ApplicationContract : public ::testing::Test {
protected:
    World world;
    std::vector<std::string> events;
    // Declared after world, so the application exists when the observer is added. Recording
    // processEnds() at the moment willTerminate fires is how the tests check the ordering:
    // "ends=0" proves the announcement came before the process ended.
    concurrency::Subscription willTerminate = world.application().addObserver(ApplicationEvent::willTerminate, [this] {
        events.push_back("willTerminate ends=" + std::to_string(world.processEnds()));
    });

    // The handler logs "asked" each time the application consults it and always returns the same
    // reply, so events shows how often a quit request reached the decision.
    void answerQuitWith(TerminateReply reply) {
        world.application().setShouldTerminateHandler([this, reply] {
            events.push_back("asked");
            return reply;
        });
    }
};

using ApplicationImplementations = ::testing::Types<SimApplicationWorld, LinuxApplicationWorld>;
TYPED_TEST_SUITE(ApplicationContract, ApplicationImplementations, testsupport::ImplementationName);

// The launch notice must not be delivered inside startEventLoop. It arrives only once runUntilIdle
// drains the work queued on the main executor.
TYPED_TEST(ApplicationContract, TheEventLoopStartsRunningAndAnnouncesItsLaunchOnTheMainExecutorAfterwards) {
    EXPECT_FALSE(this->world.application().isRunning());
    bool announced = false;
    auto observer =
        this->world.application().addObserver(ApplicationEvent::didFinishLaunching, [&] { announced = true; });
    this->world.startEventLoop();
    EXPECT_TRUE(this->world.application().isRunning());
    EXPECT_FALSE(announced);
    this->world.time.runUntilIdle();
    EXPECT_TRUE(announced);
}

// The order is the decision first, then willTerminate, then a single process end. A second
// terminate after that must not end the process again.
TYPED_TEST(ApplicationContract, AQuitAnsweredNowRunsWillTerminateBeforeTheProcessEndsOnce) {
    this->answerQuitWith(TerminateReply::terminateNow);
    this->world.application().terminate();
    EXPECT_EQ(this->events, (std::vector<std::string>{"asked", "willTerminate ends=0"}));
    EXPECT_EQ(this->world.processEnds(), 1u);
    this->world.application().terminate(); // already on its way out
    EXPECT_EQ(this->world.processEnds(), 1u);
}

// While a later reply is pending, the second terminate neither asks again nor ends anything.
// replyToShouldTerminate(true) then completes the quit within that call.
TYPED_TEST(ApplicationContract, AQuitAnsweredLaterWaitsForTheReplyAndASecondRequestMeanwhileAsksNothing) {
    this->answerQuitWith(TerminateReply::terminateLater);
    this->world.application().terminate();
    this->world.application().terminate();
    EXPECT_EQ(this->events, std::vector<std::string>{"asked"});
    EXPECT_EQ(this->world.processEnds(), 0u);
    this->world.application().replyToShouldTerminate(true);
    EXPECT_EQ(this->events, (std::vector<std::string>{"asked", "willTerminate ends=0"}));
    EXPECT_EQ(this->world.processEnds(), 1u);
}

// A false reply abandons the waiting quit, so the next terminate consults the handler again. With
// terminateCancel nothing is left waiting, and the final true reply has nothing to complete.
TYPED_TEST(ApplicationContract, AQuitThatIsRefusedLeavesTheApplicationRunningAndTheNextRequestAsksAgain) {
    this->answerQuitWith(TerminateReply::terminateLater);
    this->world.application().terminate();
    this->world.application().replyToShouldTerminate(false);
    this->answerQuitWith(TerminateReply::terminateCancel);
    this->world.application().terminate();
    EXPECT_EQ(this->events, (std::vector<std::string>{"asked", "asked"}));
    EXPECT_EQ(this->world.processEnds(), 0u);
    this->world.application().replyToShouldTerminate(true); // no quit is waiting: nothing happens
    EXPECT_EQ(this->world.processEnds(), 0u);
}

// With no should-terminate handler installed, no "asked" entry appears and the quit proceeds
// straight to willTerminate and the end.
TYPED_TEST(ApplicationContract, WithoutADecisionAQuitTerminatesAtOnce) {
    this->world.application().terminate();
    EXPECT_EQ(this->events, std::vector<std::string>{"willTerminate ends=0"});
    EXPECT_EQ(this->world.processEnds(), 1u);
}

TYPED_TEST(ApplicationContract, TheAppearanceOverrideAndTheMainMenuAreKeptAsSet) {
    Application& application = this->world.application();
    application.setAppearanceOverride(Appearance::darkAqua);
    EXPECT_EQ(application.appearanceOverride(), Appearance::darkAqua);
    // With an override set, the effective appearance follows it.
    EXPECT_EQ(application.effectiveAppearance(), Appearance::darkAqua);
    application.setAppearanceOverride(std::nullopt);
    EXPECT_EQ(application.appearanceOverride(), std::nullopt);

    Menu menu;
    menu.items.push_back(MenuItem{.title = "Tavrin", .submenu = std::vector<MenuItem>{MenuItem::separator()}});
    application.setMainMenu(menu);
    EXPECT_EQ(application.mainMenu(), menu);
}

TYPED_TEST(ApplicationContract, AReopenHandlerIsNeverCalledInsideTheCallThatSetsIt) {
    int reopens = 0;
    this->world.application().setReopenHandler([&](bool) {
        ++reopens;
        return true;
    });
    this->world.startEventLoop();
    this->world.time.runUntilIdle();
    EXPECT_EQ(reopens, 0); // only the user's reopen calls it; Linux has none
}

// Here no termination handler is set, so the end goes through the given process port, which
// records a single exit request with code 0.
TEST(LinuxApplication, WithoutATerminationHandlerTheProcessPortEndsTheProcessWithZero) {
    concurrency::VirtualTime time;
    sim::SimProcess process;
    linux_host::HeadlessApplication headless(time.main(), process);
    headless.terminate();
    EXPECT_EQ(process.exitRequests(), std::vector<int>{0});
    EXPECT_TRUE(headless.isTerminating());
}

} // namespace
} // namespace orvane::platform
