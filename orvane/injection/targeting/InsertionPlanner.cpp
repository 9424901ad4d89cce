/*
 * Turns one InjectionPlanningInput into an InjectionPlan: which edit to make on the target field,
 * which grammar mode fits the text around the caret, and how casing, the final terminator and the
 * leading and trailing separators are to be shaped. planInjection first picks the operation and
 * the grammar, then passes the plan by value through the refinement steps. Each step reads the
 * input and the plan so far and overwrites some fields, so a later step wins over an earlier one.
 * planTelegramAdjustments and planCodexAdjustments only report whether their adjustment applies;
 * planStandaloneSentence and planInjection act on the answer. Nothing here keeps state between
 * calls.
 */
#include "orvane/injection/targeting/InsertionPlanner.h"

#include "orvane/injection/targeting/CharacterProperties.h"
#include "orvane/injection/targeting/GraphemeText.h"
#include "orvane/injection/targeting/TextPattern.h"
#include "orvane/records/UnicodeText.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace orvane {
namespace {

// Matched exactly against input.targetBundleIdentifier: this one gates planTelegramAdjustments,
// the next one planCodexAdjustments.
constexpr std::string_view kTelegramBundle = "ru.keepcoder.Telegram";
constexpr std::string_view kCodexBundleForPlanner = "com.openai.codex";

// Linear search of a short braced list, so each enum test reads as one set-membership check.
template <class T>
bool isOneOf(T value, std::initializer_list<T> values) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// The UTF-8 transcript converted to UTF-16 with surrounding whitespace removed; an all-whitespace
// transcript gives an empty string, which planOperation turns into skip.
std::u16string trimmedTranscript(const InjectionPlanningInput& input) {
    const auto text = utf16FromUtf8(input.transcript.text);
    return std::u16string(trimmedWhitespace(text));
}

// False for empty text, so an empty transcript is never a slash command or a mention.
bool startsWith(std::string_view text, char c) {
    return !text.empty() && text.front() == c;
}

std::optional<std::int64_t> knownCaret(const InjectionPlanningInput& input) {
    return input.cursor.caret();
}

// False when the caret is unknown or at offset 0; caret 5 gives true.
bool caretAfterStart(const InjectionPlanningInput& input) {
    const auto caret = knownCaret(input);
    return caret && *caret > 0;
}

// The previous contexts after which the insertion begins a new sentence.
bool startsSentence(SemanticPrev prev) {
    return isOneOf(prev, {SemanticPrev::lineStart, SemanticPrev::listMarker, SemanticPrev::sentenceTerminator});
}

// Placeholder text counts as blank, the same as an empty field.
bool fieldIsBlank(FieldEvidence field) {
    return isOneOf(field, {FieldEvidence::empty, FieldEvidence::placeholder});
}

// Grammars that fit into the text around them; raw, slashCommand and blindPreserve are not among
// them, so both separator steps leave those plans alone.
bool isSurroundingGrammar(GrammarMode grammar) {
    return isOneOf(grammar, {GrammarMode::inlineMention, GrammarMode::standalone, GrammarMode::continuation});
}

// Operations that put the text at the caret rather than over a selection or the whole value.
bool insertsAtCaret(EditOperation operation) {
    return isOneOf(operation, {EditOperation::manualPasteClipboard, EditOperation::insert});
}

// Counts runs of non-whitespace UTF-16 units: u"  a bc " gives 2, and empty or all-blank text
// gives 0.
std::size_t wordCount(std::u16string_view text) {
    std::size_t words = 0;
    bool inWord = false;
    for (char16_t unit : text) {
        const bool blank = isWhitespaceScalar(unit);
        if (!blank && !inWord) {
            ++words;
        }
        inWord = !blank;
    }
    return words;
}

// The first letter decides, and digits and punctuation are skipped: "3 apples" gives true, "4
// Apples" gives false, and text without any letter gives false.
bool firstLetterIsLowercase(const GraphemeText& text) {
    for (std::size_t i = 0; i < text.characterCount(); ++i) {
        if (isLetterCharacter(text.character(i))) {
            return isLowercaseCharacter(text.character(i));
        }
    }
    return false;
}

// Compares whole grapheme strings, so a character carrying combining marks does not match a bare
// option.
bool characterIsOneOf(std::u16string_view character, std::initializer_list<std::u16string_view> options) {
    return std::find(options.begin(), options.end(), character) != options.end();
}

// The right-hand class that decides whether a continuation keeps its terminator: past the whitespace when known.
ImmediateRight effectiveRight(const BoundaryEvidence& boundary) {
    // Example: caret followed by a space and then a word reports whitespace with a post-whitespace
    // continuationChar, so continuationChar is returned; when nothing past the whitespace is
    // known, whitespace itself is returned.
    if (boundary.immediateRight == ImmediateRight::whitespace && boundary.postWhitespaceRight) {
        return *boundary.postWhitespaceRight;
    }
    return boundary.immediateRight;
}

// A function-local static, so the patterns are built on the first call and shared by later calls;
// isCodeLikeTranscript refers to them by index 0 to 3.
const std::array<TextPattern, 4>& codeLinePatterns() {
    static const std::array<TextPattern, 4> kPatterns = {
        TextPattern(R"(^from\s+\S+\s+import\s+)"), // searched in the lower-cased text
        TextPattern(R"(^</?\w)"),                  // the rest in the text's own letter case
        TextPattern(R"(^[A-Za-z_][A-Za-z0-9_]*\s*\()"),
        TextPattern(R"(^[A-Za-z_][A-Za-z0-9_]*\s*=)"),
    };
    return kPatterns;
}

// Compared with the lower-cased trimmed transcript, so "Git status" matches; the trailing space in
// each prefix means a lone "git" or "gitignore" does not.
constexpr std::array<std::string_view, 15> kCodeLinePrefixes = {
    "func ", "function ", "def ", "class ", "struct ", "enum ",   "import ", "git ",
    "cd ",   "ls ",       "npm ", "pnpm ",  "yarn ",   "python ", "curl ",
};

} // namespace

