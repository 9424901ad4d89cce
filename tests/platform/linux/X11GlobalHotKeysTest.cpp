#include "platform/linux/x11/X11GlobalHotKeys.h"

#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11Keymap.h"
#include "platform/linux/x11/X11ServerClock.h"
#include "tests/platform/contract/ContractTesting.h"
#include "tests/support/TestThreadExecutor.h"
#include "tests/support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace orvane::platform::linux_host {
namespace {

namespace x11mod = hot_key_modifier;
constexpr std::uint32_t kX11Space = 49;
constexpr std::uint32_t kX11Signature = 0x4f52564e;

class X11GlobalHotKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = testsupport::XvfbDisplay::start(testsupport::XvfbDisplay::OpenGl::leftOut);
        if (!started)
            GTEST_SKIP() << started.error();
        display = std::move(*started);
    }

    std::unique_ptr<X11GlobalHotKeys> connect() {
        auto connected = X11GlobalHotKeys::connect(executor, display->name());
        EXPECT_TRUE(connected) << connected.error();
        return connected ? std::move(*connected) : nullptr;
    }
    concurrency::Subscription listen(X11GlobalHotKeys& keys) {
        auto installed = keys.installHandler([this](const HotKeyEvent& event) {
            kinds.push_back(event.kind);
            return hot_key_status::noError;
        });
        return installed ? std::move(*installed) : concurrency::Subscription();
    }
    void type(const std::vector<std::string>& arguments) {
        auto typed = display->xdotool(arguments);
        ASSERT_TRUE(typed) << typed.error();
    }
    bool hear(std::size_t count) {
        return executor.runUntil([&] { return kinds.size() >= count; }, testsupport::kRealWaitLimit);
    }

    std::unique_ptr<testsupport::XvfbDisplay> display;
    testsupport::TestThreadExecutor executor;
    std::vector<std::uint32_t> kinds;
};

TEST_F(X11GlobalHotKeysTest, CapsLockAndNumLockDoNotChangeWhatACombinationMeans) {
    auto keys = connect();
    ASSERT_TRUE(keys);
    auto handler = listen(*keys);
    auto registered = keys->registerHotKey(kX11Space, x11mod::controlKey | x11mod::optionKey, {kX11Signature, 1});
    ASSERT_TRUE(registered);

    type({"key", "Caps_Lock"});
    type({"keydown", "ctrl+alt+space"});
    type({"keyup", "ctrl+alt+space"});
    type({"key", "Num_Lock"});
    type({"keydown", "ctrl+alt+space"});
    type({"keyup", "ctrl+alt+space"});

    ASSERT_TRUE(hear(4));
    EXPECT_EQ(kinds, (std::vector<std::uint32_t>{hot_key_event_kind::pressed, hot_key_event_kind::released,
                                                 hot_key_event_kind::pressed, hot_key_event_kind::released}));
}

TEST_F(X11GlobalHotKeysTest, ACombinationAnotherClientHoldsIsRefusedUntilItLetsGo) {
    auto first = connect();
    auto second = connect();
    ASSERT_TRUE(first && second);
    auto held = first->registerHotKey(kX11Space, x11mod::cmdKey | x11mod::shiftKey, {kX11Signature, 1});
    ASSERT_TRUE(held);

    auto refused = second->registerHotKey(kX11Space, x11mod::cmdKey | x11mod::shiftKey, {kX11Signature, 1});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), hot_key_status::hotKeyExists);

    held->reset();
    EXPECT_TRUE(second->registerHotKey(kX11Space, x11mod::cmdKey | x11mod::shiftKey, {kX11Signature, 1}));
}

TEST_F(X11GlobalHotKeysTest, AKeyHeldDownPressesOnceAndAReleaseAfterTheModifiersStillEndsIt) {
    auto keys = connect();
    ASSERT_TRUE(keys);
    auto handler = listen(*keys);
    auto registered = keys->registerHotKey(kX11Space, x11mod::controlKey | x11mod::shiftKey, {kX11Signature, 1});
    ASSERT_TRUE(registered);

    // A second press without a release is what auto-repeat sends.
    type({"keydown", "ctrl+shift+space"});
    type({"keydown", "space"});
    type({"keyup", "ctrl+shift"});
    type({"keyup", "space"});
    type({"keydown", "ctrl+shift+space"});

    ASSERT_TRUE(hear(3));
    EXPECT_EQ(kinds, (std::vector<std::uint32_t>{hot_key_event_kind::pressed, hot_key_event_kind::released,
                                                 hot_key_event_kind::pressed}));
}

