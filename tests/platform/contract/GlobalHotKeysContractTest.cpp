/*
 * Checks one global hot key contract on the simulated desktop and on X11 against a private Xvfb
 * server, where keys are typed with xdotool. A registered combination's press and release must
 * reach every installed handler on the main executor with a positive time. Only exact modifiers
 * match, and a combination registered twice is refused with hotKeyExists. An ended registration
 * stops and can be made again, and a handler whose subscription ends hears nothing more. The
 * fixture's install and registerKey return Subscriptions, and heard records kind, id and handler
 * label in arrival order.
 */
#include "platform/GlobalHotKeys.h"

#include "concurrency/VirtualTime.h"
#include "platform/linux/x11/X11GlobalHotKeys.h"
#include "platform/sim/SimDesktop.h"
#include "tests/platform/contract/ContractTesting.h"
#include "tests/support/TestThreadExecutor.h"
#include "tests/support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace orvane::platform {
namespace {

namespace mod = hot_key_modifier;
constexpr std::uint32_t kHotKeySpace = 49;
constexpr std::uint32_t kHotKeyK = 0x28;
// Every registration in these tests uses this signature, so only the id tells them apart.
constexpr std::uint32_t kHotKeySignature = 0x4f52564e;

// The user is the simulated desktop's.
struct SimHotKeysWorld {
    static constexpr std::string_view kName = "Sim";
    concurrency::VirtualTime time;
    sim::SimDesktop desktop{time};

    // An empty reason means the world is usable; otherwise SetUp skips the test.
    std::string unavailable() const { return {}; }
    GlobalHotKeys& hotKeys() { return desktop.globalHotKeys(); }
    concurrency::Executor& main() { return time.main(); }
    void press(std::uint32_t keyCode, std::uint32_t modifiers) {
        // The fixed press and release times are positive, which the timed check requires.
        desktop.globalHotKeys().userPressesHotKey(keyCode, modifiers, 12.5);
    }
    void release(std::uint32_t keyCode, std::uint32_t modifiers) {
        desktop.globalHotKeys().userReleasesHotKey(keyCode, modifiers, 12.75);
    }
    bool runUntil(const std::function<bool()>& done) { return testsupport::runVirtualTimeUntil(time, done); }
};

// A private X server; the user's keys are typed by xdotool.
struct X11HotKeysWorld {
    static constexpr std::string_view kName = "Linux";
    std::expected<std::unique_ptr<testsupport::XvfbDisplay>, std::string> display =
        testsupport::XvfbDisplay::start(testsupport::XvfbDisplay::OpenGl::leftOut);
    testsupport::TestThreadExecutor executor;
    std::unique_ptr<linux_host::X11GlobalHotKeys> keys;
    std::string failure;

    // This records the first failure and stops there. keys then stays null, but SetUp skips the
    // test before hotKeys() would dereference it.
    X11HotKeysWorld() {
        if (!display) {
            failure = display.error();
            return;
        }
        auto connected = linux_host::X11GlobalHotKeys::connect(executor, (*display)->name());
        if (!connected)
            failure = connected.error();
        else
            keys = std::move(*connected);
    }