// The first matching rule wins, so the order of the checks sets the priority: empty text, then an
// unsafe focus or a secure field, then the transport, the host, and last the kind of selection.
EditOperation planOperation(const InjectionPlanningInput& input) {
    if (trimmedTranscript(input).empty()) {
        return EditOperation::skip;
    }
    // An unstable focus refuses delivery before anything but an empty transcript is considered.
    if (!input.targetFocusStable || input.isSecureField) {
        // A secure field takes this path too, and neither case reaches the manual-paste or
        // selection checks.
        return EditOperation::abortNoClipboard;
    }
    // Manual paste outranks host and selection, so even a terminal or a selected range gets
    // manualPasteClipboard.
    if (input.transport == TransportCapability::manualPasteOnly) {
        return EditOperation::manualPasteClipboard;
    }
    // Terminals insert at the caret whatever the selection says.
    if (input.host == HostSurface::terminal) {
        return EditOperation::insert;
    }
    const auto& selection = input.selection;
    // A partial selection is replaced on every remaining host, web and unknown hosts included.
    if (selection.asPartial()) {
        return EditOperation::replaceSelection;
    }
    if (const auto* probed = selection.asProbed()) {
        // On web text inputs and unknown hosts a probed selection is never replaced.
        if (isOneOf(input.host, {HostSurface::safariWebTextInput, HostSurface::unknown})) {
            return EditOperation::insert;
        }
        // A probed selection is replaced only when the focus stayed put during the probe.
        if (input.probeFocusStable && probed->freshness == ProbedSelectionFreshness::fresh) {
            return EditOperation::replaceSelection;
        }
        return EditOperation::insert;
    }
    if (selection.isNone()) {
        return EditOperation::insert;
    }
    // Reached only when the selection is neither partial, probed nor none, so the whole value is
    // replaced.
    return EditOperation::replaceWhole;
}

