#pragma once

#include "orvane/records/TextOptions.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace orvane {

// The vocabulary in which one insertion is described before it happens: the target surface, the field and caret, the
// text around the caret, the transcript, the previous own delivery and the transports the target accepts; and the
// plan the planner makes of it. Plain values. Lengths and positions named "UTF16" count UTF-16 units.
//
// Enumerations keep their declaration order: the planner's range tests and its trailing-separator lookup rely on it.
// In logs every enumeration is written by its case name (`caseName`); only BoundaryResolutionConfidence has raw values.

enum class HostSurface {
    nativeText,
    nativeChatComposer,
    electronChatComposer,
    codeEditor,
    terminal,
    safariWebTextInput,
    unknown
};

enum class TransportCapability { axWriteSupported, clipboardOnly, keystrokeFallback, manualPasteOnly };

enum class FieldEvidence { empty, placeholder, nonEmpty, unknown };

// The caret as a UTF-16 offset into the field's value, when known.
class CursorPresence {
public:
    static CursorPresence knownAt(std::int64_t caret) { return CursorPresence(caret); }
    static CursorPresence noLocation() { return CursorPresence(std::nullopt); }

    std::optional<std::int64_t> caret() const { return caret_; }
    bool isKnown() const { return caret_.has_value(); }

    friend bool operator==(const CursorPresence&, const CursorPresence&) = default;

private:
    explicit CursorPresence(std::optional<std::int64_t> caret) : caret_(caret) {}
    std::optional<std::int64_t> caret_ = std::nullopt;
};

enum class SelectionPostContext { sameLineContentAfter, eofOrNewlineAfter, unknown };

enum class ProbedSelectionFreshness { fresh, stale, unknown };

// The selection in the target field.
struct SelectionEvidence {
    // Part of the value is selected; the selected text may be unknown (absent differs from empty).
    struct Partial {
        std::optional<std::string> text = std::nullopt;
        SelectionPostContext postContext = SelectionPostContext::unknown;
        friend bool operator==(const Partial&, const Partial&) = default;
    };
    // The selected text was obtained by the selection probe; it always carries text.
    struct Probed {
        std::string text;
        SelectionPostContext postContext = SelectionPostContext::unknown;
        ProbedSelectionFreshness freshness = ProbedSelectionFreshness::unknown;
        friend bool operator==(const Probed&, const Probed&) = default;
    };
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };
    struct Whole {
        friend bool operator==(const Whole&, const Whole&) = default;
    };

    std::variant<Partial, Probed, None, Whole> value = None{};

    static SelectionEvidence partial(std::optional<std::string> text, SelectionPostContext postContext) {
        return {Partial{std::move(text), postContext}};
    }
    static SelectionEvidence probed(std::string text, SelectionPostContext postContext,
                                    ProbedSelectionFreshness freshness) {
        return {Probed{std::move(text), postContext, freshness}};
    }
    static SelectionEvidence none() { return {None{}}; }
    static SelectionEvidence whole() { return {Whole{}}; }

    const Partial* asPartial() const { return std::get_if<Partial>(&value); }
    const Probed* asProbed() const { return std::get_if<Probed>(&value); }
    bool isNone() const { return std::holds_alternative<None>(value); }
    bool isWhole() const { return std::holds_alternative<Whole>(value); }
    // The selected text of a partial or probed selection.
    std::optional<std::string> selectedText() const;
    // The post context of a partial or probed selection; `unknown` otherwise.
    SelectionPostContext postContext() const;

    friend bool operator==(const SelectionEvidence&, const SelectionEvidence&) = default;
};

enum class ImmediateLeft {
    none, // the caret is at the start of the text
    whitespace,
    newline,
    sentenceTerminator,
    continuationChar,
    rightBindingPunctClose,
    leftBindingPunctOpen,
    unknown
};

enum class ImmediateRight {
    eof,          // the caret is at the end of the text
    unknownAhead, // the character right of the caret could not be read
    whitespace,
    newline,
    continuationChar,
    leftBindingPunctClose,
    rightBindingPunctOpen
};

enum class SemanticPrev { lineStart, listMarker, sentenceTerminator, continuationChar, rightBindingPunctOpen, unknown };

enum class BoundarySource { currentValue, parameterizedAX, selectionOnly, shadowReconstructed, none };

// What surrounds the caret.
struct BoundaryEvidence {
    ImmediateLeft immediateLeft = ImmediateLeft::unknown;
    ImmediateRight immediateRight = ImmediateRight::unknownAhead;
    // Only when `immediateRight` is whitespace: the class of the first character after that run of whitespace.
    std::optional<ImmediateRight> postWhitespaceRight = std::nullopt;
    SemanticPrev semanticPrev = SemanticPrev::unknown;
    BoundarySource source = BoundarySource::none;
    std::int64_t linePrefixUTF16Length = 0;
    std::int64_t valueLengthUTF16 = 0;