    std::string unavailable() const { return failure; }
    GlobalHotKeys& hotKeys() { return *keys; }
    concurrency::Executor& main() { return executor; }
    // Builds an xdotool key spec with modifiers in a fixed order: controlKey|optionKey with
    // kHotKeySpace gives "ctrl+alt+space". Any key code other than kHotKeySpace is typed as "k".
    static std::string chord(std::uint32_t keyCode, std::uint32_t modifiers) {
        std::string keys;
        if (modifiers & mod::controlKey)
            keys += "ctrl+";
        if (modifiers & mod::optionKey)
            keys += "alt+";
        if (modifiers & mod::shiftKey)
            keys += "shift+";
        if (modifiers & mod::cmdKey)
            keys += "super+";
        return keys + (keyCode == kHotKeySpace ? "space" : "k");
    }
    void press(std::uint32_t keyCode, std::uint32_t modifiers) {
        auto typed = (*display)->xdotool({"keydown", chord(keyCode, modifiers)});
        // A failed ASSERT here returns only from press; the failure is still recorded for the
        // test.
        ASSERT_TRUE(typed) << typed.error();
    }
    void release(std::uint32_t keyCode, std::uint32_t modifiers) {
        auto typed = (*display)->xdotool({"keyup", chord(keyCode, modifiers)});
        ASSERT_TRUE(typed) << typed.error();
    }
    bool runUntil(const std::function<bool()>& done) { return executor.runUntil(done, testsupport::kRealWaitLimit); }
};

struct HeardHotKey {
    std::uint32_t kind = 0;
    // This is 0 when the event carries no hotKeyId.
    std::uint32_t id = 0;
    std::string handler;

    friend bool operator==(const HeardHotKey&, const HeardHotKey&) = default;
};

template <class World>
class GlobalHotKeysContract : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = world.unavailable(); !reason.empty())
            GTEST_SKIP() << reason;
    }

    concurrency::Subscription install(std::string label) {
        auto installed = world.hotKeys().installHandler([this, label](const HotKeyEvent& event) {
            allOnMain = allOnMain && world.main().isCurrent();
            // timed becomes false as soon as any event has a time of zero or less.
            timed = timed && event.time > 0;
            heard.push_back({event.kind, event.hotKeyId ? event.hotKeyId->id : 0, label});
            return hot_key_status::noError;
        });
        if (!installed) {
            ADD_FAILURE() << "handler refused with " << installed.error();
            return {};
        }
        return std::move(*installed);
    }
    concurrency::Subscription registerKey(std::uint32_t keyCode, std::uint32_t modifiers, std::uint32_t id) {
        auto registered = world.hotKeys().registerHotKey(keyCode, modifiers, {kHotKeySignature, id});
        if (!registered) {
            ADD_FAILURE() << "registration refused with " << registered.error();
            return {};
        }
        return std::move(*registered);
    }
    void pressAndRelease(std::uint32_t keyCode, std::uint32_t modifiers) {
        world.press(keyCode, modifiers);
        world.release(keyCode, modifiers);
    }
    bool hear(std::size_t count) {
        // This waits for at least count events, so extra events are caught by comparing heard
        // afterwards.
        return world.runUntil([&] { return heard.size() >= count; });
    }

    World world;
    std::vector<HeardHotKey> heard;
    bool allOnMain = true;
    bool timed = true;
};

using GlobalHotKeysImplementations = ::testing::Types<SimHotKeysWorld, X11HotKeysWorld>;
TYPED_TEST_SUITE(GlobalHotKeysContract, GlobalHotKeysImplementations, testsupport::ImplementationName);

constexpr auto kHotKeyPressed = hot_key_event_kind::pressed;
constexpr auto kHotKeyReleased = hot_key_event_kind::released;

TYPED_TEST(GlobalHotKeysContract, PressAndReleaseOfARegisteredCombinationReachTheHandlerOnTheMainExecutor) {
    auto handler = this->install("app");
    auto key = this->registerKey(kHotKeySpace, mod::controlKey | mod::optionKey, 7);

    this->pressAndRelease(kHotKeySpace, mod::controlKey | mod::optionKey);

    ASSERT_TRUE(this->hear(2));
    EXPECT_EQ(this->heard, (std::vector<HeardHotKey>{{kHotKeyPressed, 7, "app"}, {kHotKeyReleased, 7, "app"}}));
    EXPECT_TRUE(this->allOnMain);
    EXPECT_TRUE(this->timed);
}

