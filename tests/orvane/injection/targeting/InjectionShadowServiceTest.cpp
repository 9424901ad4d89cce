/*
 * Tests the service that predicts what a text field will hold after the app's own delivery and
 * keeps that prediction, a shadow, per target for five minutes. A target is keyed by bundle
 * identifier, process identifier and an element identifier from an injected reader. A commit runs
 * the simulator, and then either stores the shadow or records the skip reason as the target's last
 * write outcome, logging either way. The availability reason explains a missing shadow from that
 * outcome, and a preferences switch turns the whole service off.
 */
#include "orvane/injection/targeting/InjectionShadowService.h"

#include "platform/sim/SimAXFixtures.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPreferences.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using platform::AXTextRange;

class InjectionShadowServiceTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    platform::sim::SimPreferencesSuite defaults{"channel"};
    platform::sim::fixtures::TextFieldHost editor = platform::sim::fixtures::nativeTextEditor(desktop, "Hello");
    // The element's node number stands for the identifier the service's reader derives; the window has none.
    InjectionShadowService service{time,
                                   [this](const platform::AXElement& element) -> std::optional<std::string> {
                                       if (element.node() == editor.window.id()) {
                                           return std::nullopt;
                                       }
                                       return "node-" + std::to_string(element.node());
                                   },
                                   defaults, platform::Logger(desktop.log(), "com.varnel.dictation", "injection")};

    // Builds a capture for any simulated node but takes the application, process, bundle and name
    // from the editor. Only the element and its role vary between field and window.
    FocusedElementCapture target(const platform::sim::SimAXNode& node) {
        FocusedElementCapture capture;
        capture.element = desktop.accessibility().element(node);
        capture.application = desktop.accessibility().applicationElement(editor.app.pid);
        capture.processIdentifier = editor.app.pid;
        capture.bundleIdentifier = editor.app.bundleIdentifier;
        capture.applicationName = editor.app.name;
        capture.role = node.role();
        return capture;
    }

    static AccessibilityTextSnapshot before(std::optional<std::string> value, std::optional<AXTextRange> selection) {
        AccessibilityTextSnapshot snapshot;
        snapshot.currentValue = std::move(value);
        snapshot.selectedRange = selection;
        return snapshot;
    }

    // A delivery that inserts the text through an accessibility write. By default the field is
    // said to already hold text, so a missing pre-value leads to a skip.
    static InjectionShadowService::Delivery inserted(std::string text, FieldEvidence state = FieldEvidence::nonEmpty) {
        InjectionShadowService::Delivery delivery;
        delivery.preFieldState = state;
        delivery.renderedText = std::move(text);
        delivery.operation = EditOperation::insert;
        delivery.delivery = ShadowDelivery::accessibilityWrite;
        delivery.recentInjectionShape = RecentInjectionShape::completedSentenceWithoutTrailingSeparator;
        return delivery;
    }

    // The pipeline's order: expiry answer, prune, lookup, reason.
    std::string availability(const FocusedElementCapture& capture) {
        // The expiry answer is taken before pruning because pruning removes the expired entry.
        // Without it, an expired shadow would read as no entry instead of ttl_expired.
        const auto now = time.wallNow();
        const auto identity = service.targetIdentity(capture);
        const auto expired = service.shadowIsExpired(identity, now);
        service.store().pruneExpired(now);
        const auto shadow = identity ? service.currentShadow(*identity, now) : std::nullopt;
        return service.shadowAvailabilityReason(shadow, identity, expired, now);
    }

    platform::sim::SimLog& log() { return desktop.log(); }
};

// A capture without a bundle identifier, or whose element gives the reader no identifier, has no
// identity at all.
TEST_F(InjectionShadowServiceTest, IdentifiesATargetByBundleProcessAndElement) {
    const auto identity = service.targetIdentity(target(editor.field));
    ASSERT_TRUE(identity);
    EXPECT_EQ(*identity,
              (TargetIdentity{"com.apple.TextEdit", editor.app.pid, "node-" + std::to_string(editor.field.id())}));

    auto withoutBundle = target(editor.field);
    withoutBundle.bundleIdentifier.reset();
    EXPECT_EQ(service.targetIdentity(withoutBundle), std::nullopt);
    EXPECT_EQ(service.targetIdentity(target(editor.window)), std::nullopt);
}

