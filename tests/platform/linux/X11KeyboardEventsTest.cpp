#include "platform/linux/x11/X11KeyboardEvents.h"

#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11KeyTable.h"
#include "platform/linux/x11/X11PostedKeyLedger.h"
#include "platform/linux/x11/X11ServerClock.h"
#include "tests/platform/linux/X11DesktopFixture.h"

#include <X11/keysym.h>
#include <chrono>
#include <cstdlib>
#include <xcb/xcb.h>

namespace orvane::platform::linux_host {
namespace {

constexpr std::int64_t kKeyboardTestTag = 0x4f52564e44;

KeyEvent keyboardTestEvent(KeyEventType type, std::uint16_t keyCode, std::uint64_t flags,
                           std::optional<std::int64_t> tag = std::nullopt) {
    return KeyEvent{.type = type, .keyCode = keyCode, .modifierFlags = flags, .sourceUserData = tag};
}

class X11KeyboardEventsTest : public X11DesktopFixture {};

TEST_F(X11KeyboardEventsTest, CommandVWePostPastesOurClipboardIntoTheFocusedTkEntry) {
    startWindowManager();
    auto* target = startEntry("paste target");
    auto* desktopPorts = connect();
    ASSERT_TRUE(target && desktopPorts);
    auto& entry = *target;
    auto& x11 = *desktopPorts;
    activateWindow(entry);

    x11.pasteboard().clearContents();
    ASSERT_TRUE(x11.pasteboard().writeItems({PasteboardItem::text("Привет, Tk")}));
    ASSERT_TRUE(x11.keyboard().post(keyboardTestEvent(KeyEventType::keyDown, key_code::v, modifier_flag::command)));
    ASSERT_TRUE(x11.keyboard().post(keyboardTestEvent(KeyEventType::keyUp, key_code::v, modifier_flag::command)));

    ASSERT_TRUE(entry.waitUntilEntryHeld("Привет, Tk", testsupport::kRealWaitLimit));
    // The chord's Control went up with the key: typing goes on unmodified.
    ASSERT_TRUE(x11.keyboard().post(keyboardTestEvent(KeyEventType::keyDown, key_code::space, 0)));
    ASSERT_TRUE(x11.keyboard().post(keyboardTestEvent(KeyEventType::keyUp, key_code::space, 0)));
    EXPECT_TRUE(entry.waitUntilEntryHeld("Привет, Tk ", testsupport::kRealWaitLimit));
    EXPECT_EQ(entry.closeAndReadEntry(), "Привет, Tk ");
    EXPECT_EQ(x11.keyboard().currentModifierFlags(), 0u);
}

TEST_F(X11KeyboardEventsTest, GlobalMonitorsTellOurTaggedPasteFromTheUsersAndHideTheChordsHelperKeys) {
    startWindowManager();
    auto* target = startEntry("monitored");
    auto* desktopPorts = connect();
    ASSERT_TRUE(target && desktopPorts);
    auto& entry = *target;
    auto& x11 = *desktopPorts;
    activateWindow(entry);
    std::vector<KeyEvent> heard;
    bool onMain = true;
    auto monitor = x11.keyboard().addGlobalMonitor(key_event_mask::keyDown | key_event_mask::flagsChanged,
                                                   [&](const KeyEvent& event) {
                                                       onMain = onMain && executor.isCurrent();
                                                       heard.push_back(event);
                                                   });
    ASSERT_TRUE(monitor);

    ASSERT_TRUE(x11.keyboard().post(
        keyboardTestEvent(KeyEventType::keyDown, key_code::v, modifier_flag::command, kKeyboardTestTag)));
    ASSERT_TRUE(x11.keyboard().post(
        keyboardTestEvent(KeyEventType::keyUp, key_code::v, modifier_flag::command, kKeyboardTestTag)));
    ASSERT_TRUE(runUntil([&] { return !heard.empty(); }));
    xdotool({"key", "ctrl+v"});
    // The user's Control comes as a modifier change, then the V that it turns into a paste, then Control's release
    // (xdotool lets its modifiers go more than once).
    ASSERT_TRUE(runUntil([&] { return heard.size() >= 4; }));

    EXPECT_EQ(heard[0].type, KeyEventType::keyDown);
    EXPECT_EQ(heard[0].keyCode, key_code::v);
    EXPECT_EQ(heard[0].modifierFlags, modifier_flag::command);
    EXPECT_EQ(heard[0].sourceUserData, kKeyboardTestTag);
    EXPECT_EQ(heard[0].targetPid, entry.pid());
    EXPECT_EQ(heard[1].type, KeyEventType::flagsChanged);
    EXPECT_EQ(heard[1].modifierFlags, modifier_flag::control);
    EXPECT_EQ(heard[1].sourceUserData, std::nullopt);
    EXPECT_EQ(heard[2].keyCode, key_code::v);
    EXPECT_EQ(heard[2].modifierFlags, modifier_flag::command);
    EXPECT_EQ(heard[2].sourceUserData, std::nullopt);
    for (std::size_t index = 3; index < heard.size(); ++index) {
        EXPECT_EQ(heard[index].type, KeyEventType::flagsChanged);
        EXPECT_EQ(heard[index].keyCode, 0x3B); // Control
        EXPECT_EQ(heard[index].modifierFlags, 0u);
    }
    EXPECT_TRUE(onMain);

    const auto count = heard.size();
    monitor->reset();
    xdotool({"key", "space"});
    EXPECT_FALSE(executor.runUntil([&] { return heard.size() > count; }, std::chrono::milliseconds(300)));
}

// A terminal pastes with Control+Shift+V and copies with Control+Shift+C (Control+V and Control+C belong to its
// shell); the poster says when the receiver is one. The key's own event carries every modifier the chord held.
TEST_F(X11KeyboardEventsTest, AnEventForATerminalIsPostedWithShiftInItsChord) {
    auto* desktopPorts = connect();
    ASSERT_TRUE(desktopPorts);
    auto& keyboard = desktopPorts->keyboard();
    std::vector<KeyEvent> heard;
    auto monitor =
        keyboard.addGlobalMonitor(key_event_mask::keyDown, [&](const KeyEvent& event) { heard.push_back(event); });
    ASSERT_TRUE(monitor);
    struct Case {
        std::uint16_t keyCode;
        bool toTerminal;
        std::uint64_t heardFlags;
    };
    const std::vector<Case> cases = {
        {key_code::v, true, modifier_flag::command | modifier_flag::shift},
        {key_code::c, true, modifier_flag::command | modifier_flag::shift},
        {key_code::v, false, modifier_flag::command},
        {key_code::c, false, modifier_flag::command},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keyCode << (c.toTerminal ? " to a terminal" : " to an application"));
        auto down = keyboardTestEvent(KeyEventType::keyDown, c.keyCode, modifier_flag::command, kKeyboardTestTag);
        down.toTerminal = c.toTerminal;
        auto up = down;
        up.type = KeyEventType::keyUp;
        heard.clear();
        ASSERT_TRUE(keyboard.post(down));
        ASSERT_TRUE(keyboard.post(up));
        ASSERT_TRUE(runUntil([&] { return !heard.empty(); }));
        EXPECT_EQ(heard[0].keyCode, c.keyCode);
        EXPECT_EQ(heard[0].modifierFlags, c.heardFlags);
        EXPECT_EQ(heard[0].sourceUserData, kKeyboardTestTag);
        EXPECT_TRUE(readUntil([&] { return keyboard.currentModifierFlags() == 0; }))
            << "a chord's modifier stayed down";
    }
}

// The main thread is busy (the test runs none of its work) while the user taps twice: the events reach the monitor
// together, long after the keys, and each still carries the moment of its key.
TEST_F(X11KeyboardEventsTest, KeyTimesAreTheServersHoweverLateTheMainThreadTakesThem) {
    auto* desktopPorts = connect();
    ASSERT_TRUE(desktopPorts);
    std::vector<KeyEvent> heard;
    auto monitor = desktopPorts->keyboard().addGlobalMonitor(key_event_mask::keyDown | key_event_mask::keyUp,
                                                             [&](const KeyEvent& event) { heard.push_back(event); });
    ASSERT_TRUE(monitor);

    const auto started = std::chrono::steady_clock::now();
    xdotool(
        {"keydown", "a", "sleep", "0.2", "keyup", "a", "sleep", "0.3", "keydown", "a", "sleep", "0.2", "keyup", "a"});
    const double typing = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(runUntil([&] { return heard.size() >= 4; }));
    const double handled = X11ServerClock::monotonicSeconds();

    ASSERT_EQ(heard.size(), 4u);
    const std::vector<KeyEventType> types = {KeyEventType::keyDown, KeyEventType::keyUp, KeyEventType::keyDown,
                                             KeyEventType::keyUp};
    for (std::size_t index = 0; index < heard.size(); ++index)
        EXPECT_EQ(heard[index].type, types[index]) << index;
    // Each span is at least half what xdotool waited (the server may take one key a little later than the next) and
    // at most what the typing took; stamped when the main thread took them, all four would lie within a millisecond.
    const std::vector<std::pair<double, double>> spans = {{heard[1].timestamp - heard[0].timestamp, 0.2},
                                                          {heard[2].timestamp - heard[1].timestamp, 0.3},
                                                          {heard[3].timestamp - heard[2].timestamp, 0.2}};
    for (const auto& [span, waited] : spans) {
        EXPECT_GE(span, waited / 2) << "waited " << waited;
        EXPECT_LE(span, typing) << "waited " << waited;
    }
    EXPECT_LE(heard[3].timestamp, handled) << "a key placed after the moment it was handed on";
}

TEST_F(X11KeyboardEventsTest, KeyStateFollowsTheKeysHeldNow) {
    auto* desktopPorts = connect();
    ASSERT_TRUE(desktopPorts);
    auto& x11 = *desktopPorts;
    xdotool({"keydown", "shift+v"});
    EXPECT_EQ(x11.keyboard().currentModifierFlags(), modifier_flag::shift);
    EXPECT_EQ(x11.keyboard().modifierFlagsState(KeyStateSource::hidSystem), modifier_flag::shift);
    EXPECT_TRUE(x11.keyboard().isKeyDown(KeyStateSource::session, key_code::v));
    EXPECT_FALSE(x11.keyboard().isKeyDown(KeyStateSource::session, key_code::c));
    xdotool({"keyup", "shift+v"});
    EXPECT_EQ(x11.keyboard().currentModifierFlags(), 0u);
    EXPECT_FALSE(x11.keyboard().isKeyDown(KeyStateSource::session, key_code::v));
    EXPECT_FALSE(x11.keyboard().isSecureEventInputEnabled());
}

// A password prompt that holds the keyboard is X11's secure input: every key we posted would go to it. A grab of our
// own (a hot key held down) is not, and asking never takes the hot key's grab away.
TEST_F(X11KeyboardEventsTest, AnotherClientsKeyboardGrabIsSecureInputAndOurOwnIsNot) {
    auto* desktopPorts = connect();
    ASSERT_TRUE(desktopPorts);
    auto& x11 = *desktopPorts;
    std::vector<std::uint32_t> hotKeys;
    auto handler = x11.globalHotKeys().installHandler([&](const HotKeyEvent& event) {
        hotKeys.push_back(event.kind);
        return hot_key_status::noError;
    });
    auto registered = x11.globalHotKeys().registerHotKey(
        49 /* space */, hot_key_modifier::controlKey | hot_key_modifier::optionKey, {0x4f52564e, 1});
    ASSERT_TRUE(handler && registered);
    EXPECT_FALSE(x11.keyboard().isSecureEventInputEnabled());

    xdotool({"keydown", "ctrl+alt+space"});
    ASSERT_TRUE(runUntil([&] { return hotKeys.size() == 1; }));
    EXPECT_FALSE(x11.keyboard().isSecureEventInputEnabled()) << "our own hot key's grab counted as another client's";
    // The prompt shows while the hot key is down; it gets the keyboard once the key is let go.
    auto prompt = testsupport::TkPasswordPrompt::start(*display);
    ASSERT_TRUE(prompt) << prompt.error();
    EXPECT_FALSE((*prompt)->waitUntilGrabbed(std::chrono::milliseconds(200)));
    xdotool({"keyup", "ctrl+alt+space"});
    ASSERT_TRUE(runUntil([&] { return hotKeys.size() == 2; })) << "the release never reached the hot key";

    ASSERT_TRUE((*prompt)->waitUntilGrabbed(testsupport::kRealWaitLimit));
    EXPECT_TRUE(x11.keyboard().isSecureEventInputEnabled());
    EXPECT_TRUE(x11.keyboard().isSecureEventInputEnabled()) << "asking took or ended the prompt's grab";
    EXPECT_EQ((*prompt)->closeAndReadEntry(), "");
    EXPECT_TRUE(runUntil([&] { return !x11.keyboard().isSecureEventInputEnabled(); }));
}

// Whether another client could take the keyboard now: it asks for an active grab of its own root window (viewable,
// so only a grab held by someone else refuses it) and lets go at once when it gets it.
bool keyboardFreeForAnotherClient(const testsupport::XvfbDisplay& display) {
    xcb_connection_t* other = xcb_connect(display.name().c_str(), nullptr);
    EXPECT_EQ(xcb_connection_has_error(other), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    X11Reply<xcb_grab_keyboard_reply_t> reply(xcb_grab_keyboard_reply(
        other, xcb_grab_keyboard(other, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr));
    const bool free = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    if (free) {
        xcb_ungrab_keyboard(other, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr)); // the ungrab is done
    }
    xcb_disconnect(other);
    return free;
}

// The secure-input probe asks for a keyboard grab on the connection that holds the hot key's grab. While the hot key
// is down that grab is active; were the probe to take the keyboard and let it go, the key's release would go to the
// focused window and the hot key would stay pressed for good. The server answers a grab on our never-mapped window
// with "not viewable" and takes nothing, so nothing is let go: the grab is still ours after many probes.
TEST_F(X11KeyboardEventsTest, TheSecureInputProbeNeverEndsTheGrabOfAHeldHotKey) {
    auto* desktopPorts = connect();
    ASSERT_TRUE(desktopPorts);
    auto& x11 = *desktopPorts;
    std::vector<std::uint32_t> hotKeys;
    auto handler = x11.globalHotKeys().installHandler([&](const HotKeyEvent& event) {
        hotKeys.push_back(event.kind);
        return hot_key_status::noError;
    });
    auto registered = x11.globalHotKeys().registerHotKey(
        49 /* space */, hot_key_modifier::controlKey | hot_key_modifier::optionKey, {0x4f52564e, 2});
    ASSERT_TRUE(handler && registered);
    ASSERT_TRUE(keyboardFreeForAnotherClient(*display)) << "someone holds the keyboard before the test";

    xdotool({"keydown", "ctrl+alt+space"});
    ASSERT_TRUE(runUntil([&] { return hotKeys.size() == 1; }));
    ASSERT_FALSE(keyboardFreeForAnotherClient(*display)) << "the held hot key's grab is not active";
    // Both readings: the current one, and the pipelined one whose own connection finds the keyboard held (by us) and
    // asks the main connection whose grab it is.
    for (int probe = 0; probe < 5; ++probe) {
        EXPECT_FALSE(x11.keyboard().isSecureEventInputEnabled());
        EXPECT_FALSE(x11.keyboard().pipelinedSecureEventInputState()) << "our own hot key's grab read as another's";
    }
    EXPECT_FALSE(keyboardFreeForAnotherClient(*display)) << "the probe let go of the held hot key's grab";

    xdotool({"keyup", "ctrl+alt+space"});
    ASSERT_TRUE(runUntil([&] { return hotKeys.size() == 2; })) << "the release never reached the hot key";
    EXPECT_EQ(hotKeys, (std::vector<std::uint32_t>{hot_key_event_kind::pressed, hot_key_event_kind::released}));
    EXPECT_TRUE(keyboardFreeForAnotherClient(*display)) << "the grab outlived the hot key's release";
}

// The pipelined reading never waits for the server: each reading collects the answer to the question the previous one
// asked, and a reading that comes before that answer keeps the last state. A password prompt that takes the keyboard
// is seen one answer late, and its end as soon as the main connection, asked because the keyboard was held, finds the
// grab gone.
TEST_F(X11KeyboardEventsTest, ThePipelinedSecureInputReadingSeesAnotherClientsGrabOneReadingLate) {
    auto* desktopPorts = connect();
    ASSERT_TRUE(desktopPorts);
    auto& keyboard = desktopPorts->keyboard();
    EXPECT_FALSE(keyboard.pipelinedSecureEventInputState()) << "the first reading reads the keyboard now";

    auto prompt = testsupport::TkPasswordPrompt::start(*display);
    ASSERT_TRUE(prompt) << prompt.error();
    ASSERT_TRUE((*prompt)->waitUntilGrabbed(testsupport::kRealWaitLimit));
    EXPECT_FALSE(keyboard.pipelinedSecureEventInputState()) << "the answer to the question asked before the prompt";
    EXPECT_TRUE(readUntil([&] { return keyboard.pipelinedSecureEventInputState(); })) << "the next answer";
    for (int reading = 0; reading < 5; ++reading)
        EXPECT_TRUE(keyboard.pipelinedSecureEventInputState()) << "asking took or ended the prompt's grab";
    EXPECT_TRUE(keyboard.isSecureEventInputEnabled());

    EXPECT_EQ((*prompt)->closeAndReadEntry(), "");
    EXPECT_TRUE(readUntil([&] { return !keyboard.pipelinedSecureEventInputState(); }));
    EXPECT_FALSE(keyboard.pipelinedSecureEventInputState());
    EXPECT_TRUE(keyboardFreeForAnotherClient(*display)) << "a reading left a grab behind";
}

// The guards ask before a dispatch; a prompt that takes the keyboard after them would get the keystroke. The post
// itself refuses a press then, as secure input, while a release still goes out (it types nothing).
TEST_F(X11KeyboardEventsTest, APressIsRefusedAsSecureInputWhileAnotherClientHoldsTheKeyboard) {
    auto* desktopPorts = connect();
    ASSERT_TRUE(desktopPorts);
    auto& keyboard = desktopPorts->keyboard();
    auto prompt = testsupport::TkPasswordPrompt::start(*display);
    ASSERT_TRUE(prompt) << prompt.error();
    ASSERT_TRUE((*prompt)->waitUntilGrabbed(testsupport::kRealWaitLimit));

    const auto pressed = keyboard.post(keyboardTestEvent(KeyEventType::keyDown, key_code::v, modifier_flag::command));
    ASSERT_FALSE(pressed);
    EXPECT_EQ(pressed.error(), KeyPostFailure::secureInput);
    const auto space = keyboard.post(keyboardTestEvent(KeyEventType::keyDown, key_code::space, 0));
    ASSERT_FALSE(space);
    EXPECT_EQ(space.error(), KeyPostFailure::secureInput);
    const auto shift = keyboard.post(keyboardTestEvent(KeyEventType::flagsChanged, 0x38, modifier_flag::shift));
    ASSERT_FALSE(shift);
    EXPECT_EQ(shift.error(), KeyPostFailure::secureInput);
    EXPECT_TRUE(keyboard.post(keyboardTestEvent(KeyEventType::keyUp, key_code::space, 0)));
    EXPECT_EQ(keyboard.currentModifierFlags(), 0u);
    EXPECT_EQ((*prompt)->closeAndReadEntry(), "") << "a refused key reached the prompt";

    ASSERT_TRUE(readUntil([&] { return !keyboard.isSecureEventInputEnabled(); }));
    EXPECT_TRUE(keyboard.post(keyboardTestEvent(KeyEventType::keyDown, key_code::space, 0)));
    EXPECT_TRUE(keyboard.post(keyboardTestEvent(KeyEventType::keyUp, key_code::space, 0)));
}

TEST_F(X11KeyboardEventsTest, AKeyWithoutAnXSymbolIsRefusedNotGuessed) {
    auto* desktopPorts = connect();
    ASSERT_TRUE(desktopPorts);
    auto& x11 = *desktopPorts;
    EXPECT_FALSE(x11.keyboard().post(keyboardTestEvent(KeyEventType::keyDown, 0x34, 0)));
    EXPECT_FALSE(x11.keyboard().post(keyboardTestEvent(KeyEventType::keyDown, 0xFF, modifier_flag::command)));
}

// The key table, without a display.
TEST(X11KeyTable, ShortcutsOfTheClipboardTakeControlAndTerminalsAddShift) {
    struct Case {
        std::uint16_t keyCode;
        std::uint64_t flags;
        bool terminal;
        std::uint32_t key;
        std::vector<std::uint32_t> modifiers;
    };
    const std::vector<Case> cases{
        {key_code::v, modifier_flag::command, false, XK_v, {XK_Control_L}},
        {key_code::v, modifier_flag::command, true, XK_v, {XK_Control_L, XK_Shift_L}},
        {key_code::c, modifier_flag::command, true, XK_c, {XK_Control_L, XK_Shift_L}},
        {0x00, modifier_flag::command, false, XK_a, {XK_Control_L}},
        {key_code::space, 0, true, XK_space, {}},
        {0x11 /* T */, modifier_flag::command, false, XK_t, {XK_Super_L}},
        {key_code::v, modifier_flag::control | modifier_flag::option, false, XK_v, {XK_Control_L, XK_Alt_L}},
        {key_code::returnKey, modifier_flag::shift | modifier_flag::capsLock, false, XK_Return, {XK_Shift_L}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keyCode << "/" << c.flags << (c.terminal ? " terminal" : ""));
        auto chord = chordForKeyEvent(c.keyCode, c.flags, c.terminal);
        ASSERT_TRUE(chord);
        EXPECT_EQ(chord->key, c.key);
        EXPECT_EQ(chord->modifiers, c.modifiers);
    }
    EXPECT_EQ(chordForKeyEvent(0x34, 0, false), std::nullopt);
}

TEST(X11KeyTable, ControlOnAClipboardKeyReadsAsCommandAndEveryKeyMapsBothWays) {
    EXPECT_EQ(reportedModifierFlags(key_code::v, modifier_flag::control), modifier_flag::command);
    EXPECT_EQ(reportedModifierFlags(key_code::c, modifier_flag::control | modifier_flag::shift),
              modifier_flag::command | modifier_flag::shift);
    EXPECT_EQ(reportedModifierFlags(key_code::space, modifier_flag::control), modifier_flag::control);
    for (std::uint16_t code = 0; code < 0x80; ++code) {
        if (auto symbol = keysymForVirtualKeyCode(code); symbol && !modifierFlagForKeysym(*symbol)) {
            EXPECT_EQ(virtualKeyCodeForKeysym(*symbol), code) << code;
        }
    }
    EXPECT_EQ(virtualKeyCodeForKeysym(XK_V), key_code::v);
    EXPECT_EQ(modifierFlagForKeysym(XK_Control_R), modifier_flag::control);
}

TEST(X11PostedKeyLedger, AnEventMatchesTheFirstRecordOfItsKeyAndDirectionWhileTheRecordIsFresh) {
    X11PostedKeyLedger ledger(std::chrono::milliseconds(100));
    const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    ledger.record({55, true, 7, false}, start);
    ledger.record({55, false, 8, false}, start);
    ledger.record({37, true, std::nullopt, true}, start);

    EXPECT_EQ(ledger.match(55, false, start)->tag, 8);
    EXPECT_EQ(ledger.match(55, false, start), std::nullopt);
    auto helper = ledger.match(37, true, start);
    ASSERT_TRUE(helper);
    EXPECT_TRUE(helper->helper);
    // A record the server never echoed no longer claims a user's key.
    EXPECT_EQ(ledger.match(55, true, start + std::chrono::milliseconds(101)), std::nullopt);
}

} // namespace
} // namespace orvane::platform::linux_host