// Code-like when the trimmed text starts with one of kCodeLinePrefixes, matches the import pattern
// in lower case, or matches the tag, call or assignment pattern as written. Example: "x = 5"
// matches the assignment pattern, while "hello world" matches nothing. Blank text is never code.
bool isCodeLikeTranscript(std::string_view text) {
    const auto whole = utf16FromUtf8(text);
    const auto trimmed = trimmedWhitespace(whole);
    if (trimmed.empty()) {
        return false;
    }
    const auto trimmedUtf8 = utf8FromUtf16(trimmed);
    const auto lowered = unicode::lowercased(trimmedUtf8);
    for (auto prefix : kCodeLinePrefixes) {
        if (lowered.starts_with(prefix)) {
            return true;
        }
    }
    const auto& patterns = codeLinePatterns();
    if (patterns[0].isFoundIn(utf16FromUtf8(lowered))) {
        return true;
    }
    // Example: "<div>" matches the tag pattern and "print(x)" the call pattern.
    return patterns[1].isFoundIn(trimmed) || patterns[2].isFoundIn(trimmed) || patterns[3].isFoundIn(trimmed);
}

// Stricter than planGrammarMode: an unknown field or a missing boundary gives blindPreserve before
// the code test, so code-like text becomes raw only when both the field and the boundary are
// known.
GrammarMode planGrammarModeForUncertainHost(const InjectionPlanningInput& input) {
    const auto& boundary = input.boundary;
    if (input.field == FieldEvidence::unknown) {
        return GrammarMode::blindPreserve;
    }
    if (boundary.source == BoundarySource::none || boundary.semanticPrev == SemanticPrev::unknown) {
        return GrammarMode::blindPreserve;
    }
    if (isCodeLikeTranscript(input.transcript.text)) {
        return GrammarMode::raw;
    }
    // Unlike planGrammarMode, a blank field counts here only once the boundary is known.
    if (startsSentence(boundary.semanticPrev) || fieldIsBlank(input.field)) {
        return GrammarMode::standalone;
    }
    return GrammarMode::continuation;
}

// The first matching rule wins. Code editors and terminals get raw text before any prefix test, so
// "/" and "@" carry no meaning there.
GrammarMode planGrammarMode(const InjectionPlanningInput& input) {
    const auto& boundary = input.boundary;
    const auto& text = input.transcript.text; // the prefix tests look at the text itself, not the trimmed text
    if (isOneOf(input.host, {HostSurface::codeEditor, HostSurface::terminal})) {
        return GrammarMode::raw;
    }
    // A leading '/' is a command only in an empty or placeholder field or at line start; otherwise
    // the text falls through to the later rules. " /help", with its leading space, is not a slash
    // command.
    if (startsWith(text, '/') && (fieldIsBlank(input.field) || boundary.semanticPrev == SemanticPrev::lineStart)) {
        return GrammarMode::slashCommand;
    }
    // '@' needs no boundary evidence: it is a mention wherever the caret is.
    if (startsWith(text, '@')) {
        return GrammarMode::inlineMention;
    }
    // Web and unknown hosts are decided by planGrammarModeForUncertainHost, so none of the rules
    // below apply to them.
    if (isOneOf(input.host, {HostSurface::safariWebTextInput, HostSurface::unknown})) {
        return planGrammarModeForUncertainHost(input);
    }
    if (fieldIsBlank(input.field)) {
        return GrammarMode::standalone;
    }
    // A field known to hold text, with no boundary to tell what precedes the caret, keeps the text
    // as dictated.
    if (boundary.source == BoundarySource::none && input.field == FieldEvidence::nonEmpty) {
        return GrammarMode::blindPreserve;
    }
    // With an unknown field and no boundary, only a caret known to be at offset 0 escapes
    // blindPreserve and goes on to the semantic checks.
    if (boundary.source == BoundarySource::none && input.field == FieldEvidence::unknown &&
        (!input.cursor.isKnown() || caretAfterStart(input))) {
        return GrammarMode::blindPreserve;
    }
    if (startsSentence(boundary.semanticPrev)) {
        return GrammarMode::standalone;
    }
    if (isOneOf(boundary.semanticPrev, {SemanticPrev::continuationChar, SemanticPrev::rightBindingPunctOpen})) {
        return GrammarMode::continuation;
    }
    // An unknown previous context blinds the insertion only when the caret is past the start; at
    // offset 0 or with no caret the standalone default applies.
    if (boundary.semanticPrev == SemanticPrev::unknown && caretAfterStart(input)) {
        return GrammarMode::blindPreserve;
    }
    return GrammarMode::standalone;
}

