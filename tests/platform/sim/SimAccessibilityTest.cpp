/*
 * Exercises the simulated accessibility API against the fixtures, on one SimDesktop per test with
 * the desktop's VirtualTime as the clock. Reads and writes go through AXElement handles from
 * SimAccessibility. The fixtures' node objects script the far side: hanging, call costs, write
 * rules, focus modes, paste and copy rules, and trees that wake late. Messaging timeouts and
 * per-call costs move the virtual clock inside the call, so tests measure them as differences of
 * time.now(). Observer deliveries and key handling wait for the executor, while desktop.at and
 * blockingSleep let scripted changes land while the caller stays blocked.
 */
#include "platform/sim/SimAccessibility.h"

#include "platform/sim/SimAXFixtures.h"
#include "platform/sim/SimDesktop.h"

#include <gtest/gtest.h>

#include <chrono>

namespace orvane::platform::sim {
namespace {

using namespace std::chrono_literals;
using concurrency::VirtualTime;

struct SimAccessibilityTest : ::testing::Test {
    VirtualTime time;
    SimDesktop desktop{time};
    // A reference into the desktop, valid because desktop is declared, and so built, before it.
    SimAccessibility& ax = desktop.accessibility();

    // Asks the application element for its focus, as opposed to the system-wide element.
    AXElement focusedOf(std::int32_t pid) {
        return ax.elementAttribute(ax.applicationElement(pid), "AXFocusedUIElement");
    }
    std::string valueOf(const AXElement& e) { return ax.stringAttribute(e, "AXValue").value_or("<none>"); }
    AXTextRange selectionOf(const AXElement& e) {
        // Expects the read to succeed and hold a range; value() throws otherwise and the test
        // fails.
        return ax.copyAttributeValue(e, "AXSelectedTextRange")->asRange().value();
    }
};

TEST_F(SimAccessibilityTest, FocusedElementIsReachableFromSystemWideAndApplication) {
    auto editor = fixtures::nativeTextEditor(desktop, "hello");
    auto app = ax.elementAttribute(ax.systemWideElement(), "AXFocusedApplication");
    ASSERT_TRUE(app);
    EXPECT_EQ(ax.pid(app).value(), editor.app.pid);
    auto focused = ax.elementAttribute(app, "AXFocusedUIElement");
    // Handles compare by the node they refer to, so the focused element equals a freshly made
    // handle for the same field.
    EXPECT_EQ(focused, ax.element(editor.field));
    EXPECT_EQ(ax.stringAttribute(focused, "AXRole"), "AXTextArea");
    EXPECT_EQ(valueOf(focused), "hello");
    EXPECT_EQ(ax.elementAttribute(focused, "AXWindow"), ax.element(editor.window));
    EXPECT_EQ(ax.boolAttribute(focused, "AXFocused"), true);
}

TEST_F(SimAccessibilityTest, AWindowReportsTheFocusOnlyWhenItLiesInsideIt) {
    auto editor = fixtures::nativeTextEditor(desktop);
    auto& other = editor.ax.addWindow("Other", {{0, 0}, {200, 200}});
    // Only the window that contains the focused field reports it. A second window reports none,
    // and so does this window after clearFocus.
    EXPECT_EQ(ax.elementAttribute(ax.element(editor.window), "AXFocusedUIElement"), ax.element(editor.field));
    EXPECT_FALSE(ax.elementAttribute(ax.element(other), "AXFocusedUIElement"));
    editor.ax.clearFocus();
    EXPECT_FALSE(ax.elementAttribute(ax.element(editor.window), "AXFocusedUIElement"));
}

TEST_F(SimAccessibilityTest, FreshHandlesOfOneNodeAreEqualButKeepTheirOwnTimeouts) {
    auto editor = fixtures::nativeTextEditor(desktop);
    auto first = focusedOf(editor.app.pid);
    auto second = focusedOf(editor.app.pid);
    // Two reads give distinct handles that still compare and hash equal, because equality follows
    // the node.
    EXPECT_NE(first.handle(), second.handle());
    EXPECT_EQ(first, second);
    EXPECT_NE(first, ax.element(editor.window));
    EXPECT_EQ(AXElementHash()(first), AXElementHash()(second));
    editor.field.setHung(true);
    // The 0.05 s timeout is set on first only. second, reading the same hung field, waits 6 s
    // instead, so the timeout belongs to the handle, not to the node.
    ASSERT_EQ(ax.setMessagingTimeout(first, 0.05f), AXError::success);
    auto start = time.now();
    EXPECT_EQ(ax.copyAttributeValue(second, "AXRole").error(), AXError::cannotComplete);
    EXPECT_EQ(time.now() - start, 6s);
}

TEST_F(SimAccessibilityTest, HungElementCostsExactlyItsMessagingTimeout) {
    auto editor = fixtures::nativeTextEditor(desktop);
    editor.field.setHung(true);
    auto field = ax.element(editor.field);
    // A timeout of 0.25 s, given in seconds as a float, costs exactly 250000 µs of virtual time
    // before cannotComplete.
    ASSERT_EQ(ax.setMessagingTimeout(field, 0.25f), AXError::success);
    auto start = time.now();
    auto read = ax.copyAttributeValue(field, "AXValue");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), AXError::cannotComplete);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::microseconds>(time.now() - start), 250000us);
}

