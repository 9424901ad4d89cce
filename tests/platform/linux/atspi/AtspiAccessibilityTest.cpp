#include "platform/linux/atspi/AtspiAccessibility.h"

#include "concurrency/VirtualTime.h"
#include "platform/linux/app/LinuxPlatform.h"
#include "platform/linux/x11/X11Desktop.h"
#include "platform/sim/SimDesktop.h"
#include "tests/support/AccessibilityDesktop.h"
#include "tests/support/BuildLocations.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/GtkFieldsApplication.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/TestThreadExecutor.h"
#include "tests/support/X11DesktopPeers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace orvane::platform::linux_host {
namespace {

using namespace std::chrono_literals;
using testsupport::AccessibilityDesktop;
using testsupport::GtkFieldsApplication;

constexpr auto kPortWaitLimit = 5s;

// Points this process's AT_SPI_BUS_ADDRESS elsewhere for one test, and back.
class AtspiScopedBusAddress {
public:
    explicit AtspiScopedBusAddress(const std::string& address) {
        if (const char* before = std::getenv("AT_SPI_BUS_ADDRESS"))
            before_ = before;
        ::setenv("AT_SPI_BUS_ADDRESS", address.c_str(), 1);
    }
    ~AtspiScopedBusAddress() {
        if (before_)
            ::setenv("AT_SPI_BUS_ADDRESS", before_->c_str(), 1);
        else
            ::unsetenv("AT_SPI_BUS_ADDRESS");
    }

private:
    std::optional<std::string> before_;
};

class AtspiPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto desktop = AccessibilityDesktop::shared();
        if (!desktop)
            GTEST_SKIP() << desktop.error();
        desktop_ = *desktop;
        auto launched = GtkFieldsApplication::launch(*desktop_);
        ASSERT_TRUE(launched) << launched.error();
        app_ = std::move(*launched);
    }
    void TearDown() override { testsupport::stopChild(sleeper_); }

    std::unique_ptr<AtspiAccessibility> startPort(const Workspace* workspace = nullptr,
                                                  AtspiAccessibility::Options options = {}) {
        auto started = AtspiAccessibility::start(executor_, workspace, std::move(options));
        EXPECT_TRUE(started) << started.error();
        if (!started)
            return nullptr;
        // The application registers as it starts; its window may come a moment after.
        auto& port = **started;
        EXPECT_TRUE(waitUntil([&] {
            auto windows = port.copyAttributeValue(port.applicationElement(app_->pid()), "AXWindows");
            return windows && windows->asArray() && !windows->asArray()->empty();
        }));
        return std::move(*started);
    }

    bool waitUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + kPortWaitLimit;
        for (;;) {
            executor_.runDueWork();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            static_cast<void>(executor_.waitForDueWork(10ms));
        }
    }

    AXElement focusedElement(Accessibility& port) {
        return port.elementAttribute(port.systemWideElement(), "AXFocusedUIElement");
    }

    AXElement awaitFocus(Accessibility& port, std::string_view role) {
        AXElement found;
        EXPECT_TRUE(waitUntil([&] {
            found = focusedElement(port);
            return found && port.stringAttribute(found, "AXRole") == role;
        })) << "never focused: "
            << role;
        return found;
    }

    std::int32_t startSleeper() {
        auto folder = desktop_->scratchFolder("sleeper");
        auto started =
            testsupport::spawnProgram(testsupport::kSleeperExecutable, {}, {}, folder / "out", folder / "err");
        EXPECT_TRUE(started);
        sleeper_ = started.value_or(-1);
        return sleeper_;
    }

    testsupport::TestThreadExecutor executor_;
    AccessibilityDesktop* desktop_ = nullptr;
    std::unique_ptr<GtkFieldsApplication> app_;
    pid_t sleeper_ = -1;
};

TEST_F(AtspiPortTest, AFocusTakenBeforeThePortStartedIsFoundInTheActiveWindow) {
    ASSERT_TRUE(app_->setText("notes", "already here"));
    ASSERT_TRUE(app_->focus("notes"));
    auto port = startPort();
    ASSERT_TRUE(port);
    auto notes = awaitFocus(*port, "AXTextArea");
    ASSERT_TRUE(notes);
    EXPECT_EQ(port->stringAttribute(notes, "AXValue"), "already here");
    EXPECT_EQ(port->pid(notes), app_->pid());
}

