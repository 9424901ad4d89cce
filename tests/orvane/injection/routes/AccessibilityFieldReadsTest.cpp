/*
 * Exercises the accessibility reads and small decision helpers that the delivery routes use: the
 * text snapshot, writability, caret placement, the frontmost and fast-path predicates,
 * value-change classification, the djb2 digest, element naming and menu-owner proof revalidation.
 * The fixture tests run against simulated applications from the delivery test base and read
 * through one context taken from it. The snapshot cases show that each attribute is read on its
 * own, so a failing or malformed attribute clears only its own field.
 */
#include "DeliveryTestSupport.h"
#include "orvane/injection/pipeline/TextInjectionServiceDefaults.h"
#include "orvane/injection/routes/AccessibilityFieldOperations.h"
#include "orvane/injection/routes/ValueChangeClassification.h"
#include "orvane/injection/targeting/AXReadHelpers.h"
#include "orvane/injection/targeting/AccessibilityTextSnapshot.h"

namespace orvane {
namespace {

namespace fixtures = platform::sim::fixtures;
using platform::AXTextRange;

class AccessibilityFieldReadsTest : public testsupport::DeliveryTestBase {
protected:
    AXReadContext read = context.readContext();
};

TEST_F(AccessibilityFieldReadsTest, ReadsTheSixAttributesEachOnItsOwn) {
    auto editor = fixtures::nativeTextEditor(desktop, "Привет, мир");
    editor.field.setSelection({8, 3}).setPlaceholder("Write");
    // Only the character count fails; the other five reads still succeed.
    editor.field.failAttribute("AXNumberOfCharacters", platform::AXError::cannotComplete);
    const auto element = desktop.accessibility().element(editor.field);
    auto snapshot = AccessibilityTextSnapshot::read(read, element);
    EXPECT_EQ(snapshot.currentValue, "Привет, мир");
    EXPECT_EQ(snapshot.placeholderValue, "Write");
    // Offsets are UTF-16 units: "Привет, " takes 8, so {8, 3} selects "мир".
    EXPECT_EQ(snapshot.selectedRange, (AXTextRange{8, 3}));
    EXPECT_EQ(snapshot.selectedText, "мир");
    EXPECT_FALSE(snapshot.numberOfCharacters);
    // A location the platform reports as not found is no selection.
    editor.field.overrideAttribute("AXSelectedTextRange", AXTextRange{kAXNotFoundLocation, 0});
    snapshot = AccessibilityTextSnapshot::read(read, element);
    EXPECT_FALSE(snapshot.selectedRange);
    // A negative location is rejected too, and so is a value that is not a range at all.
    editor.field.overrideAttribute("AXSelectedTextRange", AXTextRange{-1, 2});
    EXPECT_FALSE(axSelectedTextRange(read, element));
    editor.field.overrideAttribute("AXSelectedTextRange", "not a range");
    EXPECT_FALSE(axSelectedTextRange(read, element));
}

TEST_F(AccessibilityFieldReadsTest, WritableMeansSettableAndNotDisabled) {
    auto editor = fixtures::nativeTextEditor(desktop);
    const auto element = desktop.accessibility().element(editor.field);
    EXPECT_TRUE(axValueIsSettable(read, element));
    editor.field.setEnabled(false);
    EXPECT_FALSE(axValueIsSettable(read, element));
    // An unreadable AXEnabled does not count as disabled, so the field is writable again.
    editor.field.failAttribute("AXEnabled", platform::AXError::attributeUnsupported);
    EXPECT_TRUE(axValueIsSettable(read, element));
    auto host = fixtures::terminal(desktop);
    // A terminal host's field is not reported as writable.
    EXPECT_FALSE(axValueIsSettable(read, desktop.accessibility().element(host.field)));
}

TEST_F(AccessibilityFieldReadsTest, PlacesTheCaretAndMeasuresTheFocusedField) {
    auto editor = fixtures::nativeTextEditor(desktop, "hello");
    // A negative offset is clamped to the start of the text.
    axPlaceCaret(desktop.accessibility(), desktop.accessibility().element(editor.field), -3);
    EXPECT_EQ(editor.field.text()->selection, (AXTextRange{0, 0}));
    axPlaceCaret(desktop.accessibility(), desktop.accessibility().element(editor.field), 4);
    EXPECT_EQ(editor.field.text()->selection, (AXTextRange{4, 0}));
    // The pair holds the text length and the caret location: 5 and 4 for "hello" with the caret
    // just placed.
    EXPECT_EQ(focusedTextFieldLengthAndCaret(read, editor.app.pid), (std::pair<std::int64_t, std::int64_t>{5, 4}));
    editor.field.overrideAttribute("AXNumberOfCharacters", std::int64_t{7});
    // A character count that disagrees with the five-character value gives no result rather than
    // choosing one of them.
    EXPECT_FALSE(focusedTextFieldLengthAndCaret(read, editor.app.pid));
    auto finder = fixtures::fileManager(desktop);
    // The file manager's focus gives no measurement.
    EXPECT_FALSE(focusedTextFieldLengthAndCaret(read, finder.app.pid));
}

TEST_F(AccessibilityFieldReadsTest, TheFrontmostAndFastPathRules) {
    // Per the rows, the pids (first and third) and the bundle identifiers (second and fourth) must
    // both agree. A bundle present on only one side fails, and a missing first pid fails even when
    // the bundles match.
    EXPECT_TRUE(frontmostMatchesTarget(7, std::nullopt, 7, std::nullopt));
    EXPECT_FALSE(frontmostMatchesTarget(7, "a", 7, std::nullopt));
    EXPECT_FALSE(frontmostMatchesTarget(std::nullopt, "a", 7, "a"));
    EXPECT_FALSE(frontmostMatchesTarget(8, "a", 7, "a"));
    EXPECT_TRUE(frontmostMatchesTarget(7, "a", 7, "a"));
    // The fast path needs that one bundle identifier, the AXWindow role and the first two flags
    // set; changing any one of these turns it off.
    EXPECT_TRUE(isCodexWindowFocusFastPath("com.openai.codex", "AXWindow", true, true, true));
    EXPECT_FALSE(isCodexWindowFocusFastPath("com.openai.codex", "AXWindow", false, true, true));
    EXPECT_FALSE(isCodexWindowFocusFastPath("com.openai.codex", "AXWindow", true, false, true));
    EXPECT_FALSE(isCodexWindowFocusFastPath("com.openai.codex", "AXTextArea", true, true, true));
    EXPECT_FALSE(isCodexWindowFocusFastPath("com.openai.chat", "AXWindow", true, true, true));
}

TEST(ValueChangeClassification, ExplainsHowTheValueDiffers) {
    // A whitespace tail counts as plus_whitespace up to 16 characters; 17 spaces is classed as a
    // plain suffix. Any change before the shadow's end, even a prepended character, is divergent.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"abc", "shadowLen=3 obsLen=3 class=equal"},
        {"abc\n", "shadowLen=3 obsLen=4 class=plus_newline"},
        {"abc  ", "shadowLen=3 obsLen=5 class=plus_whitespace"},
        {"abcd", "shadowLen=3 obsLen=4 class=plus_suffix"},
        {"ab", "shadowLen=3 obsLen=2 class=prefix_shrink"},
        {"abd", "shadowLen=3 obsLen=3 class=divergent"},
        {"abc" + std::string(16, ' '), "shadowLen=3 obsLen=19 class=plus_whitespace"},
        {"abc" + std::string(17, ' '), "shadowLen=3 obsLen=20 class=plus_suffix"},
        {"abc\n\n", "shadowLen=3 obsLen=5 class=plus_whitespace"},
        {"a", "shadowLen=3 obsLen=1 class=prefix_shrink"},
        {"xabc", "shadowLen=3 obsLen=4 class=divergent"},
    };
    for (const auto& [observed, expected] : cases) {
        EXPECT_EQ(classifyValueChange("abc", observed), expected) << observed;
    }
    // Lengths count UTF-16 units: the emoji is two, so adding "!" gives 3 and a plus_suffix.
    EXPECT_EQ(classifyValueChange("😀", "😀!"), "shadowLen=2 obsLen=3 class=plus_suffix");
}

TEST(TextInjectionServiceDefaults, TheDigestIsDjb2InHexadecimal) {
    EXPECT_EQ(djb2HexDigest(""), "1505");
    EXPECT_EQ(djb2HexDigest("a"), "2b606"); // 5381 * 33 + 97
    EXPECT_EQ(djb2HexDigest("AXTextArea|||||"), djb2HexDigest("AXTextArea|||||"));
    EXPECT_NE(djb2HexDigest("ab"), djb2HexDigest("ba"));
    // Wraps at 64 bits: 5381 * 33^13 no longer fits, yet the digest keeps 16 digits at most.
    EXPECT_LE(djb2HexDigest(std::string(40, 'z')).size(), 16u);
}

TEST_F(AccessibilityFieldReadsTest, NamesAnElementByItsIdentifierOrItsDescription) {
    auto editor = fixtures::nativeTextEditor(desktop);
    const auto reader = makeDefaultFocusedElementIdentifierReader(desktop.accessibility(), time);
    const auto element = desktop.accessibility().element(editor.field);
    editor.field.set("AXIdentifier", "composer");
    EXPECT_EQ(reader(element), "composer");
    editor.field.set("AXIdentifier", "");
    // With an empty identifier, the name falls back to "axph:" plus the digest of six
    // pipe-separated fields, here holding the role and the role description.
    EXPECT_EQ(reader(element), "axph:" + djb2HexDigest("AXTextArea||text entry area|||"));
    auto& bare = editor.window.addChild("AXTextArea");
    bare.set("AXRoleDescription", "");
    // With the role description cleared, only the role remains in the hashed string.
    EXPECT_EQ(reader(desktop.accessibility().element(bare)), "axph:" + djb2HexDigest("AXTextArea|||||"));
    auto& nothing = editor.window.addChild("AXGroup");
    nothing.unset("AXRole");
    // Without a role, no name is produced at all.
    EXPECT_FALSE(reader(desktop.accessibility().element(nothing)));
}

TEST_F(AccessibilityFieldReadsTest, AMenuProofHoldsOnlyWhileTheResolverFindsTheSameOne) {
    auto page = fixtures::browserMenuItem(desktop);
    auto& accessibility = desktop.accessibility();
    const BrowserMenuOwnerProof proof{accessibility.element(page.field), accessibility.element(page.field),
                                      accessibility.element(page.webArea), accessibility.element(page.window),
                                      MenuOwnerProofKind::linkedUIElement};
    auto capture = targetOf(page.app, page.field);
    const auto validator = makeDefaultBrowserMenuOwnerProofValidator(rescues);
    // The validator has the rescue simulation resolve the proof again, records an
    // inject_revalidate resolution, and accepts the proof only when the result is identical.
    rescues.menuProof = proof;
    EXPECT_TRUE(validator(proof, capture));
    EXPECT_EQ(rescues.menuResolutions.back(), "inject_revalidate");
    auto otherCandidate = proof;
    otherCandidate.candidateElement = accessibility.element(page.window);
    rescues.menuProof = otherCandidate;
    // A different candidate element, a different proof kind, or no resolution each reject the
    // original proof.
    EXPECT_FALSE(validator(proof, capture));
    auto otherKind = proof;
    otherKind.kind = MenuOwnerProofKind::titleRelationship;
    rescues.menuProof = otherKind;
    EXPECT_FALSE(validator(proof, capture));
    rescues.menuProof.reset();
    EXPECT_FALSE(validator(proof, capture));
}

} // namespace
} // namespace orvane