TEST_F(SimAccessibilityTest, GlobalTimeoutFromTheSystemWideElementAppliesToHandlesWithoutTheirOwn) {
    auto editor = fixtures::nativeTextEditor(desktop);
    editor.ax.setHung(true);
    // The whole application is hung and 1 s is set on the system-wide element. A fresh handle with
    // no timeout of its own then waits exactly that 1 s.
    ASSERT_EQ(ax.setMessagingTimeout(ax.systemWideElement(), 1.0f), AXError::success);
    auto start = time.now();
    EXPECT_FALSE(ax.copyAttributeValue(ax.element(editor.field), "AXRole"));
    EXPECT_EQ(time.now() - start, 1s);
}

TEST_F(SimAccessibilityTest, EveryCallCostsItsApplicationsTime) {
    auto editor = fixtures::nativeTextEditor(desktop);
    // The window read costs the application's 3 ms. The field read adds the field's own 7 ms, not
    // 3 ms, so the total reaches 10 ms.
    editor.ax.setCallCost(3ms);
    editor.field.setCallCost(7ms);
    auto start = time.now();
    (void)ax.copyAttributeValue(ax.element(editor.window), "AXTitle");
    EXPECT_EQ(time.now() - start, 3ms);
    (void)ax.copyAttributeValue(ax.element(editor.field), "AXValue");
    EXPECT_EQ(time.now() - start, 10ms);
}

TEST_F(SimAccessibilityTest, Utf16RangesCountEmojiAsTwoUnitsAndCyrillicAsOne) {
    auto editor = fixtures::nativeTextEditor(desktop, "Привет 👋 мир");
    auto field = ax.element(editor.field);
    // П р и в е т ␠ 👋(2) ␠ м и р = 13 UTF-16 units.
    EXPECT_EQ(ax.copyAttributeValue(field, "AXNumberOfCharacters")->asInteger(), 13);
    // The caret starts at the end of the text, at 13, with nothing selected.
    EXPECT_EQ(selectionOf(field), (AXTextRange{13, 0}));
    // Ranges count UTF-16 units: units 7 and 8 are the emoji, and 10 to 12 are the last word.
    auto wave = ax.copyParameterizedAttributeValue(field, "AXStringForRange", AXValue(AXTextRange{7, 2}));
    EXPECT_EQ(*wave->asString(), "👋");
    auto world = ax.copyParameterizedAttributeValue(field, "AXStringForRange", AXValue(AXTextRange{10, 3}));
    EXPECT_EQ(*world->asString(), "мир");
    // Selecting 6 to 9 covers space, emoji and space. Writing AXSelectedText replaces these four
    // units with two, so the caret lands at 6 + 2 = 8.
    ASSERT_EQ(ax.setAttributeValue(field, "AXSelectedTextRange", AXValue(AXTextRange{6, 4})), AXError::success);
    EXPECT_EQ(ax.stringAttribute(field, "AXSelectedText"), " 👋 ");
    ASSERT_EQ(ax.setAttributeValue(field, "AXSelectedText", AXValue(", ")), AXError::success);
    EXPECT_EQ(valueOf(field), "Привет, мир");
    EXPECT_EQ(selectionOf(field), (AXTextRange{8, 0}));
}