// Acts only on replaceSelection plans and sets casing, terminator and both separators from the
// selected text and its surroundings. The later casing, separator and sentence steps skip this
// operation, so these values stand unless planConflictedElectronBoundary or the text style in
// planInjection overrides them.
InjectionPlan planSelectionReplacement(const InjectionPlanningInput& input, InjectionPlan plan) {
    if (plan.operation != EditOperation::replaceSelection) {
        return plan;
    }
    const auto& boundary = input.boundary;
    const auto selectedUtf8 = input.selection.selectedText();
    // When the selection carries no text, selected is empty, and the lower-case and whitespace
    // rules below then do not apply.
    const std::optional<GraphemeText> selected =
        selectedUtf8 ? std::optional<GraphemeText>(GraphemeText::fromUtf8(*selectedUtf8)) : std::nullopt;

    // Example: selecting "big dog" mid-sentence and dictating "small cat" gives lowercaseFirst;
    // standalone grammar after a sentence start capitalises instead, because this branch is tested
    // first.
    if (plan.grammar == GrammarMode::standalone && startsSentence(boundary.semanticPrev)) {
        plan.casing = CasingPolicy::capitalizeFirst;
    } else if (selected && wordCount(selected->units()) <= 3 && input.transcript.wordCount <= 3 &&
               firstLetterIsLowercase(*selected)) {
        // Replacing a few lower-case words with a few words keeps the sentence's flow.
        plan.casing = CasingPolicy::lowercaseFirst;
    } else if (boundary.immediateLeft == ImmediateLeft::whitespace &&
               boundary.semanticPrev == SemanticPrev::continuationChar && plan.grammar == GrammarMode::continuation) {
        plan.casing = CasingPolicy::lowercaseFirst;
    } else {
        plan.casing = CasingPolicy::preserve;
    }

    // A selection followed by end of text or a newline keeps the terminator; one followed by
    // same-line content or by unknown context has a single terminator stripped.
    plan.terminator = input.selection.postContext() == SelectionPostContext::eofOrNewlineAfter
                          ? TerminatorPolicy::keep
                          : TerminatorPolicy::stripSingle;
    // Example: replacing "done." keeps the dictated terminator even mid-line, because the
    // selection itself ended a sentence.
    const bool selectedHasCharacters = selected && selected->characterCount() > 0;
    if (selectedHasCharacters &&
        characterIsOneOf(selected->character(selected->characterCount() - 1), {u".", u"?", u"!"})) {
        plan.terminator = TerminatorPolicy::keep;
    }

    // A replacement keeps the spacing that the replaced words had.
    plan.leading = selectedHasCharacters && isWhitespaceCharacter(selected->character(0)) ? SeparatorPolicy::space
                                                                                          : SeparatorPolicy::none;
    // Example: the selection " word " gives a leading and a trailing space; "word" gives neither.
    plan.trailing = selectedHasCharacters && isWhitespaceCharacter(selected->character(selected->characterCount() - 1))
                        ? SeparatorPolicy::space
                        : SeparatorPolicy::none;
    return plan;
}