// Focusing the field that already has the focus changes nothing: GTK selects an entry's whole text when it is given the
// focus, which would turn the caret the delivery just placed into a selection the user's next key replaces.
TEST_F(AtspiPortTest, FocusingTheFocusedFieldAgainKeepsItsCaret) {
    ASSERT_TRUE(app_->focus("plain"));
    ASSERT_TRUE(app_->setText("plain", "Hello world"));
    ASSERT_TRUE(app_->select("plain", 5, 5));
    auto port = startPort();
    ASSERT_TRUE(port);
    auto plain = awaitFocus(*port, "AXTextField");
    ASSERT_TRUE(plain);
    EXPECT_EQ(port->setAttributeValue(plain, "AXFocused", AXValue(true)), AXError::success);
    auto state = app_->field("plain");
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ(state->selectionStart, 5);
    EXPECT_EQ(state->selectionEnd, 5);
}

// A message to an application here goes through the accessibility bus's broker: a time-out meant for a direct message
// (ten milliseconds, or five) would make every read of a busy desktop fail, so the port waits about 50 ms for the
// answer, whether the time-out was set on the element or, for every element without its own, on the system-wide one.
TEST_F(AtspiPortTest, AMessagingTimeoutShorterThanTheBusNeedsIsRaisedToIt) {
    ASSERT_TRUE(app_->focus("plain"));
    auto port = startPort();
    ASSERT_TRUE(port);
    auto plain = awaitFocus(*port, "AXTextField");
    ASSERT_TRUE(plain);
    ASSERT_TRUE(app_->hang(3.0));

    const auto unansweredRead = [&](const char* whose) {
        const auto start = std::chrono::steady_clock::now();
        auto value = port->copyAttributeValue(plain, "AXValue");
        const auto waited = std::chrono::steady_clock::now() - start;
        ASSERT_FALSE(value) << whose;
        EXPECT_EQ(value.error(), AXError::cannotComplete) << whose;
        EXPECT_GE(waited, 40ms) << whose; // the port gives up a little before its deadline
        EXPECT_LT(waited, 2s) << whose;   // far less than the application stays silent
    };
    ASSERT_EQ(port->setMessagingTimeout(port->systemWideElement(), 0.01f), AXError::success);
    unansweredRead("the system-wide time-out");
    ASSERT_EQ(port->setMessagingTimeout(plain, 0.005f), AXError::success);
    unansweredRead("the element's own time-out");
    ASSERT_TRUE(app_->awaitAnswering());
}

TEST_F(AtspiPortTest, TheWorkspacesFrontmostApplicationDecidesWhichApplicationHasTheFocus) {
    concurrency::VirtualTime time;
    sim::SimDesktop workspaceSource(time);
    workspaceSource.launchFrontmost({.name = "fields", .pid = app_->pid()});
    auto port = startPort(&workspaceSource.workspace());
    ASSERT_TRUE(port);
    ASSERT_TRUE(app_->focus("plain"));
    ASSERT_TRUE(awaitFocus(*port, "AXTextField"));

    // The user switched to a program that does not speak AT-SPI: the field that had the focus no longer counts.
    const auto silent = startSleeper();
    workspaceSource.launchFrontmost({.name = "sleeper", .pid = silent});
    auto application = port->elementAttribute(port->systemWideElement(), "AXFocusedApplication");
    ASSERT_TRUE(application);
    EXPECT_EQ(port->pid(application), silent);
    EXPECT_EQ(port->copyAttributeValue(port->systemWideElement(), "AXFocusedUIElement").error(), AXError::noValue);
}

// A password prompt takes the keyboard without becoming the active window; GTK's window then drops its focus as it
// does under our own hotkey's grab. What is typed now goes to the prompt, so the field's remembered focus must not
// stand in for a target until the prompt lets go.
TEST_F(AtspiPortTest, WhileAnotherClientHoldsTheKeyboardTheLastFocusDoesNotStandIn) {
    if (!desktop_->hasWindowManager())
        GTEST_SKIP() << "no window manager names the active window";
    auto x11 = X11Desktop::connect(executor_, {.display = desktop_->xvfb().name()});
    ASSERT_TRUE(x11) << x11.error();
    auto port = startPort(&(*x11)->workspace(), {.keyboardGrabbedElsewhere = [&keyboard = (*x11)->keyboard()] {
        return keyboard.isSecureEventInputEnabled();
    }});
    ASSERT_TRUE(port);
    ASSERT_TRUE(app_->focus("plain"));
    ASSERT_TRUE(awaitFocus(*port, "AXTextField"));

    auto prompt = testsupport::TkPasswordPrompt::start(desktop_->xvfb());
    ASSERT_TRUE(prompt) << prompt.error();
    ASSERT_TRUE((*prompt)->waitUntilGrabbed(kPortWaitLimit));
    ASSERT_EQ((*x11)->workspace().frontmostApplication().value_or(RunningApplication{}).pid, app_->pid());
    EXPECT_TRUE(waitUntil([&] { return !focusedElement(*port); })) << "the field still reads as focused";

    (*prompt)->closeAndReadEntry();
    EXPECT_TRUE(awaitFocus(*port, "AXTextField"));
}