TEST_F(SimAccessibilityTest, RangeBeyondTheTextIsAnIllegalArgument) {
    auto editor = fixtures::nativeTextEditor(desktop, "abc");
    auto field = ax.element(editor.field);
    struct Case {
        AXValue parameter;
        AXError error;
    };
    // For the three-unit text, a range of 2 + 2 runs past the end, a negative start is refused,
    // and a string is the wrong parameter type. Each gives illegalArgument.
    const Case cases[] = {{AXValue(AXTextRange{2, 2}), AXError::illegalArgument},
                          {AXValue(AXTextRange{-1, 1}), AXError::illegalArgument},
                          {AXValue("0-1"), AXError::illegalArgument}};
    for (const auto& c : cases)
        EXPECT_EQ(ax.copyParameterizedAttributeValue(field, "AXStringForRange", c.parameter).error(), c.error);
    // An attribute the field does not support gives its own error, distinct from a bad range.
    EXPECT_EQ(ax.copyParameterizedAttributeValue(field, "AXLineForIndex", AXValue(AXTextRange{0, 1})).error(),
              AXError::parameterizedAttributeUnsupported);
    EXPECT_EQ(ax.copyParameterizedAttributeValue(field, "AXBoundsForRange", AXValue(AXTextRange{2, 2})).error(),
              AXError::illegalArgument);
    // One line across the field's frame, every unit equally wide.
    const auto frame = *editor.field.frame();
    // Unit 1 of three spans the second third of the frame: x moves by width / 3, and the width is
    // width / 3.
    auto bounds = ax.copyParameterizedAttributeValue(field, "AXBoundsForRange", AXValue(AXTextRange{1, 1}));
    ASSERT_TRUE(bounds);
    EXPECT_EQ(bounds->asRect(), (Rect{{frame.origin.x + frame.size.width / 3, frame.origin.y},
                                      {frame.size.width / 3, frame.size.height}}));
    // An empty range at the very end, 3 of 3, is allowed and yields the empty string.
    EXPECT_EQ(*ax.copyParameterizedAttributeValue(field, "AXStringForRange", AXValue(AXTextRange{3, 0}))->asString(),
              "");
}

TEST_F(SimAccessibilityTest, WriteBehavioursAcceptIgnoreTransformFailAndDelay) {
    struct Case {
        const char* name;
        SimWriteRule rule;
        AXError answer;
        std::string immediately;
        std::string after100ms;
    };
    // Each case gives the write rule, the answer to the write, and the value read at once and
    // after 100 ms. transform keeps the first three units, and the 80 ms delay is over by the
    // second read.
    const Case cases[] = {
        {"accept", {}, AXError::success, "new text", "new text"},
        {"ignore", {.mode = SimWriteMode::ignore}, AXError::success, "old", "old"},
        {"transform",
         {.mode = SimWriteMode::transform, .transform = [](const std::u16string& v) { return v.substr(0, 3); }},
         AXError::success,
         "new",
         "new"},
        {"error",
         {.mode = SimWriteMode::error, .error = AXError::cannotComplete},
         AXError::cannotComplete,
         "old",
         "old"},
        {"delayed", {.mode = SimWriteMode::delayed, .delay = 80ms}, AXError::success, "old", "new text"},
    };
    // A fresh clock and desktop per case keep one case's delayed write from landing in the next.
    for (const auto& c : cases) {
        VirtualTime caseTime;
        SimDesktop caseDesktop(caseTime);
        auto editor = fixtures::nativeTextEditor(caseDesktop, "old");
        editor.field.setValueWrite(c.rule);
        auto& world = caseDesktop.accessibility();
        auto field = world.element(editor.field);
        EXPECT_EQ(world.setAttributeValue(field, "AXValue", AXValue("new text")), c.answer) << c.name;
        EXPECT_EQ(world.stringAttribute(field, "AXValue"), c.immediately) << c.name;
        caseTime.advance(100ms);
        EXPECT_EQ(world.stringAttribute(field, "AXValue"), c.after100ms) << c.name;
    }
}

TEST_F(SimAccessibilityTest, AcceptedValueWritePutsTheCaretAtTheEnd) {
    auto editor = fixtures::nativeTextEditor(desktop, "ab");
    auto field = ax.element(editor.field);
    // The new value is five UTF-16 units (two letters, a space and a two-unit emoji), so the caret
    // goes to 5 with nothing selected.
    ASSERT_EQ(ax.setAttributeValue(field, "AXValue", AXValue("ab 👍")), AXError::success);
    EXPECT_EQ(selectionOf(field), (AXTextRange{5, 0}));
}

TEST_F(SimAccessibilityTest, WrongTypedWriteAndNonSettableAttributeAreRefused) {
    auto term = fixtures::terminal(desktop);
    auto field = ax.element(term.field);
    // The terminal's value is not settable, and a write to it fails. The editor's value is
    // settable but refuses an integer, and an unknown attribute cannot even be asked about.
    EXPECT_EQ(ax.isAttributeSettable(field, "AXValue").value(), false);
    EXPECT_EQ(ax.setAttributeValue(field, "AXValue", AXValue("rm -rf")), AXError::failure);
    auto editor = fixtures::nativeTextEditor(desktop);
    auto editable = ax.element(editor.field);
    EXPECT_EQ(ax.isAttributeSettable(editable, "AXValue").value(), true);
    EXPECT_EQ(ax.setAttributeValue(editable, "AXValue", AXValue(std::int64_t{5})), AXError::illegalArgument);
    EXPECT_EQ(ax.isAttributeSettable(editable, "AXMadeUp").error(), AXError::attributeUnsupported);
}

