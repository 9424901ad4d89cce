#include "platform/KeyboardEvents.h"

#include "concurrency/VirtualTime.h"
#include "platform/linux/x11/X11Desktop.h"
#include "platform/sim/SimDesktop.h"
#include "tests/platform/contract/ContractTesting.h"
#include "tests/support/TestThreadExecutor.h"
#include "tests/support/X11DesktopPeers.h"
#include "tests/support/XvfbDisplay.h"

#include <gtest/gtest.h>

namespace orvane::platform {
namespace {

constexpr std::int64_t kKeyboardContractTag = 0x5eed;

// Another application is frontmost; the user's keyboard is the simulated desktop's.
struct SimKeyboardWorld {
    static constexpr std::string_view kName = "Sim";
    concurrency::VirtualTime time;
    sim::SimDesktop desktop{time};
    std::int32_t frontPid = 0;

    SimKeyboardWorld() {
        frontPid = desktop.workspace().launch({.bundleIdentifier = "com.example.editor"}).pid;
        desktop.workspace().bringToFront(frontPid);
    }
    std::string unavailable() const { return {}; }
    KeyboardEvents& keyboard() { return desktop.keyboard(); }
    void userPastes() { desktop.keyboard().userPressesKey(key_code::v, modifier_flag::command); }
    bool runUntil(const std::function<bool()>& done) { return testsupport::runVirtualTimeUntil(time, done); }
    void settle() { time.runUntilIdle(); }
};

// A private X display with openbox and a Tk entry in front; the user's keys are typed by xdotool.
struct X11KeyboardWorld {
    static constexpr std::string_view kName = "X11";
    std::expected<std::unique_ptr<testsupport::XvfbDisplay>, std::string> display =
        testsupport::XvfbDisplay::start(testsupport::XvfbDisplay::OpenGl::leftOut);
    std::unique_ptr<testsupport::OpenboxWindowManager> windowManager;
    std::unique_ptr<testsupport::TkTextEntry> entry;
    testsupport::TestThreadExecutor executor;
    std::unique_ptr<linux_host::X11Desktop> desktop;
    std::int32_t frontPid = 0;
    std::string failure;

    X11KeyboardWorld() {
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
        auto started = testsupport::TkTextEntry::start(**display, "keys");
        if (!started) {
            failure = started.error();
            return;
        }
        entry = std::move(*started);
        auto connected = linux_host::X11Desktop::connect(executor, {.display = (*display)->name()});
        if (!connected) {
            failure = connected.error();
            return;
        }
        desktop = std::move(*connected);
        frontPid = entry->pid();
        auto activated = testsupport::runX11Peer(**display, "xdotool", {"windowactivate", "--sync", entry->window()});
        if (!activated || !testsupport::waitForActiveWindow(**display, entry->window(), testsupport::kRealWaitLimit))
            failure = "the Tk entry did not come to the front";
    }
    std::string unavailable() const { return failure; }
    KeyboardEvents& keyboard() { return desktop->keyboard(); }
    void userPastes() {
        auto typed = testsupport::runX11Peer(**display, "xdotool", {"key", "ctrl+v"});
        ASSERT_TRUE(typed) << typed.error();
    }
    bool runUntil(const std::function<bool()>& done) { return executor.runUntil(done, testsupport::kRealWaitLimit); }
    void settle() {
        executor.runUntil([] { return false; }, std::chrono::milliseconds(300));
    }
};

template <class World>
class KeyboardEventsContract : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = world.unavailable(); !reason.empty())
            GTEST_SKIP() << reason;
    }
    std::optional<concurrency::Subscription> listen() {
        return world.keyboard().addGlobalMonitor(key_event_mask::keyDown,
                                                 [this](const KeyEvent& event) { heard.push_back(event); });
    }
    void postCommandV(std::optional<std::int64_t> tag) {
        KeyEvent down{.type = KeyEventType::keyDown,
                      .keyCode = key_code::v,
                      .modifierFlags = modifier_flag::command,
                      .sourceUserData = tag};
        KeyEvent up = down;
        up.type = KeyEventType::keyUp;
        ASSERT_TRUE(world.keyboard().post(down));
        ASSERT_TRUE(world.keyboard().post(up));
    }

    World world;
    std::vector<KeyEvent> heard;
};

using KeyboardEventsImplementations = ::testing::Types<SimKeyboardWorld, X11KeyboardWorld>;
TYPED_TEST_SUITE(KeyboardEventsContract, KeyboardEventsImplementations, testsupport::ImplementationName);

TYPED_TEST(KeyboardEventsContract, OurTaggedCommandVReachesGlobalMonitorsWithItsTagAndItsTarget) {
    auto monitor = this->listen();
    ASSERT_TRUE(monitor);
    this->postCommandV(kKeyboardContractTag);
    ASSERT_TRUE(this->world.runUntil([&] { return !this->heard.empty(); }));
    const auto& event = this->heard.front();
    EXPECT_EQ(event.type, KeyEventType::keyDown);
    EXPECT_EQ(event.keyCode, key_code::v);
    EXPECT_TRUE(event.modifierFlags & modifier_flag::command);
    EXPECT_EQ(event.sourceUserData, kKeyboardContractTag);
    EXPECT_EQ(event.targetPid, this->world.frontPid);
}

TYPED_TEST(KeyboardEventsContract, TheUsersOwnPasteReachesGlobalMonitorsUntagged) {
    auto monitor = this->listen();
    ASSERT_TRUE(monitor);
    this->world.userPastes();
    ASSERT_TRUE(this->world.runUntil([&] { return !this->heard.empty(); }));
    const auto& event = this->heard.front();
    EXPECT_EQ(event.keyCode, key_code::v);
    EXPECT_TRUE(event.modifierFlags & modifier_flag::command);
    EXPECT_EQ(event.sourceUserData, std::nullopt);
}

TYPED_TEST(KeyboardEventsContract, AnEndedMonitorHearsNothingMore) {
    auto monitor = this->listen();
    ASSERT_TRUE(monitor);
    monitor->reset();
    this->world.userPastes();
    this->postCommandV(std::nullopt);
    this->world.settle();
    EXPECT_TRUE(this->heard.empty());
}

TYPED_TEST(KeyboardEventsContract, SecureEventInputIsOffWhileNoApplicationTurnsItOn) {
    EXPECT_FALSE(this->world.keyboard().isSecureEventInputEnabled());
    EXPECT_EQ(this->world.keyboard().currentModifierFlags() & modifier_flag::command, 0u);
}

} // namespace
} // namespace orvane::platform