// "Hello" with the caret at 5 plus " world." gives "Hello world.", 12 UTF-16 units with the caret
// at the end. The shadow is present at 299 s and expired at exactly 300 s. The next check finds it
// pruned.
TEST_F(InjectionShadowServiceTest, CommitsThePredictedFieldAndReportsItPresentForFiveMinutes) {
    const auto field = target(editor.field);
    EXPECT_EQ(availability(field), "no_entry_unrecorded");
    service.commitInjectionShadow(field, before("Hello", AXTextRange{5, 0}), inserted(" world."), time.wallNow());

    const auto shadow = service.currentShadow(*service.targetIdentity(field), time.wallNow());
    ASSERT_TRUE(shadow);
    EXPECT_EQ(shadow->value, "Hello world.");
    EXPECT_EQ(shadow->caretUTF16, 12);
    const auto committed = log().last("Injection shadow committed");
    ASSERT_TRUE(committed);
    EXPECT_EQ(committed->field("bundle"), "com.apple.TextEdit");
    EXPECT_EQ(committed->field("stored"), "true");
    EXPECT_EQ(committed->field("confidence"), "predictedOwnDelivery");
    EXPECT_EQ(committed->field("delivery"), "accessibilityWrite");
    EXPECT_EQ(committed->field("value_len"), "12");
    EXPECT_EQ(committed->field("caret"), "12");
    EXPECT_EQ(committed->field("entry_count"), "1");
    EXPECT_EQ(committed->level, platform::LogLevel::info);

    time.advance(299s);
    EXPECT_EQ(availability(field), "present");
    time.advance(1s);
    EXPECT_EQ(availability(field), "ttl_expired");
    EXPECT_EQ(service.store().shadowCount(), 0u);
    // Pruned and without a recorded outcome.
    EXPECT_EQ(availability(field), "no_entry_unrecorded");
}

// A second commit with no pre-value removes the earlier shadow and records unknownPreValue as the
// outcome. That outcome also lapses after 300 s. Later, invalidate and an oversized
// 40000-character result each leave their own reason.
TEST_F(InjectionShadowServiceTest, ExplainsAMissingShadowByItsLastWriteOutcome) {
    const auto field = target(editor.field);
    service.commitInjectionShadow(field, before("Hello", AXTextRange{5, 0}), inserted(" world."), time.wallNow());
    service.commitInjectionShadow(field, before(std::nullopt, AXTextRange{5, 0}), inserted(" again."), time.wallNow());

    EXPECT_EQ(service.store().shadowCount(), 0u); // the old prediction no longer holds
    EXPECT_EQ(availability(field), "no_entry_skip_unknownPreValue");
    const auto skipped = log().last("Injection shadow skipped");
    ASSERT_TRUE(skipped);
    EXPECT_EQ(skipped->field("reason"), "unknownPreValue");
    EXPECT_EQ(skipped->field("operation"), "insert");
    EXPECT_EQ(skipped->field("bundle"), "com.apple.TextEdit");

    time.advance(300s);
    EXPECT_EQ(availability(field), "no_entry_unrecorded");

    service.commitInjectionShadow(field, before("Hello", AXTextRange{5, 0}), inserted("!"), time.wallNow());
    service.invalidate(field); // a replayed paste the shadow does not follow
    EXPECT_EQ(availability(field), "no_entry_invalidated");

    auto big = inserted(std::string(40000, 'x'), FieldEvidence::empty);
    service.commitInjectionShadow(field, before("", AXTextRange{0, 0}), big, time.wallNow());
    EXPECT_EQ(availability(field), "no_entry_skip_valueExceedsCap");
}