TEST_F(SimAccessibilityTest, PerAttributeErrorsAbsentValuesAndWrongTypes) {
    auto editor = fixtures::nativeTextEditor(desktop, "x");
    // failAttribute and overrideAttribute chain on the node. The overriding string makes the
    // integer read come back empty while the read itself succeeds.
    editor.field.failAttribute("AXSelectedTextRange", AXError::failure)
        .overrideAttribute("AXNumberOfCharacters", AXValue("seven"));
    auto field = ax.element(editor.field);
    EXPECT_EQ(ax.copyAttributeValue(field, "AXSelectedTextRange").error(), AXError::failure);
    auto count = ax.copyAttributeValue(field, "AXNumberOfCharacters");
    ASSERT_TRUE(count);
    EXPECT_FALSE(count->asInteger());
    // A known attribute with no value gives noValue, and an unknown one gives
    // attributeUnsupported.
    EXPECT_EQ(ax.copyAttributeValue(field, "AXSubrole").error(), AXError::noValue);
    EXPECT_EQ(ax.copyAttributeValue(field, "AXNotAThing").error(), AXError::attributeUnsupported);
}

TEST_F(SimAccessibilityTest, FocusWritesAreAcceptedRefusedOrIgnored) {
    auto messenger = fixtures::messengerComposer(desktop);
    auto search = ax.element(messenger.searchField);
    struct Case {
        SimFocusMode mode;
        AXError answer;
        bool moves;
    };
    // Each case starts with the composer focused. refuse fails the write, ignore answers success
    // without moving the focus, and accept moves it.
    for (auto c :
         {Case{SimFocusMode::refuse, AXError::failure, false}, Case{SimFocusMode::ignore, AXError::success, false},
          Case{SimFocusMode::accept, AXError::success, true}}) {
        messenger.composer.focus();
        messenger.searchField.setFocusMode(c.mode);
        EXPECT_EQ(ax.setAttributeValue(search, "AXFocused", AXValue(true)), c.answer);
        EXPECT_EQ(focusedOf(messenger.app.pid) == search, c.moves);
    }
}

TEST_F(SimAccessibilityTest, PlaceholderEchoAndTrailingNewlineArtefact) {
    auto chat = fixtures::webRuntimeChat(desktop);
    chat.ax.setDark(false);
    auto composer = ax.element(chat.composer);
    // The empty composer reports its placeholder as its value, and the placeholder's 16 characters
    // as its count.
    EXPECT_EQ(valueOf(composer), "Message #general");
    EXPECT_EQ(ax.copyAttributeValue(composer, "AXNumberOfCharacters")->asInteger(), 16);
    auto page = fixtures::browserPageField(desktop);
    auto field = ax.element(page.field);
    ASSERT_EQ(ax.setAttributeValue(field, "AXValue", AXValue("hi")), AXError::success);
    // The page field appends a newline to an accepted write. The caret stays after the written
    // text at 2, while the count includes the newline and reads 3.
    EXPECT_EQ(valueOf(field), "hi\n");
    EXPECT_EQ(selectionOf(field), (AXTextRange{2, 0}));
    EXPECT_EQ(ax.copyAttributeValue(field, "AXNumberOfCharacters")->asInteger(), 3);
}

TEST_F(SimAccessibilityTest, ChatComposerMisreportsTheCaretAfterReturnSendsTheMessage) {
    auto chat = fixtures::webRuntimeChat(desktop);
    chat.ax.setDark(false);
    chat.composer.setValue("hello team");
    // Return sends the message and empties the node's value. AX still reports the placeholder and
    // leaves the caret at 10, the length of the sent text.
    desktop.keyboard().userPressesKey(key_code::returnKey);
    time.runUntilIdle();
    auto composer = ax.element(chat.composer);
    EXPECT_EQ(chat.composer.value(), "");
    EXPECT_EQ(valueOf(composer), "Message #general");
    EXPECT_EQ(selectionOf(composer), (AXTextRange{10, 0}));
}

TEST_F(SimAccessibilityTest, SecureFieldHidesItsTextAndSelection) {
    auto page = fixtures::browserSecureField(desktop);
    page.field.setValue("hunter2");
    auto field = ax.element(page.field);
    // The value shows one bullet per hidden character, and the selected text has no value at all.
    EXPECT_EQ(valueOf(field), "•••••••");
    EXPECT_EQ(ax.copyAttributeValue(field, "AXSelectedText").error(), AXError::noValue);
    EXPECT_EQ(ax.stringAttribute(field, "AXSubrole"), "AXSecureTextField");
}