// Skipped for replaceSelection, whose separators are already set, and for raw, slashCommand and
// blindPreserve text. A space is added only after a sentence terminator, a continuation character
// or closing right-binding punctuation; any other left context, whitespace included, gets none.
InjectionPlan planLeadingSeparator(const InjectionPlanningInput& input, InjectionPlan plan) {
    if (plan.operation == EditOperation::replaceSelection || !isSurroundingGrammar(plan.grammar)) {
        return plan;
    }
    const auto& boundary = input.boundary;
    const bool chat = input.host == HostSurface::electronChatComposer;
    const auto caret = knownCaret(input);
    // The first matching case wins. Example for the chat case: the value "Hi. " has length 4, and
    // caret 3 sits before its final space, so 3 + 1 == 4 and no leading space is added even though
    // a terminator is on the left.
    if (plan.operation == EditOperation::replaceWhole) {
        plan.leading = SeparatorPolicy::none;
    } else if (chat && boundary.semanticPrev == SemanticPrev::listMarker &&
               boundary.immediateRight == ImmediateRight::whitespace) {
        // In a chat composer, a list marker already followed by whitespace on the right needs no
        // space of its own.
        plan.leading = SeparatorPolicy::none;
    } else if (boundary.semanticPrev == SemanticPrev::listMarker && boundary.immediateLeft == ImmediateLeft::unknown) {
        plan.leading = SeparatorPolicy::space;
    } else if (!isOneOf(boundary.immediateLeft, {ImmediateLeft::sentenceTerminator, ImmediateLeft::continuationChar,
                                                 ImmediateLeft::rightBindingPunctClose})) {
        plan.leading = SeparatorPolicy::none;
    } else if (chat && boundary.immediateRight == ImmediateRight::whitespace && boundary.valueLengthUTF16 >= 1 &&
               caret && *caret + 1 == boundary.valueLengthUTF16) {
        // The composer's own trailing space already separates the text.
        plan.leading = SeparatorPolicy::none;
    } else {
        plan.leading = SeparatorPolicy::space;
    }
    return plan;
}

// Skips both replace operations and every grammar other than standalone and continuation, then
// sets casing, and in some contexts the terminator, from what precedes the caret.
// planLongLineNewSentence runs next and may undo a continuation result.
InjectionPlan planCasingBySemanticPrev(const InjectionPlanningInput& input, InjectionPlan plan) {
    if (isOneOf(plan.operation, {EditOperation::replaceSelection, EditOperation::replaceWhole}) ||
        !isOneOf(plan.grammar, {GrammarMode::standalone, GrammarMode::continuation})) {
        return plan;
    }
    switch (input.boundary.semanticPrev) {
    case SemanticPrev::lineStart:
    case SemanticPrev::sentenceTerminator:
        plan.casing = CasingPolicy::capitalizeFirst;
        break;
    // A list item is capitalised and its sentence terminator is ensured; planTrailingSeparator
    // does not strip that terminator, since it exempts list markers.
    case SemanticPrev::listMarker:
        plan.casing = CasingPolicy::capitalizeFirst;
        plan.terminator = TerminatorPolicy::ensureSentence;
        break;
    case SemanticPrev::continuationChar:
        plan.casing = CasingPolicy::lowercaseFirst;
        // Mid-sentence, a dictated terminator is stripped when more of the sentence follows,
        // looking past whitespace: before " more" a dictated "." is stripped, while at the end of
        // the field it is kept.
        plan.terminator = isOneOf(effectiveRight(input.boundary),
                                  {ImmediateRight::continuationChar, ImmediateRight::leftBindingPunctClose,
                                   ImmediateRight::rightBindingPunctOpen})
                              ? TerminatorPolicy::stripSingle
                              : TerminatorPolicy::keep;
        break;
    case SemanticPrev::rightBindingPunctOpen:
        plan.casing = CasingPolicy::lowercaseFirst;
        break;
    // Unknown context leaves casing and terminator as they were.
    case SemanticPrev::unknown:
        break;
    }
    return plan;
}

