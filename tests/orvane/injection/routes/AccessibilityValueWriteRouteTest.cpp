/*
 * Tests the route that writes text into a field's accessibility value and reads it back to
 * classify the delivery. Each write takes a fresh snapshot of the native editor field, targets the
 * editor application, and runs on the simulated clock. The cancellation token both stops the write
 * and records whether delivery was dispatched. The cases cover the field's possible answers, caret
 * placement, the frontmost check for non-press anchors, cancellation timing, and blank or
 * placeholder content.
 */
#include "orvane/injection/routes/AccessibilityValueWriteRoute.h"
#include "DeliveryTestSupport.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fixtures = platform::sim::fixtures;
using platform::sim::SimWriteMode;
using platform::sim::SimWriteRule;
using WriteOutcome = AccessibilityInjectionOutcome;

class AccessibilityValueWriteRouteTest : public testsupport::DeliveryTestBase {
protected:
    fixtures::TextFieldHost editor = fixtures::nativeTextEditor(desktop, "Hello");
    // Replaced before each write so that its flags describe only that write.
    std::shared_ptr<InjectionCancellationToken> token = std::make_shared<InjectionCancellationToken>();

    // Read at call time, so it reflects the field as each case has just reset it.
    AccessibilityTextSnapshot before() {
        return AccessibilityTextSnapshot::read(context.readContext(), desktop.accessibility().element(editor.field));
    }
    WriteOutcome write(std::string text, bool anchorIsPress = true) {
        return run(
            writeAXValue(context, std::move(text), targetOf(editor.app, editor.field), before(), anchorIsPress, token));
    }
};

TEST_F(AccessibilityValueWriteRouteTest, TheFieldAnswersDecideTheOutcome) {
    struct Case {
        std::string name;
        SimWriteRule rule;
        WriteOutcome outcome;
        std::string value;
        bool dispatched;
    };
    // Only an exact read-back verifies. Growth with altered content counts as a partial apply and
    // is logged as one. A shrink, an ignored write or a refused write fails, and a refused write
    // is never marked dispatched. A write that lands 200ms later still fails, because the
    // read-back comes first, though the value is there when the case checks it.
    const std::vector<Case> cases = {
        {"accepted", {}, WriteOutcome::verified, "Hello world", true},
        {"ignored", {.mode = SimWriteMode::ignore}, WriteOutcome::failed, "Hello", true},
        {"grown but altered",
         {.mode = SimWriteMode::transform, .transform = [](const std::u16string& v) { return v + u"!"; }},
         WriteOutcome::partiallyApplied,
         "Hello world!",
         true},
        {"shrunk",
         {.mode = SimWriteMode::transform, .transform = [](const std::u16string&) { return std::u16string(u"Hi"); }},
         WriteOutcome::failed,
         "Hi",
         true},
        {"refused",
         {.mode = SimWriteMode::error, .error = platform::AXError::cannotComplete},
         WriteOutcome::failed,
         "Hello",
         false},
        {"applied after the read-back",
         {.mode = SimWriteMode::delayed, .delay = 200ms},
         WriteOutcome::failed,
         "Hello world",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor.field.setValue("Hello").setSelection({5, 0});
        editor.field.setValueWrite(c.rule);
        token = std::make_shared<InjectionCancellationToken>();
        desktop.log().clear();
        EXPECT_EQ(write("world"), c.outcome);
        // Lets the delayed write land before the value is compared.
        time.advance(300ms);
        EXPECT_EQ(editor.field.value(), c.value);
        EXPECT_EQ(token->deliveryDispatched, c.dispatched);
        EXPECT_EQ(desktop.log().contains("AX read-back mismatch but field grew, treating as partial apply"),
                  c.outcome == WriteOutcome::partiallyApplied);
    }
}

TEST_F(AccessibilityValueWriteRouteTest, PlacesTheCaretAfterTheTextAndWaitsSixtyMilliseconds) {
    editor.field.setSelection({0, 0});
    const auto start = time.now();
    EXPECT_EQ(write("Oh "), WriteOutcome::verified);
    EXPECT_EQ(editor.field.value(), "Oh Hello");
    EXPECT_EQ(editor.field.text()->selection, (platform::AXTextRange{3, 0}));
    // The route waits about 60ms after the write; the upper bound keeps that wait from growing
    // unnoticed.
    EXPECT_GE(time.now() - start, 60ms);
    EXPECT_LT(time.now() - start, 70ms);
}

TEST_F(AccessibilityValueWriteRouteTest, AFreshAnchorWritesOnlyWhileItsApplicationIsInFront) {
    desktop.launchFrontmost({.bundleIdentifier = "com.apple.Notes", .name = "Notes"});
    // With another application in front, a press anchor still writes. A fresh anchor aborts, logs
    // the drift with the target bundle, and dispatches nothing.
    EXPECT_EQ(write("world", true), WriteOutcome::verified);
    editor.field.setValue("Hello").setSelection({5, 0});
    token = std::make_shared<InjectionCancellationToken>();
    EXPECT_EQ(write("world", false), WriteOutcome::failed);
    EXPECT_EQ(editor.field.value(), "Hello");
    EXPECT_FALSE(token->deliveryDispatched);
    const auto line = desktop.log().last("fresh_anchor_drift_aborted_ax_write");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->field("target_bundle"), "com.apple.TextEdit");
    desktop.workspace().clearFrontmost();
    // With nothing frontmost, the fresh anchor also fails. Only with the editor back in front does
    // it verify.
    EXPECT_EQ(write("world", false), WriteOutcome::failed);
    desktop.workspace().bringToFront(editor.app.pid);
    EXPECT_EQ(write("world", false), WriteOutcome::verified);
}

TEST_F(AccessibilityValueWriteRouteTest, ACancelBeforeTheWriteStopsItAndOneAfterChangesNothing) {
    token->isCancelled = true;
    EXPECT_EQ(write("world"), WriteOutcome::failed);
    EXPECT_EQ(editor.field.value(), "Hello");
    EXPECT_FALSE(token->deliveryDispatched);

    token = std::make_shared<InjectionCancellationToken>();
    auto handle = concurrency::spawn(
        time.main(), writeAXValue(context, "world", targetOf(editor.app, editor.field), before(), true, token));
    // Twenty milliseconds in, the late cancel and the handle cancel leave the outcome verified.
    time.advance(20ms);
    token->isCancelled = true;
    handle.cancel();
    testsupport::runUntilDone(time, handle);
    EXPECT_EQ(handle.get(), WriteOutcome::verified);
}

TEST_F(AccessibilityValueWriteRouteTest, NeverWritesABlankValueAndReplacesAPlaceholder) {
    desktop.callLog().clear();
    // Whitespace-only text fails before any AXValue write is issued.
    EXPECT_EQ(write(" \n "), WriteOutcome::failed);
    EXPECT_EQ(desktop.callLog().count("ax.write", "AXValue"), 0u);
    EXPECT_FALSE(token->deliveryDispatched);

    editor.field.setValue("").setPlaceholder("Write here", true);
    EXPECT_EQ(write("мир 🙂"), WriteOutcome::verified);
    EXPECT_EQ(editor.field.value(), "мир 🙂");
    // The caret lands after six UTF-16 units: three Cyrillic letters, a space and the two-unit
    // emoji.
    EXPECT_EQ(editor.field.text()->selection, (platform::AXTextRange{6, 0}));
}

} // namespace
} // namespace orvane
