#include "platform/linux/x11/X11GlobalHotKeys.h"

#include "tests/platform/contract/ContractTesting.h"
#include "tests/support/TestThreadExecutor.h"
#include "tests/support/XvfbDisplay.h"

#include <gtest/gtest.h>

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