TEST_F(AtspiPortTest, ElementsOfAnApplicationThatQuitAreInvalidNeverEmpty) {
    auto port = startPort();
    ASSERT_TRUE(port);
    ASSERT_TRUE(app_->setText("plain", "last words"));
    ASSERT_TRUE(app_->focus("plain"));
    auto plain = awaitFocus(*port, "AXTextField");
    ASSERT_TRUE(plain);
    auto texts = app_->quit();
    ASSERT_TRUE(texts) << texts.error();
    EXPECT_EQ(texts->at("plain"), "last words");
    // The process has exited: no read gives a value (libatspi itself would answer an empty text), and once the bus
    // has noticed, the element is invalid.
    EXPECT_TRUE(waitUntil([&] {
        auto value = port->copyAttributeValue(plain, "AXValue");
        EXPECT_FALSE(value) << value->debugDescription();
        return !value && value.error() == AXError::invalidUIElement;
    }));
    EXPECT_EQ(port->setAttributeValue(plain, "AXValue", AXValue("too late")), AXError::invalidUIElement);
}

TEST_F(AtspiPortTest, HandlesHoldTheirElementsOnlyWhileAnyCopyLives) {
    auto port = startPort();
    ASSERT_TRUE(port);
    ASSERT_TRUE(app_->focus("plain"));
    {
        auto first = awaitFocus(*port, "AXTextField");
        auto second = focusedElement(*port);
        auto copy = first;
        ASSERT_EQ(first, second);
        auto window = port->elementAttribute(first, "AXWindow");
        ASSERT_TRUE(window);
        EXPECT_GE(port->heldElementCount(), 2u);
    }
    EXPECT_TRUE(waitUntil([&] { return port->heldElementCount() == 0; }));
}

TEST_F(AtspiPortTest, AHandleMayOutliveItsPortAndMeansNothingToTheNextOne) {
    AXElement kept;
    {
        auto port = startPort();
        ASSERT_TRUE(port);
        ASSERT_TRUE(app_->focus("plain"));
        kept = awaitFocus(*port, "AXTextField");
        ASSERT_TRUE(kept);
    }
    auto next = startPort();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->copyAttributeValue(kept, "AXRole").error(), AXError::illegalArgument);
    kept = {};
    // The new port's own handles (its start's reads) are released as their last copies go, some on its thread.
    EXPECT_TRUE(waitUntil([&] { return next->heldElementCount() == 0; }));
}

TEST_F(AtspiPortTest, AnObserverMayOutliveItsPortAndHearsNothingMore) {
    std::unique_ptr<AXObserver> observer;
    AXElement application;
    int heard = 0;
    {
        auto port = startPort();
        ASSERT_TRUE(port);
        auto created = port->createObserver(app_->pid(), [&heard](const AXElement&, const std::string&) { ++heard; });
        ASSERT_TRUE(created);
        observer = std::move(*created);
        application = port->applicationElement(app_->pid());
        ASSERT_EQ(observer->addNotification(application, "AXFocusedUIElementChanged"), AXError::success);
    }
    ASSERT_TRUE(app_->focus("notes"));
    executor_.runDueWork();
    EXPECT_EQ(heard, 0);
    EXPECT_EQ(observer->removeNotification(application, "AXFocusedUIElementChanged"), AXError::success);
    observer.reset();
}

TEST_F(AtspiPortTest, CallsFromSeveralThreadsAtOnceAllAnswer) {
    auto port = startPort();
    ASSERT_TRUE(port);
    ASSERT_TRUE(app_->focus("plain"));
    auto plain = awaitFocus(*port, "AXTextField");
    ASSERT_TRUE(plain);
    std::atomic<int> agreed{0};
    std::vector<std::thread> readers;
    for (int reader = 0; reader < 4; ++reader)
        readers.emplace_back([&] {
            for (int read = 0; read < 25; ++read)
                if (focusedElement(*port) == plain && port->stringAttribute(plain, "AXRole") == "AXTextField")
                    ++agreed;
        });
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(agreed.load(), 100);
}

TEST_F(AtspiPortTest, AnObserverOfAFieldHearsItsValueChange) {
    auto port = startPort();
    ASSERT_TRUE(port);
    ASSERT_TRUE(app_->focus("plain"));
    auto plain = awaitFocus(*port, "AXTextField");
    ASSERT_TRUE(plain);
    std::vector<AXElement> changed;
    auto observer = port->createObserver(app_->pid(), [&](const AXElement& element, const std::string& name) {
        if (name == "AXValueChanged")
            changed.push_back(element);
    });
    ASSERT_TRUE(observer);
    ASSERT_EQ((*observer)->addNotification(plain, "AXValueChanged"), AXError::success);
    // The listener is started on the AT-SPI thread; a change made after a round trip there is heard.
    ASSERT_TRUE(port->stringAttribute(plain, "AXRole"));
    ASSERT_TRUE(app_->setText("plain", "typed"));
    EXPECT_TRUE(waitUntil([&] { return std::find(changed.begin(), changed.end(), plain) != changed.end(); }));
}