InjectionPlan planLongLineNewSentence(const InjectionPlanningInput& input, InjectionPlan plan) {
    const auto& boundary = input.boundary;
    const auto& transcript = input.transcript;
    // A capitalised, terminated dictation at the end of a long line starts a new sentence even though the line has
    // no terminator yet.
    if (input.host == HostSurface::nativeText && insertsAtCaret(plan.operation) &&
        plan.grammar == GrammarMode::continuation && boundary.semanticPrev == SemanticPrev::continuationChar &&
        boundary.immediateRight == ImmediateRight::eof && boundary.linePrefixUTF16Length >= 32 &&
        transcript.wordCount >= 2 && transcript.firstCharIsCapital && transcript.lastCharIsTerminator) {
        // Example: a 40-unit line ending in "and", with the caret at the end of the text, and the
        // dictation "See you then." (3 words, a capital, a terminator) becomes a capitalised
        // standalone sentence; a 20-unit line or a one-word dictation stays a continuation.
        plan.grammar = GrammarMode::standalone;
        plan.casing = CasingPolicy::capitalizeFirst;
        plan.terminator = TerminatorPolicy::ensureSentence;
    }
    return plan;
}

// Skips the same operations and grammars as planLeadingSeparator; a whole replacement has nothing
// on its right, so it gets no trailing space.
InjectionPlan planTrailingSeparator(const InjectionPlanningInput& input, InjectionPlan plan) {
    if (plan.operation == EditOperation::replaceSelection || !isSurroundingGrammar(plan.grammar)) {
        return plan;
    }
    if (plan.operation == EditOperation::replaceWhole) {
        plan.trailing = SeparatorPolicy::none;
        return plan;
    }
    const auto right = input.boundary.immediateRight;
    // A space goes only before a word or before rightBindingPunctOpen; before whitespace, a
    // newline, end of text or closing punctuation none is added.
    plan.trailing = isOneOf(right, {ImmediateRight::continuationChar, ImmediateRight::rightBindingPunctOpen})
                        ? SeparatorPolicy::space
                        : SeparatorPolicy::none;
    // Before leftBindingPunctClose or rightBindingPunctOpen the terminator is stripped, overriding
    // planCasingBySemanticPrev, except after a list marker, whose ensureSentence stays.
    if (isOneOf(right, {ImmediateRight::leftBindingPunctClose, ImmediateRight::rightBindingPunctOpen}) &&
        input.boundary.semanticPrev != SemanticPrev::listMarker) {
        plan.terminator = TerminatorPolicy::stripSingle;
    }
    return plan;
}

// Acts only on blindPreserve inserts with no boundary, in an unknown field or a non-empty
// electronChatComposer field; the session's recentInjectionShape then decides the shape.
InjectionPlan planBlindRecentShape(const InjectionPlanningInput& input, InjectionPlan plan) {
    const bool applies = input.boundary.source == BoundarySource::none && plan.grammar == GrammarMode::blindPreserve &&
                         insertsAtCaret(plan.operation) &&
                         (input.field == FieldEvidence::unknown ||
                          (input.field == FieldEvidence::nonEmpty && input.host == HostSurface::electronChatComposer));
    if (!applies) {
        return plan;
    }
    // Without a boundary, the end of our own previous delivery is the best guess of what precedes the caret.
    switch (input.session.recentInjectionShape) {
    case RecentInjectionShape::none:
        return plan;
    // The previous delivery ended mid-sentence, so the text stays as dictated and is joined to it
    // with a space.
    case RecentInjectionShape::continuationFragment:
        plan.grammar = GrammarMode::blindPreserve;
        plan.casing = CasingPolicy::preserve;
        plan.terminator = TerminatorPolicy::keep;
        plan.leading = SeparatorPolicy::space;
        break;
    // The standalone grammar set here lets planStandaloneSentence, which runs next, apply its
    // casing and terminator rules as well.
    case RecentInjectionShape::completedSentenceWithTrailingSeparator:
        plan.grammar = GrammarMode::standalone;
        plan.casing = CasingPolicy::capitalizeFirst;
        plan.terminator = TerminatorPolicy::ensureSentence;
        plan.leading = SeparatorPolicy::none;
        break;
    // Because the last delivery left no separator, a leading space is supplied.
    case RecentInjectionShape::completedSentenceWithoutTrailingSeparator:
        plan.grammar = GrammarMode::standalone;
        plan.casing = CasingPolicy::capitalizeFirst;
        plan.terminator = TerminatorPolicy::ensureSentence;
        plan.leading = SeparatorPolicy::space;
        break;
    }
    // Reached for every shape except none, which returned above.
    plan.trailing = SeparatorPolicy::none;
    return plan;
}