TEST_F(SimAccessibilityTest, DeadTreeWakesAfterManualAccessibilityIsSet) {
    // The tree stays dead until manual accessibility is set and then wakes 120 ms later. Until
    // then the focus reads as the window, which has no children.
    auto chat = fixtures::webRuntimeChat(desktop, 120ms);
    auto app = ax.applicationElement(chat.app.pid);
    EXPECT_EQ(focusedOf(chat.app.pid), ax.element(chat.window));
    EXPECT_TRUE(ax.copyAttributeValue(ax.element(chat.window), "AXChildren")->asArray()->empty());
    ASSERT_EQ(ax.setAttributeValue(app, "AXManualAccessibility", AXValue(true)), AXError::success);
    time.advance(119ms);
    EXPECT_EQ(focusedOf(chat.app.pid), ax.element(chat.window));
    // The focus reaches the composer only once the full 120 ms since the write have passed.
    time.advance(1ms);
    EXPECT_EQ(focusedOf(chat.app.pid), ax.element(chat.composer));
    EXPECT_EQ(ax.boolAttribute(app, "AXManualAccessibility"), true);
}

TEST_F(SimAccessibilityTest, DarkBrowserAnswersManualAccessibilityAsUnsupportedWhenToldSo) {
    auto page = fixtures::darkBrowserPage(desktop, 50ms);
    page.ax.setManualAccessibilityAnswer(AXError::attributeUnsupported);
    auto app = ax.applicationElement(page.app.pid);
    // With manual accessibility answered as unsupported, the page stays dead even after 100 ms.
    // Setting the enhanced user interface attribute wakes it after its 50 ms delay.
    EXPECT_EQ(ax.setAttributeValue(app, "AXManualAccessibility", AXValue(true)), AXError::attributeUnsupported);
    time.advance(100ms);
    EXPECT_EQ(focusedOf(page.app.pid), ax.element(page.window));
    ASSERT_EQ(ax.setAttributeValue(app, "AXEnhancedUserInterface", AXValue(true)), AXError::success);
    time.advance(50ms);
    EXPECT_EQ(focusedOf(page.app.pid), ax.element(page.field));
}

TEST_F(SimAccessibilityTest, ApiDisabledAndUntrustedProcessAnswerApiDisabled) {
    auto editor = fixtures::nativeTextEditor(desktop);
    auto field = ax.element(editor.field);
    // A disabled API and an untrusted process both make a read answer apiDisabled.
    ax.setApiDisabled(true);
    EXPECT_EQ(ax.copyAttributeValue(field, "AXRole").error(), AXError::apiDisabled);
    ax.setApiDisabled(false);
    desktop.permissions().setAccessibilityTrusted(false);
    EXPECT_EQ(ax.copyAttributeValue(field, "AXRole").error(), AXError::apiDisabled);
    EXPECT_FALSE(ax.isProcessTrusted());
}

TEST_F(SimAccessibilityTest, DestroyedAndRecreatedComposerAnswersInvalidElement) {
    auto messenger = fixtures::messengerComposer(desktop);
    auto old = ax.element(messenger.composer);
    // recreate swaps in a new node for the composer. The old handle answers invalidUIElement, and
    // the focus now reads as the new node.
    auto& fresh = ax.recreate(messenger.composer);
    EXPECT_EQ(ax.copyAttributeValue(old, "AXRole").error(), AXError::invalidUIElement);
    EXPECT_EQ(ax.pid(old).error(), AXError::invalidUIElement);
    auto focused = focusedOf(messenger.app.pid);
    EXPECT_EQ(focused, ax.element(fresh));
    EXPECT_NE(focused, old);
    EXPECT_EQ(ax.stringAttribute(focused, "AXRole"), "AXTextArea");
}

TEST_F(SimAccessibilityTest, QuitApplicationAndClosedWindowLeaveStaleElements) {
    auto editor = fixtures::nativeTextEditor(desktop);
    auto field = ax.element(editor.field);
    auto window = ax.element(editor.window);
    // Closing a window makes its handle and the handles of the elements inside it stale.
    ax.closeWindow(editor.window);
    EXPECT_EQ(ax.copyAttributeValue(window, "AXTitle").error(), AXError::invalidUIElement);
    EXPECT_EQ(ax.copyAttributeValue(field, "AXValue").error(), AXError::invalidUIElement);
    auto other = fixtures::nativeTextEditor(desktop);
    auto app = ax.applicationElement(other.app.pid);
    desktop.workspace().quit(other.app.pid);
    EXPECT_EQ(ax.copyAttributeValue(app, "AXRole").error(), AXError::invalidUIElement);
    // A pid with no application behind it gives cannotComplete, not invalidUIElement.
    EXPECT_EQ(ax.copyAttributeValue(ax.applicationElement(99999), "AXRole").error(), AXError::cannotComplete);
}