    // Nothing is known (the default value).
    static BoundaryEvidence unknownBoundary() { return {}; }
    // A field read as holding no text.
    static BoundaryEvidence emptyField() {
        return {ImmediateLeft::none,
                ImmediateRight::eof,
                std::nullopt,
                SemanticPrev::lineStart,
                BoundarySource::currentValue,
                0,
                0};
    }

    friend bool operator==(const BoundaryEvidence&, const BoundaryEvidence&) = default;
};

// How far the boundary can be trusted after merging it with the injection shadow.
enum class BoundaryResolutionConfidence { observedAX, shadow, conflicted, ambiguous };
std::string_view rawValue(BoundaryResolutionConfidence confidence);
// Exact: any other spelling, letter case included, has no value.
std::optional<BoundaryResolutionConfidence> boundaryResolutionConfidenceFromRaw(std::string_view raw);

// How the previous own delivery into the same target ended.
enum class RecentInjectionShape {
    none,
    continuationFragment,
    completedSentenceWithTrailingSeparator,
    completedSentenceWithoutTrailingSeparator
};

struct SessionHints {
    RecentInjectionShape recentInjectionShape = RecentInjectionShape::none;
    friend bool operator==(const SessionHints&, const SessionHints&) = default;
};

// Facts about the transcript, computed once before planning.
struct TranscriptEvidence {
    DictationTextStylePresentation textStyle;
    std::string text;
    std::int64_t wordCount = 0;
    bool firstCharIsCapital = false;
    bool lastCharIsTerminator = false;
    bool startsWithCommandPrefix = false;
    bool hadTrailingHorizontalSeparator = false;
    bool trailingWasIncompleteSignal = false;

    friend bool operator==(const TranscriptEvidence&, const TranscriptEvidence&) = default;
};

// Everything the planner looks at.
struct InjectionPlanningInput {
    HostSurface host = HostSurface::unknown;
    std::optional<std::string> targetBundleIdentifier = std::nullopt;
    FieldEvidence field = FieldEvidence::unknown;
    CursorPresence cursor = CursorPresence::noLocation();
    SelectionEvidence selection;
    BoundaryEvidence boundary;
    BoundaryResolutionConfidence boundaryConfidence = BoundaryResolutionConfidence::ambiguous;
    TranscriptEvidence transcript;
    SessionHints session;
    TransportCapability transport = TransportCapability::clipboardOnly;
    bool probeFocusStable = false;
    bool targetFocusStable = false;
    bool isSecureField = false;
    // A trailing space synthesized for a blind paste into Codex travels inside the pasted text.
    bool codexBlindPayloadTrailingSpaceEnabled = true;

    friend bool operator==(const InjectionPlanningInput&, const InjectionPlanningInput&) = default;
};

enum class EditOperation { skip, abortNoClipboard, manualPasteClipboard, insert, replaceSelection, replaceWhole };

enum class GrammarMode { raw, slashCommand, inlineMention, blindPreserve, standalone, continuation };

enum class CasingPolicy { preserve, capitalizeFirst, lowercaseFirst };

enum class TerminatorPolicy { keep, stripSingle, stripFinalPeriod, ensureSentence };

enum class SeparatorPolicy { none, space };

// The planner's decision for one delivery.
struct InjectionPlan {
    EditOperation operation = EditOperation::skip;
    GrammarMode grammar = GrammarMode::raw;
    CasingPolicy casing = CasingPolicy::preserve;
    TerminatorPolicy terminator = TerminatorPolicy::keep;
    SeparatorPolicy leading = SeparatorPolicy::none;
    SeparatorPolicy trailing = SeparatorPolicy::none;
    // The trailing space is typed as its own keystroke after the paste.
    bool deliverTrailingAsKeystroke = false;
    // The trailing space comes from the Codex blind-paste rule, not from the separator rules.
    bool trailingSynthesizedForBlindCodexPaste = false;

    friend bool operator==(const InjectionPlan&, const InjectionPlan&) = default;
};

std::string_view caseName(HostSurface value);
std::string_view caseName(TransportCapability value);
std::string_view caseName(FieldEvidence value);
std::string_view caseName(const CursorPresence& value);
std::string_view caseName(SelectionPostContext value);
std::string_view caseName(ProbedSelectionFreshness value);
std::string_view caseName(const SelectionEvidence& value);
std::string_view caseName(ImmediateLeft value);
std::string_view caseName(ImmediateRight value);
std::string_view caseName(SemanticPrev value);
std::string_view caseName(BoundarySource value);
std::string_view caseName(BoundaryResolutionConfidence value);
std::string_view caseName(RecentInjectionShape value);
std::string_view caseName(EditOperation value);
std::string_view caseName(GrammarMode value);
std::string_view caseName(CasingPolicy value);
std::string_view caseName(TerminatorPolicy value);
std::string_view caseName(SeparatorPolicy value);

} // namespace orvane
