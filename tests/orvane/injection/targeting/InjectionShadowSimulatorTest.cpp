/*
 * Tests the pure function that predicts a field's value and caret after inserting rendered text,
 * given what was read before delivery. simulate returns either an InjectionShadow, stamped with
 * the given identity, time, delivery, shape and confidence, or the first SkipReason that stops a
 * prediction. Offsets and lengths are counted in UTF-16 units. The tests cover insertion
 * arithmetic, a trailing space left to a keystroke, the order in which missing facts are reported,
 * the value cap, and the raw names of skip reasons.
 */
#include "orvane/injection/targeting/InjectionShadowSimulator.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using SkipReason = InjectionShadowSimulator::SkipReason;
using platform::AXTextRange;

// A fixed target and instant, so every result can be compared for equality.
const TargetIdentity kSimulatorTarget{"com.example.notes", 321, "field-a"};
const concurrency::WallInstant kSimulatorNow{std::chrono::seconds(1'000'000)};

// Builds an insert delivered by clipboard paste with all facts filled from the arguments. Each
// case then removes or changes only what it tests.
InjectionShadowSimulator::Inputs simulatorInsert(FieldEvidence state, std::optional<std::string> value,
                                                 std::optional<AXTextRange> selection, std::string rendered) {
    InjectionShadowSimulator::Inputs inputs;
    inputs.identity = kSimulatorTarget;
    inputs.preValue = std::move(value);
    inputs.preSelectedRange = selection;
    inputs.preFieldState = state;
    inputs.renderedText = std::move(rendered);
    inputs.operation = EditOperation::insert;
    inputs.delivery = ShadowDelivery::clipboardPaste;
    inputs.recentInjectionShape = RecentInjectionShape::completedSentenceWithTrailingSeparator;
    return inputs;
}

// The caret ends at the insertion point plus the inserted UTF-16 length. Only a selection's
// location is used, and its text is not replaced. A location past the end is clamped, so {10,0} on
// "abc" inserts at 3. The emoji takes 2 units, so location 2 falls after it. In a placeholder
// field, the shown text is dropped and only the rendered text remains, 8 units.
TEST(InjectionShadowSimulator, PredictsTheValueAndCaretAfterAnInsert) {
    const struct {
        const char* name;
        InjectionShadowSimulator::Inputs inputs;
        const char* value;
        std::int64_t caret;
    } cases[] = {
        {"at the caret in the middle", simulatorInsert(FieldEvidence::nonEmpty, "Hello world", AXTextRange{5, 0}, ","),
         "Hello, world", 6},
        {"a selection's length is not used", simulatorInsert(FieldEvidence::nonEmpty, "abcdef", AXTextRange{2, 3}, "X"),
         "abXcdef", 3},
        {"past the end is clamped to the end", simulatorInsert(FieldEvidence::nonEmpty, "abc", AXTextRange{10, 0}, "!"),
         "abc!", 4},
        {"UTF-16 offsets after an emoji", simulatorInsert(FieldEvidence::nonEmpty, "😀x", AXTextRange{2, 0}, "й"), "😀йx",
         3},
        {"placeholder text is replaced whatever it said",
         simulatorInsert(FieldEvidence::placeholder, "Write a message…", AXTextRange{0, 0}, "Привет. "), "Привет. ", 8},
        {"an empty field without a value", simulatorInsert(FieldEvidence::empty, std::nullopt, std::nullopt, "Hi."),
         "Hi.", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = InjectionShadowSimulator::simulate(c.inputs, kSimulatorNow);
        const auto* shadow = std::get_if<InjectionShadow>(&result);
        ASSERT_NE(shadow, nullptr);
        EXPECT_EQ(shadow->value, c.value);
        EXPECT_EQ(shadow->caretUTF16, c.caret);
        EXPECT_EQ(shadow->identity, kSimulatorTarget);
        EXPECT_EQ(shadow->updatedAt, kSimulatorNow);
        EXPECT_EQ(shadow->delivery, ShadowDelivery::clipboardPaste);
        EXPECT_EQ(shadow->recentInjectionShape, RecentInjectionShape::completedSentenceWithTrailingSeparator);
        EXPECT_EQ(shadow->confidence, ShadowConfidence::predictedOwnDelivery);
    }
}

// With a trailing keystroke requested, the rendered text's final space is left out of the
// prediction, giving "Done. Next." with the caret at 11. Rendered text with no final space
// predicts the same value.
TEST(InjectionShadowSimulator, LeavesATypedTrailingSpaceToTheKeystroke) {
    auto inputs = simulatorInsert(FieldEvidence::nonEmpty, "Done.", AXTextRange{5, 0}, " Next. ");
    inputs.trailingKeystrokeRequested = true;
    auto result = InjectionShadowSimulator::simulate(inputs, kSimulatorNow);
    auto* shadow = std::get_if<InjectionShadow>(&result);
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->value, "Done. Next.");
    EXPECT_EQ(shadow->caretUTF16, 11);
    EXPECT_EQ(shadow->confidence, ShadowConfidence::predictedOwnDeliveryWithKeystroke);
    EXPECT_TRUE(shadow->trailingKeystrokeRequested);

    inputs.renderedText = " Next.";
    result = InjectionShadowSimulator::simulate(inputs, kSimulatorNow);
    shadow = std::get_if<InjectionShadow>(&result);
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->value, "Done. Next.");
}