// A target without identity is logged as skipped, but no outcome is recorded because there is no
// key to store it under. A missing bundle is logged as "nil".
TEST_F(InjectionShadowServiceTest, LogsASkipWithoutRecordingForATargetWithoutIdentity) {
    const auto window = target(editor.window);
    EXPECT_EQ(availability(window), "no_identity");
    service.commitInjectionShadow(window, before("Hello", AXTextRange{5, 0}), inserted("!"), time.wallNow());
    const auto skipped = log().last("Injection shadow skipped");
    ASSERT_TRUE(skipped);
    EXPECT_EQ(skipped->field("reason"), "noTargetIdentity");
    EXPECT_EQ(skipped->field("bundle"), "com.apple.TextEdit");
    EXPECT_EQ(service.store().writeOutcomeCount(), 0u);

    auto noBundle = target(editor.field);
    noBundle.bundleIdentifier.reset();
    service.commitInjectionShadow(noBundle, before("Hello", AXTextRange{5, 0}), inserted("!"), time.wallNow());
    EXPECT_EQ(log().last("Injection shadow skipped")->field("bundle"), "nil");
}

// While switched off, commits leave no shadow, no outcome and no log line, even for a target
// without identity. Switching back on takes effect on the next commit.
TEST_F(InjectionShadowServiceTest, DoesNothingAtAllWithTheShadowSwitchedOff) {
    ASSERT_TRUE(defaults.set("injectionShadowEnabled", platform::PropertyValue(false)));
    service.commitInjectionShadow(target(editor.field), before("Hello", AXTextRange{5, 0}), inserted("!"),
                                  time.wallNow());
    service.commitInjectionShadow(target(editor.window), before("Hello", AXTextRange{5, 0}), inserted("!"),
                                  time.wallNow());
    EXPECT_EQ(service.store().shadowCount(), 0u);
    EXPECT_EQ(service.store().writeOutcomeCount(), 0u);
    EXPECT_FALSE(log().contains("Injection shadow committed"));
    EXPECT_FALSE(log().contains("Injection shadow skipped"));

    ASSERT_TRUE(defaults.set("injectionShadowEnabled", platform::PropertyValue(true)));
    service.commitInjectionShadow(target(editor.field), before("Hello", AXTextRange{5, 0}), inserted("!"),
                                  time.wallNow());
    EXPECT_EQ(service.store().shadowCount(), 1u);
}

// Resetting clears both shadows and outcomes, so the reason falls back to unrecorded rather than
// invalidated.
TEST_F(InjectionShadowServiceTest, ResettingTheMemoryForgetsEveryShadowAndOutcome) {
    const auto field = target(editor.field);
    service.commitInjectionShadow(field, before("Hello", AXTextRange{5, 0}), inserted("!"), time.wallNow());
    service.resetInjectionMemory();
    EXPECT_EQ(availability(field), "no_entry_unrecorded");
}

// The helpers take an optional shadow, and an absent one gives nullopt or -1. Length is counted in
// UTF-16 units: "Да 👍" is three units plus two for the emoji, 5 in all.
TEST(InjectionShadowFigures, GiveMinusOneForAnAbsentShadow) {
    EXPECT_FALSE(InjectionShadow::isPresent(std::nullopt));
    EXPECT_EQ(InjectionShadow::valueUTF16Length(std::nullopt), std::nullopt);
    EXPECT_EQ(InjectionShadow::valueUTF16LengthOrMinusOne(std::nullopt), -1);
    EXPECT_EQ(InjectionShadow::caretOrMinusOne(std::nullopt), -1);

    InjectionShadow shadow;
    shadow.value = "Да 👍";
    shadow.caretUTF16 = 2;
    EXPECT_TRUE(InjectionShadow::isPresent(shadow));
    EXPECT_EQ(InjectionShadow::valueUTF16LengthOrMinusOne(shadow), 5);
    EXPECT_EQ(InjectionShadow::caretOrMinusOne(shadow), 2);
}

} // namespace
} // namespace orvane
