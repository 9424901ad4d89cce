/*
 * Tests the service's early-landing watch, which polls a field after a paste, compares it with a
 * snapshot taken before, and records into a shared flag the first sign of growth and whether the
 * pasted text appeared. The fixture starts an editor holding "Hello" and watches for " world".
 * Tests cover the order of the signs, a field that already held the text, a value that cannot be
 * read, and a watch that cannot set its time-out, is cancelled, or has no flag.
 */
#include "DeliveryTestSupport.h"
#include "orvane/injection/pipeline/TextInjectionService.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fixtures = platform::sim::fixtures;

class ClipboardEarlyLandingWatchTest : public testsupport::DeliveryTestBase {
protected:
    fixtures::TextFieldHost editor = fixtures::nativeTextEditor(desktop, "Hello");
    std::shared_ptr<ClipboardEarlyLandingFlag> flag = std::make_shared<ClipboardEarlyLandingFlag>();

    AccessibilityTextSnapshot before() {
        return AccessibilityTextSnapshot::read(context.readContext(), desktop.accessibility().element(editor.field));
    }
    std::optional<concurrency::TaskHandle<void>> watch(const AccessibilityTextSnapshot& snapshot) {
        return service->startEarlyLandingWatch(flag, desktop.accessibility().element(editor.field), snapshot, " world");
    }
};

TEST_F(ClipboardEarlyLandingWatchTest, TheFirstSignWinsAndTheTextItselfEndsTheWatch) {
    // The snapshot is taken before any scheduled change, so "Hello" (5 units) is the baseline.
    const auto snapshot = before();
    // Grows by the text's length without showing it at 100 ms, shows it at 180 ms.
    desktop.at(90ms, [&] { editor.field.setValue("Hello abcdef"); });
    desktop.at(170ms, [&] { editor.field.setValue("Hello world"); });
    // This clearing falls after the match, so the flag keeps its earlier readings.
    desktop.at(250ms, [&] { editor.field.setValue(""); });
    auto task = watch(snapshot);
    ASSERT_TRUE(task);
    time.advance(400ms);
    EXPECT_TRUE(task->isDone());
    EXPECT_TRUE(flag->observed);
    // The count is looked at before the value.
    EXPECT_EQ(flag->reason, "early_num_chars_growth");
    // Growth was seen at tick 1 with 12 units, but the text itself appeared only at tick 2.
    EXPECT_EQ(flag->observedAtTick, 1);
    EXPECT_EQ(flag->observedValueLen, 12);
    EXPECT_EQ(flag->observedNumChars, 12);
    EXPECT_TRUE(flag->observedContainsMatch);
    EXPECT_EQ(flag->observedContainsAtTick, 2);
    // The watch ended at the match: its element is back at the usual time-out.
    EXPECT_EQ(desktop.accessibility().element(editor.field).handle()->messagingTimeout, std::nullopt);
}

TEST_F(ClipboardEarlyLandingWatchTest, AFieldThatAlreadyHeldTheTextOnlyCountsGrowth) {
    // The baseline already contains " world", so a match cannot serve as a sign; only growth from
    // 11 units counts.
    editor.field.setValue("Hello world");
    auto snapshot = before();
    // With the snapshot's count dropped and the attribute failing, the value length is the only
    // measure left.
    snapshot.numberOfCharacters.reset();
    editor.field.failAttribute("AXNumberOfCharacters", platform::AXError::attributeUnsupported);
    desktop.at(250ms, [&] { editor.field.setValue("Hello world world"); });
    watch(snapshot);
    time.advance(400ms);
    EXPECT_EQ(flag->reason, "early_length_growth");
    // The value grows to 17 units at 250 ms, and the watch sees it at tick 3.
    EXPECT_EQ(flag->observedAtTick, 3);
    EXPECT_FALSE(flag->observedContainsMatch);
    EXPECT_FALSE(flag->observedNumChars);
}

TEST_F(ClipboardEarlyLandingWatchTest, TheCountAloneCanShowTheLanding) {
    auto snapshot = before();
    // With the value unreadable, only the character count can show the landing, and no value
    // length is recorded.
    editor.field.failAttribute("AXValue", platform::AXError::cannotComplete);
    desktop.at(30ms, [&] { editor.field.setValue("Hello world"); });
    watch(snapshot);
    time.advance(400ms);
    EXPECT_EQ(flag->reason, "early_num_chars_growth");
    EXPECT_EQ(flag->observedAtTick, 0);
    EXPECT_FALSE(flag->observedValueLen);
}

TEST_F(ClipboardEarlyLandingWatchTest, NothingIsRecordedWithoutATimeoutOrAfterACancel) {
    const auto snapshot = before();
    // An element that refuses the time-out makes the watch give up before reading anything.
    editor.field.setRefusesMessagingTimeout(true);
    desktop.callLog().clear();
    auto task = watch(snapshot);
    desktop.at(10ms, [&] { editor.field.setValue("Hello world"); });
    time.advance(400ms);
    EXPECT_FALSE(flag->observed);
    EXPECT_EQ(desktop.callLog().count("ax.read"), 0u);

    editor.field.setRefusesMessagingTimeout(false);
    editor.field.setValue("Hello");
    task = watch(snapshot);
    time.advance(50ms);
    // Cancelled before the scheduled change, so the task ends without recording.
    task->cancel();
    desktop.at(10ms, [&] { editor.field.setValue("Hello world"); });
    time.advance(400ms);
    EXPECT_TRUE(task->isDone());
    EXPECT_FALSE(flag->observed);
    EXPECT_FALSE(
        service->startEarlyLandingWatch(nullptr, desktop.accessibility().element(editor.field), snapshot, " world"));
}

} // namespace
} // namespace orvane