// Checks run in a fixed order. A missing identity is reported even when the operation is
// unsupported too. A missing caret is reported before a missing value when the field holds text or
// was not read. The cap case shows that a 32768-unit pre-value with one inserted unit is refused,
// while the 32767-unit one below it is accepted.
TEST(InjectionShadowSimulator, NamesTheFirstMissingFactInsteadOfGuessing) {
    auto noIdentity = simulatorInsert(FieldEvidence::nonEmpty, "a", AXTextRange{1, 0}, "b");
    noIdentity.identity.reset();
    noIdentity.operation = EditOperation::replaceWhole;
    auto replace = simulatorInsert(FieldEvidence::nonEmpty, "a", AXTextRange{1, 0}, "b");
    replace.operation = EditOperation::replaceSelection;
    const struct {
        const char* name;
        InjectionShadowSimulator::Inputs inputs;
        SkipReason reason;
    } cases[] = {
        {"no identity comes first", noIdentity, SkipReason::noTargetIdentity},
        {"only inserts are predicted", replace, SkipReason::unsupportedOperation},
        {"no caret in a field with text", simulatorInsert(FieldEvidence::nonEmpty, std::nullopt, std::nullopt, "b"),
         SkipReason::unknownPreCursor},
        {"no caret in an unread field", simulatorInsert(FieldEvidence::unknown, "a", std::nullopt, "b"),
         SkipReason::unknownPreCursor},
        {"no value in a field with text",
         simulatorInsert(FieldEvidence::nonEmpty, std::nullopt, AXTextRange{0, 0}, "b"), SkipReason::unknownPreValue},
        {"one unit over the cap",
         simulatorInsert(FieldEvidence::nonEmpty, std::string(32768, 'a'), AXTextRange{0, 0}, "b"),
         SkipReason::valueExceedsCap},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = InjectionShadowSimulator::simulate(c.inputs, kSimulatorNow);
        ASSERT_TRUE(std::holds_alternative<SkipReason>(result));
        EXPECT_EQ(std::get<SkipReason>(result), c.reason);
    }
    const auto atCap = InjectionShadowSimulator::simulate(
        simulatorInsert(FieldEvidence::nonEmpty, std::string(32767, 'a'), AXTextRange{0, 0}, "b"), kSimulatorNow);
    EXPECT_TRUE(std::holds_alternative<InjectionShadow>(atCap));
}

// rawValue gives the enum case name, and decoding accepts only that exact spelling, so a change of
// letter case fails.
TEST(InjectionShadowSimulator, SkipReasonsRoundTripThroughTheirCaseNamesOnly) {
    for (const auto reason : {SkipReason::noTargetIdentity, SkipReason::unsupportedOperation,
                              SkipReason::unknownPreCursor, SkipReason::unknownPreValue, SkipReason::valueExceedsCap}) {
        EXPECT_EQ(shadowSkipReasonFromRaw(rawValue(reason)), reason);
    }
    EXPECT_EQ(rawValue(SkipReason::unknownPreValue), "unknownPreValue");
    EXPECT_EQ(shadowSkipReasonFromRaw("UnknownPreValue"), std::nullopt);
    EXPECT_EQ(shadowSkipReasonFromRaw(""), std::nullopt);
}

} // namespace
} // namespace orvane