TEST_F(SimAccessibilityTest, ForgottenApplicationReleasesItsTreeAndStaysDead) {
    auto staying = fixtures::nativeTextEditor(desktop, "kept");
    const auto before = ax.nodeCount();
    // Relaunched again and again, as a long run does with a target that quits: each copy's tree goes with it.
    for (int launch = 0; launch < 3; ++launch) {
        auto quitting = fixtures::browserPageField(desktop);
        auto field = ax.element(quitting.field);
        desktop.workspace().quit(quitting.app.pid);
        // Quitting alone does not release the tree; forgetApp does. Each time, the node count
        // returns to its level before the launch, and old handles stay invalid.
        ax.forgetApp(quitting.app.pid);
        EXPECT_EQ(ax.nodeCount(), before);
        EXPECT_EQ(ax.findApp(quitting.app.pid), nullptr);
        EXPECT_EQ(ax.copyAttributeValue(field, "AXValue").error(), AXError::invalidUIElement);
    }
    EXPECT_EQ(valueOf(ax.element(staying.field)), "kept");
}

TEST_F(SimAccessibilityTest, CommandVLandingAfter70msIsSeenOnlyByLaterPolls) {
    auto chat = fixtures::webRuntimeChat(desktop);
    chat.ax.setDark(false);
    // The late paste rule makes the text appear 70 ms after the keystroke.
    chat.composer.setPasteRule({SimPasteMode::late, 70ms});
    desktop.pasteboard().clearContents();
    desktop.pasteboard().writeItems({PasteboardItem::text("привет")});
    ASSERT_TRUE(desktop.keyboard().post({KeyEventType::keyDown, key_code::v, modifier_flag::command, 42, 0}));
    ASSERT_TRUE(desktop.keyboard().post({KeyEventType::keyUp, key_code::v, modifier_flag::command, 42, 0}));
    auto composer = ax.element(chat.composer);
    std::vector<std::pair<int, std::string>> polls;
    auto start = time.now();
    // Polls at 40 and 60 ms see nothing, and the text is there at 80 and 100 ms.
    for (int at : {40, 60, 80, 100}) {
        time.advanceTo(start + std::chrono::milliseconds(at));
        polls.emplace_back(at, chat.composer.value());
    }
    EXPECT_EQ(polls, (std::vector<std::pair<int, std::string>>{{40, ""}, {60, ""}, {80, "привет"}, {100, "привет"}}));
    EXPECT_EQ(valueOf(composer), "привет");
}

TEST_F(SimAccessibilityTest, LatePasteKeepsItsTimingWhenTheMainThreadBlocksAfterPosting) {
    auto messenger = fixtures::messengerComposer(desktop);
    messenger.composer.setPasteRule({SimPasteMode::late, 70ms});
    desktop.pasteboard().writeTextFromOtherApplication("x");
    auto start = time.now();
    ASSERT_TRUE(desktop.keyboard().post({KeyEventType::keyDown, key_code::v, modifier_flag::command, std::nullopt, 0}));
    // The poster blocks for 50 ms and then reads: the application got the keystroke at 0, so the text shows at 70.
    time.blockingSleep(50ms);
    auto composer = ax.element(messenger.composer);
    EXPECT_EQ(valueOf(composer), "");
    // The delay counts from the post, not from the end of the blocking sleep: the field is still
    // empty at 69 ms and shows the text at exactly 70 ms.
    time.advanceTo(start + 69ms);
    EXPECT_EQ(valueOf(composer), "");
    time.advanceTo(start + 70ms);
    EXPECT_EQ(valueOf(composer), "x");
}

TEST_F(SimAccessibilityTest, AnApplicationThatReadsLatePastesWhatTheClipboardHoldsWhenTheTextLands) {
    auto messenger = fixtures::messengerComposer(desktop);
    // readsLate takes the clipboard's contents only when the text lands, 70 ms after the
    // keystroke.
    messenger.composer.setPasteRule({SimPasteMode::readsLate, 70ms});
    desktop.pasteboard().writeTextFromOtherApplication("transcript");
    auto start = time.now();
    ASSERT_TRUE(desktop.keyboard().post({KeyEventType::keyDown, key_code::v, modifier_flag::command, std::nullopt, 0}));
    time.advanceTo(start + 30ms);
    // The clipboard is put back before the application reads it: that is what lands.
    desktop.pasteboard().writeTextFromOtherApplication("the user's copy");
    time.advanceTo(start + 69ms);
    EXPECT_EQ(messenger.composer.value(), "");
    time.advanceTo(start + 70ms);
    EXPECT_EQ(messenger.composer.value(), "the user's copy");
}