// True only for an empty field in the kTelegramBundle nativeChatComposer, a standalone insertion
// at the caret, and a non-greeting transcript of one line and one sentence that ends in a full
// stop or in no sentence punctuation.
bool planTelegramAdjustments(const InjectionPlanningInput& input, const InjectionPlan& plan) {
    if (input.targetBundleIdentifier != kTelegramBundle || input.host != HostSurface::nativeChatComposer ||
        input.transcript.textStyle.greetingOnly || input.field != FieldEvidence::empty ||
        !insertsAtCaret(plan.operation) || plan.grammar != GrammarMode::standalone) {
        return false;
    }
    // Trimmed and split into grapheme characters, so the tests below see whole characters, the
    // single-character ellipsis included.
    const GraphemeText trimmed(trimmedTranscript(input));
    const auto count = trimmed.characterCount();
    if (count == 0) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (isLineBreakCharacter(trimmed.character(i))) {
            return false;
        }
    }
    if (characterIsOneOf(trimmed.character(count - 1), {u"?", u"!", u"…"})) {
        return false;
    }
    // Apart from a final full stop, any sentence punctuation means more than one sentence.
    const auto checked = trimmed.character(count - 1) == u"." ? count - 1 : count;
    for (std::size_t i = 0; i < checked; ++i) {
        if (characterIsOneOf(trimmed.character(i), {u".", u"?", u"!", u"…"})) {
            return false;
        }
    }
    return true;
}

// For standalone text other than selection replacement, capitalises when the dictation does not
// start with a capital, and ensures a terminator unless one is present or the dictation ended on
// an incomplete signal; otherwise the earlier casing and terminator stand. The kTelegramBundle
// case then replaces the terminator with stripFinalPeriod.
InjectionPlan planStandaloneSentence(const InjectionPlanningInput& input, InjectionPlan plan) {
    if (plan.operation == EditOperation::replaceSelection || plan.grammar != GrammarMode::standalone) {
        return plan;
    }
    const auto& transcript = input.transcript;
    if (!transcript.firstCharIsCapital) {
        plan.casing = CasingPolicy::capitalizeFirst;
    }
    if (!transcript.lastCharIsTerminator && !transcript.trailingWasIncompleteSignal) {
        plan.terminator = TerminatorPolicy::ensureSentence;
    }
    if (planTelegramAdjustments(input, plan)) {
        plan.terminator = TerminatorPolicy::stripFinalPeriod;
    }
    return plan;
}

// Runs after every shaping step, so for conflicted boundaries in electronChatComposer these values
// win; only the transcript's own trailing separator survives, as a trailing space.
InjectionPlan planConflictedElectronBoundary(const InjectionPlanningInput& input, InjectionPlan plan) {
    if (input.host != HostSurface::electronChatComposer ||
        input.boundaryConfidence != BoundaryResolutionConfidence::conflicted) {
        return plan;
    }
    // A boundary that contradicts itself is no basis for reshaping the text.
    plan.casing = CasingPolicy::preserve;
    plan.terminator = TerminatorPolicy::keep;
    plan.leading = SeparatorPolicy::none;
    plan.trailing = input.transcript.hadTrailingHorizontalSeparator ? SeparatorPolicy::space : SeparatorPolicy::none;
    return plan;
}

