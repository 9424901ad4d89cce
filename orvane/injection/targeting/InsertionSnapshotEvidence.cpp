/*
 * Turns what was read from the focused field at release into the labels and flags of an
 * InsertionFormattingSnapshot, never the text itself. insertionSnapshotFromReleaseEvidence copies
 * the case names of the host, field state, boundary classes and previous delivery. It derives the
 * selection evidence from the accessibility snapshot and passes it to releaseDescribeSelection,
 * whose helpers classify the selected text character by character.
 * telegramComposerInsertionSnapshot fills host and app only for a resolved native messenger
 * composer and leaves every other value at its default.
 */
#include "orvane/injection/targeting/InsertionSnapshotEvidence.h"

#include "orvane/injection/targeting/CharacterProperties.h"
#include "orvane/injection/targeting/GraphemeText.h"
#include "orvane/injection/targeting/HostFamilies.h"

namespace orvane {
namespace {

// A line prefix counts as long from 32 UTF-16 units on, since the test below is strictly greater
// than this value.
constexpr std::int64_t kLongLinePrefixUTF16 = 31;
// A partial selection is short when it has at most three words, since the test is strictly fewer
// than this count.
constexpr std::size_t kShortSelectionWords = 4;

// Counts runs of non-whitespace characters, each word at its first character: " a  bc d" gives 3,
// and empty or all-whitespace text gives 0.
std::size_t releaseSelectionWordCount(const GraphemeText& text) {
    std::size_t words = 0;
    bool inWord = false;
    for (std::size_t i = 0; i < text.characterCount(); ++i) {
        const bool blank = isWhitespaceCharacter(text.character(i));
        if (!blank && !inWord) {
            ++words;
        }
        inWord = !blank;
    }
    return words;
}

// Only the first letter decides; digits, spaces and punctuation before it are skipped, so "2
// apples" is lowercase. Text with no letter reports false.
bool releaseFirstLetterIsLowercase(const GraphemeText& text) {
    for (std::size_t i = 0; i < text.characterCount(); ++i) {
        if (isLetterCharacter(text.character(i))) {
            return isLowercaseCharacter(text.character(i));
        }
    }
    return false;
}

// Walks back over trailing whitespace and tests the last other character, so "Done!  " ends with a
// terminator while empty or all-whitespace text does not. Only the period, question mark and
// exclamation mark count.
bool releaseEndsWithTerminator(const GraphemeText& text) {
    for (std::size_t i = text.characterCount(); i > 0; --i) {
        const auto character = text.character(i - 1);
        if (!isWhitespaceCharacter(character)) {
            return character == u"." || character == u"?" || character == u"!";
        }
    }
    return false;
}

// Whole and partial name themselves; any other selection, probed included, is "none" when a
// selected range was read and "unknown" when it was not.
std::string_view releaseSelectionLabel(const SelectionEvidence& evidence, bool hasSelection) {
    if (evidence.isWhole()) {
        return "whole";
    }
    if (evidence.asPartial()) {
        return "partial";
    }
    return hasSelection ? "none" : "unknown";
}

// Only whole and partial selections set shape flags; any other kind leaves everything but the
// label at its default.
void releaseDescribeSelection(InsertionFormattingSnapshot& out, const SelectionEvidence& evidence,
                              const AccessibilityTextSnapshot& snapshot) {
    out.selection = std::string(releaseSelectionLabel(evidence, snapshot.selectedRange.has_value()));
    if (evidence.isWhole()) {
        // Prefers the selected text and falls back to the full value when the selection text was
        // not read; with neither, the terminal flag is false.
        const auto& examined = snapshot.selectedText ? snapshot.selectedText : snapshot.currentValue;
        out.selection_terminal = examined && releaseEndsWithTerminator(GraphemeText::fromUtf8(*examined));
        return;
    }
    const auto* partial = evidence.asPartial();
    if (!partial) {
        return;
    }
    // The post context is recorded even when the selected text is unknown or empty.
    out.selection_post = std::string(caseName(partial->postContext));
    // Returning on absent or empty text also keeps the first- and last-character reads below
    // within range.
    if (!partial->text || partial->text->empty()) {
        return;
    }
    const auto text = GraphemeText::fromUtf8(*partial->text);
    out.selection_short = releaseSelectionWordCount(text) < kShortSelectionWords;
    out.selection_lower = releaseFirstLetterIsLowercase(text);
    out.selection_terminal = releaseEndsWithTerminator(text);
    out.selection_leading_space = isWhitespaceCharacter(text.character(0));
    out.selection_trailing_space = isWhitespaceCharacter(text.character(text.characterCount() - 1));
}

} // namespace

InsertionFormattingSnapshot insertionSnapshotFromReleaseEvidence(const FocusedElementCapture& capture,
                                                                 const AccessibilityTextSnapshot& snapshot,
                                                                 const BoundaryEvidence& boundary,
                                                                 BoundaryResolutionConfidence confidence,
                                                                 HostSurface host, std::string_view appLabel,
                                                                 RecentInjectionShape recent, bool alwaysLowercase) {
    InsertionFormattingSnapshot out;
    out.host = std::string(caseName(host));
    out.app = std::string(appLabel);
    // The field state depends on the target's bundle identifier as well as on the snapshot.
    out.field = std::string(caseName(snapshot.fieldEvidence(capture.bundleIdentifier)));
    // The cursor label keeps its default when no selected range was read; any location other than
    // 0 is "nonZero".
    if (snapshot.selectedRange) {
        out.cursor = snapshot.selectedRange->location == 0 ? "start" : "nonZero";
    }
    out.left = std::string(caseName(boundary.immediateLeft));
    out.right = std::string(caseName(boundary.immediateRight));
    out.after_space = boundary.postWhitespaceRight ? std::string(caseName(*boundary.postWhitespaceRight))
                                                   : std::string("unknownAhead");
    out.semantic = std::string(caseName(boundary.semanticPrev));
    // The selection is derived again from the snapshot here rather than passed in by the caller.
    const auto selection = snapshot.selectionEvidence(std::nullopt, false, false);
    const auto* partial = selection.asPartial();
    // A boundary with no source, combined with a partial selection that carries text, is reported
    // as coming from the selection alone.
    out.source = boundary.source == BoundarySource::none && partial && partial->text && !partial->text->empty()
                     ? std::string(caseName(BoundarySource::selectionOnly))
                     : std::string(caseName(boundary.source));
    releaseDescribeSelection(out, selection, snapshot);
    out.long_prefix = boundary.linePrefixUTF16Length > kLongLinePrefixUTF16;
    // Set only for the web-runtime chat composer with whitespace right of the caret and the caret
    // on the last unit: with a 10-unit value and the caret at 9, only that one whitespace unit
    // follows.
    out.collapsed_trailing_space = host == HostSurface::electronChatComposer &&
                                   boundary.immediateRight == ImmediateRight::whitespace && snapshot.selectedRange &&
                                   snapshot.selectedRange->location == boundary.valueLengthUTF16 - 1;
    out.conflicted = confidence == BoundaryResolutionConfidence::conflicted;
    out.recent = std::string(caseName(recent));
    out.verbatim = false;
    out.always_lowercase = alwaysLowercase;
    return out;
}

// Every field keeps its default unless the target is in the telegramForMac family, is an
// AXTextArea, is not a secure field and has a focus source; always_lowercase is set either way.
InsertionFormattingSnapshot telegramComposerInsertionSnapshot(const FocusedElementCapture& capture,
                                                              bool alwaysLowercase) {
    InsertionFormattingSnapshot out;
    if (isInHostFamily(HostFamily::telegramForMac, capture.bundleIdentifier) && capture.role == "AXTextArea" &&
        !capture.isSecureTextField() && capture.telegramFocusSource) {
        out.host = std::string(caseName(HostSurface::nativeChatComposer));
        out.app = "telegram";
    }
    out.always_lowercase = alwaysLowercase;
    return out;
}

} // namespace orvane