TYPED_TEST(GlobalHotKeysContract, OnlyTheExactModifiersOfARegistrationMatch) {
    auto handler = this->install("app");
    auto key = this->registerKey(kHotKeySpace, mod::controlKey | mod::optionKey, 7);

    this->pressAndRelease(kHotKeySpace, mod::controlKey);
    this->pressAndRelease(kHotKeySpace, mod::controlKey | mod::optionKey | mod::shiftKey);
    this->pressAndRelease(kHotKeySpace, mod::controlKey | mod::optionKey);

    // The two non-matching chords are typed first, so any event they produced would be among the
    // first two heard and would fail the comparison.
    ASSERT_TRUE(this->hear(2));
    EXPECT_EQ(this->heard, (std::vector<HeardHotKey>{{kHotKeyPressed, 7, "app"}, {kHotKeyReleased, 7, "app"}}));
}

TYPED_TEST(GlobalHotKeysContract, ACombinationRegisteredTwiceIsRefusedAndAnotherIsNot) {
    auto key = this->registerKey(kHotKeySpace, mod::cmdKey | mod::shiftKey, 1);

    // The same combination under another id is refused, while a different modifier set on the same
    // key is accepted.
    auto again = this->world.hotKeys().registerHotKey(kHotKeySpace, mod::cmdKey | mod::shiftKey, {kHotKeySignature, 2});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), hot_key_status::hotKeyExists);
    EXPECT_TRUE(
        this->world.hotKeys().registerHotKey(kHotKeySpace, mod::controlKey | mod::shiftKey, {kHotKeySignature, 3}));
}

TYPED_TEST(GlobalHotKeysContract, AnEndedRegistrationNoLongerReachesTheHandlerAndCanBeMadeAgain) {
    auto handler = this->install("app");
    auto first = this->registerKey(kHotKeyK, mod::controlKey | mod::shiftKey, 1);
    auto second = this->registerKey(kHotKeySpace, mod::controlKey | mod::shiftKey, 2);

    first.reset();
    this->pressAndRelease(kHotKeyK, mod::controlKey | mod::shiftKey);
    this->pressAndRelease(kHotKeySpace, mod::controlKey | mod::shiftKey);
    ASSERT_TRUE(this->hear(2));
    EXPECT_EQ(this->heard, (std::vector<HeardHotKey>{{kHotKeyPressed, 2, "app"}, {kHotKeyReleased, 2, "app"}}));

    auto again = this->registerKey(kHotKeyK, mod::controlKey | mod::shiftKey, 3);
    this->pressAndRelease(kHotKeyK, mod::controlKey | mod::shiftKey);
    ASSERT_TRUE(this->hear(4));
    // The third event is the press for the new registration, which carries id 3.
    EXPECT_EQ(this->heard[2], (HeardHotKey{kHotKeyPressed, 3, "app"}));
}

TYPED_TEST(GlobalHotKeysContract, EveryInstalledHandlerHearsTheKeyUntilItsSubscriptionEnds) {
    auto kept = this->install("kept");
    auto removed = this->install("removed");
    auto key = this->registerKey(kHotKeySpace, mod::optionKey | mod::shiftKey, 5);

    this->world.press(kHotKeySpace, mod::optionKey | mod::shiftKey);
    ASSERT_TRUE(this->hear(2));
    removed.reset();
    this->world.release(kHotKeySpace, mod::optionKey | mod::shiftKey);
    ASSERT_TRUE(this->hear(3));

    std::vector<HeardHotKey> expected{
        {kHotKeyPressed, 5, "kept"}, {kHotKeyPressed, 5, "removed"}, {kHotKeyReleased, 5, "kept"}};
    // The contract fixes no order among handlers for one press, so only the first two entries are
    // sorted by label. The release is heard only by "kept".
    std::sort(this->heard.begin(), this->heard.begin() + 2,
              [](const HeardHotKey& a, const HeardHotKey& b) { return a.handler < b.handler; });
    EXPECT_EQ(this->heard, expected);
}

} // namespace
} // namespace orvane::platform