TEST_F(AtspiPortTest, StartingNeedsAnAnsweringBusAndNoOtherPort) {
    {
        AtspiScopedBusAddress nowhere("unix:path=/nonexistent/orvane-no-bus");
        auto refused = AtspiAccessibility::start(executor_, nullptr, {});
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().find("does not answer"), std::string::npos) << refused.error();
    }
    auto port = startPort();
    ASSERT_TRUE(port);
    auto second = AtspiAccessibility::start(executor_, nullptr, {});
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().find("another"), std::string::npos) << second.error();
    EXPECT_TRUE(port->isProcessTrusted());
}

// A port started after another one ended, in the same process, hears the focus events of an application that starts
// after it, as the first port would: its observers hear the focus move.
TEST_F(AtspiPortTest, APortAfterAnotherHearsTheFocusOfAnApplicationStartedLater) {
    {
        auto first = startPort();
        ASSERT_TRUE(first);
        ASSERT_TRUE(app_->focus("plain"));
        ASSERT_TRUE(awaitFocus(*first, "AXTextField"));
    }
    auto second = startPort();
    ASSERT_TRUE(second);
    auto later = GtkFieldsApplication::launch(*desktop_);
    ASSERT_TRUE(later) << later.error();
    ASSERT_TRUE(waitUntil([&] {
        auto windows = second->copyAttributeValue(second->applicationElement((*later)->pid()), "AXWindows");
        return windows && windows->asArray() && !windows->asArray()->empty();
    }));
    std::vector<std::string> heard;
    auto observer = second->createObserver((*later)->pid(), [&](const AXElement& element, const std::string& name) {
        if (name == "AXFocusedUIElementChanged")
            heard.push_back(second->stringAttribute(element, "AXRole").value_or(""));
    });
    ASSERT_TRUE(observer);
    ASSERT_EQ((*observer)->addNotification(second->applicationElement((*later)->pid()), "AXFocusedUIElementChanged"),
              AXError::success);
    ASSERT_TRUE((*later)->focus("plain"));
    ASSERT_TRUE((*later)->focus("notes"));
    EXPECT_TRUE(waitUntil([&] { return std::ranges::count(heard, "AXTextArea") > 0; }))
        << "heard " << heard.size() << " focus changes";
}

// libatspi's connection, and its registrations for events, stay with the bus it found first: a later port on another
// bus (here the desktop's session bus, which answers too) would hear nothing, and is refused with the reason.
TEST_F(AtspiPortTest, APortOnAnotherAccessibilityBusThanTheProcesssFirstIsRefused) {
    ASSERT_TRUE(startPort());
    AtspiScopedBusAddress elsewhere(desktop_->sessionBusAddress());
    auto refused = AtspiAccessibility::start(executor_, nullptr, {});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("stays connected"), std::string::npos) << refused.error();
}

TEST_F(AtspiPortTest, TheLinuxPlatformReadsOtherApplicationsOnlyWhenTheBusAnswers) {
    testsupport::TemporaryDirectory dir;
    concurrency::VirtualTime time;
    const LinuxPlatform::Options options{.preferencesDirectory = dir.path() / "prefs",
                                         .notificationsDirectory = dir.path() / "notes"};
    {
        AtspiScopedBusAddress nowhere("unix:path=/nonexistent/orvane-no-bus");
        LinuxPlatform headless(time, options);
        auto platform = headless.platform();
        EXPECT_FALSE(platform.permissions.isAccessibilityTrusted());
        EXPECT_EQ(
            platform.accessibility.copyAttributeValue(platform.accessibility.systemWideElement(), "AXRole").error(),
            AXError::apiDisabled);
    }
    ASSERT_TRUE(app_->focus("notes"));
    // On the desktop's display the focus is checked against the X11 workspace's frontmost application.
    auto onDisplay = options;
    onDisplay.display = desktop_->display();
    LinuxPlatform linux(time, onDisplay);
    auto platform = linux.platform();
    EXPECT_TRUE(platform.permissions.isAccessibilityTrusted());
    if (desktop_->hasWindowManager()) {
        EXPECT_TRUE(waitUntil([&] {
            auto front = platform.workspace.frontmostApplication();
            return front && front->pid == app_->pid();
        }));
    }
    auto notes = awaitFocus(platform.accessibility, "AXTextArea");
    ASSERT_TRUE(notes);
    EXPECT_EQ(platform.accessibility.pid(notes), app_->pid());
}

} // namespace
} // namespace orvane::platform::linux_host