// True only for a blind abortNoClipboard plan in the kCodexBundleForPlanner composer, where the
// transcript had a trailing horizontal separator, does not start with a command prefix, '/' or
// '@', and ends in a terminator, optionally followed by closing characters, with a letter or digit
// somewhere before it.
bool planCodexAdjustments(const InjectionPlanningInput& input, const InjectionPlan& plan) {
    const auto& transcript = input.transcript;
    if (input.host != HostSurface::electronChatComposer || input.targetBundleIdentifier != kCodexBundleForPlanner ||
        plan.operation != EditOperation::abortNoClipboard || plan.grammar != GrammarMode::blindPreserve ||
        !transcript.hadTrailingHorizontalSeparator || transcript.startsWithCommandPrefix) {
        return false;
    }
    const auto trimmed = trimmedTranscript(input);
    if (trimmed.empty() || trimmed.front() == u'/' || trimmed.front() == u'@') {
        return false;
    }
    // Split into Unicode scalars so that closing characters and terminators outside ASCII compare
    // as single values.
    std::u32string scalars;
    unicode::everyScalar(utf8FromUtf16(trimmed), [&](char32_t scalar) {
        scalars.push_back(scalar);
        return true;
    });
    constexpr std::u32string_view kClosing = U"\"'\u201D\u2019\u00BB)]}";
    // Example: the text Done." loses its closing quote, ends in '.', and has 'D' before it, so the
    // result is true; "?!" ends in a terminator but has no alphanumeric before it, so the result
    // is false.
    while (!scalars.empty() && kClosing.find(scalars.back()) != std::u32string_view::npos) {
        scalars.pop_back();
    }
    constexpr std::u32string_view kTerminators = U".!?\u2026";
    if (scalars.empty() || kTerminators.find(scalars.back()) == std::u32string_view::npos) {
        return false;
    }
    // A finished sentence, not punctuation alone.
    return std::any_of(scalars.begin(), scalars.end() - 1, [](char32_t c) { return unicode::isAlphanumeric(c); });
}

// Asks for the trailing space to be typed as a keystroke only in a clipboard-only
// electronChatComposer whose field is non-empty or unknown and whose plan has a trailing space. A
// space synthesised by the kCodexBundleForPlanner rule stays in the pasted payload when
// codexBlindPayloadTrailingSpaceEnabled is set.
InjectionPlan planTrailingKeystroke(const InjectionPlanningInput& input, InjectionPlan plan) {
    plan.deliverTrailingAsKeystroke =
        isOneOf(input.field, {FieldEvidence::nonEmpty, FieldEvidence::unknown}) &&
        input.host == HostSurface::electronChatComposer && plan.trailing == SeparatorPolicy::space &&
        input.transport == TransportCapability::clipboardOnly &&
        !(input.codexBlindPayloadTrailingSpaceEnabled && plan.trailingSynthesizedForBlindCodexPaste);
    return plan;
}

InjectionPlan planInjection(const InjectionPlanningInput& input) {
    InjectionPlan plan;
    plan.operation = planOperation(input);
    plan.grammar = planGrammarMode(input);
    // Done before the chain, so every step already sees standalone grammar for whole replacements.
    if (plan.operation == EditOperation::replaceWhole && plan.grammar == GrammarMode::continuation) {
        plan.grammar = GrammarMode::standalone; // the whole value is replaced: nothing to continue
    }
    plan = planSelectionReplacement(input, plan);
    plan = planLeadingSeparator(input, plan);
    plan = planCasingBySemanticPrev(input, plan);
    plan = planLongLineNewSentence(input, plan);
    plan = planTrailingSeparator(input, plan);
    plan = planBlindRecentShape(input, plan);
    plan = planStandaloneSentence(input, plan);
    plan = planConflictedElectronBoundary(input, plan);
    // Evaluated on the finished chain but before the text-style overrides; its space is applied
    // after them, so styling never removes it.
    const bool codexTrailingSpace = planCodexAdjustments(input, plan);
    const auto& style = input.transcript.textStyle;
    if (style.applied) {
        // What the backend already styled is not restyled here.
        if (style.lowercase) {
            plan.casing = CasingPolicy::preserve;
        }
        if (style.greetingOnly) {
            plan.terminator = TerminatorPolicy::keep;
        }
    }
    // Marking the space as synthesised lets planTrailingKeystroke, which must run last, keep it in
    // the paste when the blind-paste flag is on.
    if (codexTrailingSpace) {
        plan.trailing = SeparatorPolicy::space;
        plan.trailingSynthesizedForBlindCodexPaste = true;
    }
    return planTrailingKeystroke(input, plan);
}

} // namespace orvane