TEST_F(SimAccessibilityTest, CommandVInsertsAtTheSelectionOrLandsElsewhereOrNowhere) {
    auto messenger = fixtures::messengerComposer(desktop);
    // setValue and setSelection chain on the node, and the caret at 1 puts the pasted text between
    // a and b.
    messenger.composer.setValue("ab").setSelection({1, 0});
    desktop.pasteboard().writeTextFromOtherApplication("X");
    desktop.keyboard().userPressesKey(key_code::v, modifier_flag::command);
    time.runUntilIdle();
    EXPECT_EQ(messenger.composer.value(), "aXb");
    // Set on the application, the otherElement rule sends the paste to the search field and leaves
    // the composer unchanged.
    messenger.ax.setPasteRule({SimPasteMode::otherElement, 0ms, messenger.searchField.id()});
    desktop.keyboard().userPressesKey(key_code::v, modifier_flag::command);
    time.runUntilIdle();
    EXPECT_EQ(messenger.composer.value(), "aXb");
    EXPECT_EQ(messenger.searchField.value(), "X");
    // With the file manager frontmost, the paste lands nowhere: the search field keeps its text
    // and the list has none.
    auto finder = fixtures::fileManager(desktop);
    desktop.keyboard().userPressesKey(key_code::v, modifier_flag::command);
    time.runUntilIdle();
    EXPECT_EQ(messenger.searchField.value(), "X");
    EXPECT_FALSE(finder.list.text());
}

TEST_F(SimAccessibilityTest, CommandCCopiesTheSelectionAfterItsDelay) {
    auto editor = fixtures::nativeTextEditor(desktop, "copy me please");
    // A selection starting at 5 with length 2 picks the two-letter word. The copy rule enables
    // copying with a 30 ms delay.
    editor.field.setSelection({5, 2});
    editor.ax.setCopyRule({true, 30ms});
    auto before = desktop.pasteboard().changeCount();
    desktop.keyboard().userPressesKey(key_code::c, modifier_flag::command);
    // The pasteboard's change count does not move until the full 30 ms have passed.
    time.advance(29ms);
    EXPECT_EQ(desktop.pasteboard().changeCount(), before);
    time.advance(1ms);
    EXPECT_GT(desktop.pasteboard().changeCount(), before);
    EXPECT_EQ(desktop.pasteboard().string(), "me");
    // With copying disabled, the pasteboard is left untouched even after 100 ms.
    editor.ax.setCopyRule({false, 0ms});
    auto after = desktop.pasteboard().changeCount();
    desktop.keyboard().userPressesKey(key_code::c, modifier_flag::command);
    time.advance(100ms);
    EXPECT_EQ(desktop.pasteboard().changeCount(), after);
}

TEST_F(SimAccessibilityTest, ScriptedFocusMoveIsSeenByABlockedMainThread) {
    auto messenger = fixtures::messengerComposer(desktop);
    // desktop.at schedules the focus move at 60 ms on the desktop's clock. A blocking sleep that
    // reaches that time is enough for it to land.
    desktop.at(60ms, [&] { messenger.searchField.focus(); });
    // A synchronous capture: reads and a blocking pause, the main executor never turning.
    auto pid = messenger.app.pid;
    EXPECT_EQ(focusedOf(pid), ax.element(messenger.composer));
    time.blockingSleep(60ms);
    EXPECT_EQ(focusedOf(pid), ax.element(messenger.searchField));
}

TEST_F(SimAccessibilityTest, UserSwitchingApplicationsMidCaptureChangesTheSystemWideFocus) {
    auto editor = fixtures::nativeTextEditor(desktop);
    auto messenger = fixtures::messengerComposer(desktop);
    desktop.workspace().bringToFront(editor.app.pid);
    // The switch at 30 ms changes what the system-wide element reports as focused, and the change
    // is seen after a 30 ms blocking sleep.
    desktop.at(30ms, [&] { desktop.workspace().bringToFront(messenger.app.pid); });
    auto systemWide = ax.systemWideElement();
    EXPECT_EQ(ax.elementAttribute(systemWide, "AXFocusedUIElement"), ax.element(editor.field));
    time.blockingSleep(30ms);
    EXPECT_EQ(ax.elementAttribute(systemWide, "AXFocusedUIElement"), ax.element(messenger.composer));
}