// Holds the connection's reader thread at the first key event it hands round until let go, as a slow listener of
// another port would.
class HotKeysReaderHold {
public:
    explicit HotKeysReaderHold(X11Connection& connection)
        : listener_(connection.addListener([this](const xcb_generic_event_t& event) {
              const std::uint8_t type = event.response_type & 0x7f;
              if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
                  return;
              std::unique_lock lock(mutex_);
              released_.wait(lock, [this] { return !holding_; });
          })) {}
    ~HotKeysReaderHold() {
        letGo();
        listener_.reset();
    }
    void letGo() {
        {
            std::lock_guard lock(mutex_);
            holding_ = false;
        }
        released_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool holding_ = true;
    concurrency::Subscription listener_;
};

// Taps while both the reader thread and the main thread are late: the events reach the handler together, long after
// the keys, and each still carries the moment of its key, so holds and the pause between taps read as the user made
// them.
TEST_F(X11GlobalHotKeysTest, PressesAndReleasesCarryTheServersTimeHoweverLateTheyAreHandedOn) {
    auto connection = X11Connection::open(display->name());
    ASSERT_TRUE(connection) << connection.error();
    auto hold = std::make_unique<HotKeysReaderHold>(**connection); // heard before the hot keys' own listener
    auto created = X11GlobalHotKeys::create(executor, *connection, std::make_shared<X11Keymap>(*connection),
                                            X11ServerClock::measure(**connection));
    ASSERT_TRUE(created) << created.error();
    auto& keys = **created;
    std::vector<double> times;
    auto handler = keys.installHandler([&](const HotKeyEvent& event) {
        kinds.push_back(event.kind);
        times.push_back(event.time);
        return hot_key_status::noError;
    });
    ASSERT_TRUE(handler);
    auto registered = keys.registerHotKey(kX11Space, x11mod::controlKey | x11mod::optionKey, {kX11Signature, 3});
    ASSERT_TRUE(registered);

    const auto started = std::chrono::steady_clock::now();
    type({"keydown", "ctrl+alt+space", "sleep", "0.2", "keyup", "ctrl+alt+space", "sleep", "0.3", "keydown",
          "ctrl+alt+space", "sleep", "0.2", "keyup", "ctrl+alt+space"});
    const double typing = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    hold->letGo();
    ASSERT_TRUE(hear(4));
    const double handled = X11ServerClock::monotonicSeconds();

    ASSERT_EQ(kinds, (std::vector<std::uint32_t>{hot_key_event_kind::pressed, hot_key_event_kind::released,
                                                 hot_key_event_kind::pressed, hot_key_event_kind::released}));
    // Each span is at least half what xdotool waited (the server may take one key a little later than the next) and
    // at most what the typing took; taken when handed on, all four would lie within a millisecond.
    const std::vector<std::pair<double, double>> spans = {
        {times[1] - times[0], 0.2}, {times[2] - times[1], 0.3}, {times[3] - times[2], 0.2}};
    for (const auto& [span, waited] : spans) {
        EXPECT_GE(span, waited / 2) << "waited " << waited;
        EXPECT_LE(span, typing) << "waited " << waited;
    }
    EXPECT_LE(times[3], handled) << "a key placed after the moment it was handed on";
}

TEST(X11ServerClock, AServerTimeIsPlacedFromTheTieAcrossTheCountsWrapAndNeverAfterItIsRead) {
    constexpr double kTolerance = 1e-9;
    // Tied 1 ms before the count wraps.
    X11ServerClock clock(std::pair{xcb_timestamp_t{0xFFFFFFFF}, 100.0});
    EXPECT_NEAR(clock.uptimeOf(0xFFFFFFFF, 200.0), 100.0, kTolerance);
    EXPECT_NEAR(clock.uptimeOf(249, 200.0), 100.25, kTolerance);      // 250 ms later, past the wrap
    EXPECT_NEAR(clock.uptimeOf(0xFFFFFF9B, 200.0), 99.9, kTolerance); // 100 ms before the tie, read late
    EXPECT_NEAR(clock.uptimeOf(2249, 101.5), 101.5, kTolerance);      // placed at 102.25 but read at 101.5
    EXPECT_NEAR(clock.uptimeOf(2250, 200.0), 102.251, kTolerance);    // the clamp moved nothing
    // The tie follows the latest stamp, so a connection older than half the count's range is still placed right.
    X11ServerClock longRunning(std::pair{xcb_timestamp_t{0}, 0.0});
    double uptime = 0;
    for (std::uint64_t millis = 0; millis <= 6'000'000'000ULL; millis += 1'000'000'000ULL)
        uptime = longRunning.uptimeOf(static_cast<xcb_timestamp_t>(millis), 1e9);
    EXPECT_NEAR(uptime, 6'000'000.0, kTolerance);
    // A server that never answered the tie: the moment of reading.
    X11ServerClock untied(std::nullopt);
    EXPECT_NEAR(untied.uptimeOf(12345, 42.5), 42.5, kTolerance);
}

TEST_F(X11GlobalHotKeysTest, KeysAndModifiersWithoutAnX11MeaningAreParameterErrors) {
    auto keys = connect();
    ASSERT_TRUE(keys);
    struct Case {
        std::uint32_t keyCode;
        std::uint32_t modifiers;
    };
    for (auto [keyCode, modifiers] : {Case{0xFF, x11mod::controlKey}, Case{0x34, x11mod::controlKey},
                                      Case{kX11Space, 0x0400 /* Caps Lock */}, Case{kX11Space, 0x10000}}) {
        auto refused = keys->registerHotKey(keyCode, modifiers, {kX11Signature, 1});
        ASSERT_FALSE(refused) << keyCode << "/" << modifiers;
        EXPECT_EQ(refused.error(), hot_key_status::parameterError) << keyCode << "/" << modifiers;
    }
}

TEST(X11GlobalHotKeysConnection, ADisplayThatDoesNotAnswerIsAReasonNotACrash) {
    testsupport::TestThreadExecutor executor;
    auto connected = X11GlobalHotKeys::connect(executor, ":4093");
    ASSERT_FALSE(connected);
    EXPECT_NE(connected.error().find("no X display"), std::string::npos) << connected.error();
}

} // namespace
} // namespace orvane::platform::linux_host