TEST_F(SimAccessibilityTest, SystemWideFocusCanDisagreeWithTheApplication) {
    auto messenger = fixtures::messengerComposer(desktop);
    // setSystemWideFocus changes only the system-wide answer; the application still reports the
    // composer.
    ax.setSystemWideFocus(&messenger.searchField);
    EXPECT_EQ(ax.elementAttribute(ax.systemWideElement(), "AXFocusedUIElement"), ax.element(messenger.searchField));
    EXPECT_EQ(focusedOf(messenger.app.pid), ax.element(messenger.composer));
}

TEST_F(SimAccessibilityTest, MessagingTimeoutCanBeRefused) {
    auto editor = fixtures::nativeTextEditor(desktop);
    // Once the application refuses messaging timeouts, a valid timeout fails, and a negative one
    // is still an illegal argument.
    editor.ax.setRefusesMessagingTimeout(true);
    EXPECT_EQ(ax.setMessagingTimeout(ax.element(editor.field), 0.5f), AXError::failure);
    EXPECT_EQ(ax.setMessagingTimeout(ax.element(editor.field), -1.0f), AXError::illegalArgument);
}

TEST_F(SimAccessibilityTest, GeometryAndStructureReadAsTheirValueTypes) {
    auto messenger = fixtures::messengerComposer(desktop);
    auto composer = ax.element(messenger.composer);
    // Position and size read as point and size values from the composer's frame.
    EXPECT_EQ(ax.copyAttributeValue(composer, "AXPosition")->asPoint(), (Point{400, 800}));
    EXPECT_EQ(ax.copyAttributeValue(composer, "AXSize")->asSize(), (Size{680, 50}));
    auto windows = ax.copyAttributeValue(ax.applicationElement(messenger.app.pid), "AXWindows");
    ASSERT_EQ(windows->asArray()->size(), 1u);
    EXPECT_EQ(*(*windows->asArray())[0].asElement(), ax.element(messenger.window));
    // Hiding the search field leaves exactly one visible child in the window.
    messenger.searchField.setHidden(true);
    auto visible = ax.copyAttributeValue(ax.element(messenger.window), "AXVisibleChildren");
    EXPECT_EQ(visible->asArray()->size(), 1u);
    EXPECT_EQ(desktop.screens().screens().size(), 1u);
}

TEST_F(SimAccessibilityTest, ObserversHearFocusAndValueChangesOnTheMainExecutor) {
    auto messenger = fixtures::messengerComposer(desktop);
    std::vector<std::string> heard;
    // The observer is bound to the application's pid and calls back with the element and the
    // notification name.
    auto observer =
        ax.createObserver(messenger.app.pid, [&](const AXElement&, const std::string& name) { heard.push_back(name); });
    ASSERT_TRUE(observer);
    auto app = ax.applicationElement(messenger.app.pid);
    EXPECT_EQ((*observer)->addNotification(app, "AXFocusedUIElementChanged"), AXError::success);
    // Registering the same notification twice on one element is refused, and a notification this
    // element does not send is unsupported.
    EXPECT_EQ((*observer)->addNotification(app, "AXFocusedUIElementChanged"), AXError::notificationAlreadyRegistered);
    EXPECT_EQ((*observer)->addNotification(ax.element(messenger.composer), "AXValueChanged"), AXError::success);
    EXPECT_EQ((*observer)->addNotification(app, "AXMenuOpened"), AXError::notificationUnsupported);
    messenger.composer.setValue("a");
    messenger.searchField.focus();
    // Notifications are queued rather than delivered inside setValue or focus. After the queue
    // runs, they arrive in the order the changes happened.
    EXPECT_TRUE(heard.empty());
    time.runUntilIdle();
    EXPECT_EQ(heard, (std::vector<std::string>{"AXValueChanged", "AXFocusedUIElementChanged"}));
}

TEST_F(SimAccessibilityTest, CallLogCountsReadsPerAttribute) {
    auto editor = fixtures::nativeTextEditor(desktop);
    auto field = ax.element(editor.field);
    for (int i = 0; i < 3; ++i)
        (void)ax.copyAttributeValue(field, "AXValue");
    (void)ax.copyAttributeValue(field, "AXRole");
    // The call log counts reads by kind and attribute, optionally narrowed to one pid.
    EXPECT_EQ(desktop.callLog().count("ax.read", "AXValue", editor.app.pid), 3u);
    EXPECT_EQ(desktop.callLog().count("ax.read", "AXRole"), 1u);
}

} // namespace
} // namespace orvane::platform::sim
