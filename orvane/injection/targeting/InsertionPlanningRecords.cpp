/*
 * Gives each planning enum a fixed string form through rawvalues tables, and answers two questions
 * about SelectionEvidence. Each kX table pairs an enum case with its string; rawValue and
 * boundaryResolutionConfidenceFromRaw read kConfidences in both directions, while the caseName
 * overloads only map a value to its name. CursorPresence and SelectionEvidence get their names
 * from their state rather than from a table. Changing a spelling in a table changes what these
 * functions return and what boundaryResolutionConfidenceFromRaw accepts.
 */
#include "orvane/injection/targeting/InsertionPlanningRecords.h"

#include "orvane/records/RawValueTable.h"

#include <array>

namespace orvane {
namespace {

using rawvalues::Row;

// Each row pairs a case with the name caseName returns for it; the spellings are identical to the
// case identifiers, so a printed name points straight at its case.
constexpr std::array<Row<HostSurface>, 7> kHostSurfaces = {{
    {HostSurface::nativeText, "nativeText"},
    {HostSurface::nativeChatComposer, "nativeChatComposer"},
    {HostSurface::electronChatComposer, "electronChatComposer"},
    {HostSurface::codeEditor, "codeEditor"},
    {HostSurface::terminal, "terminal"},
    {HostSurface::safariWebTextInput, "safariWebTextInput"},
    {HostSurface::unknown, "unknown"},
}};

constexpr std::array<Row<TransportCapability>, 4> kTransports = {{
    {TransportCapability::axWriteSupported, "axWriteSupported"},
    {TransportCapability::clipboardOnly, "clipboardOnly"},
    {TransportCapability::keystrokeFallback, "keystrokeFallback"},
    {TransportCapability::manualPasteOnly, "manualPasteOnly"},
}};

constexpr std::array<Row<FieldEvidence>, 4> kFields = {{
    {FieldEvidence::empty, "empty"},
    {FieldEvidence::placeholder, "placeholder"},
    {FieldEvidence::nonEmpty, "nonEmpty"},
    {FieldEvidence::unknown, "unknown"},
}};

constexpr std::array<Row<SelectionPostContext>, 3> kPostContexts = {{
    {SelectionPostContext::sameLineContentAfter, "sameLineContentAfter"},
    {SelectionPostContext::eofOrNewlineAfter, "eofOrNewlineAfter"},
    {SelectionPostContext::unknown, "unknown"},
}};

constexpr std::array<Row<ProbedSelectionFreshness>, 3> kFreshness = {{
    {ProbedSelectionFreshness::fresh, "fresh"},
    {ProbedSelectionFreshness::stale, "stale"},
    {ProbedSelectionFreshness::unknown, "unknown"},
}};

// The left and right tables differ: the left side has rightBindingPunctClose,
// leftBindingPunctOpen, none and unknown, the right side leftBindingPunctClose,
// rightBindingPunctOpen, eof and unknownAhead.
constexpr std::array<Row<ImmediateLeft>, 8> kLefts = {{
    {ImmediateLeft::none, "none"},
    {ImmediateLeft::whitespace, "whitespace"},
    {ImmediateLeft::newline, "newline"},
    {ImmediateLeft::sentenceTerminator, "sentenceTerminator"},
    {ImmediateLeft::continuationChar, "continuationChar"},
    {ImmediateLeft::rightBindingPunctClose, "rightBindingPunctClose"},
    {ImmediateLeft::leftBindingPunctOpen, "leftBindingPunctOpen"},
    {ImmediateLeft::unknown, "unknown"},
}};

constexpr std::array<Row<ImmediateRight>, 7> kRights = {{
    {ImmediateRight::eof, "eof"},
    {ImmediateRight::unknownAhead, "unknownAhead"},
    {ImmediateRight::whitespace, "whitespace"},
    {ImmediateRight::newline, "newline"},
    {ImmediateRight::continuationChar, "continuationChar"},
    {ImmediateRight::leftBindingPunctClose, "leftBindingPunctClose"},
    {ImmediateRight::rightBindingPunctOpen, "rightBindingPunctOpen"},
}};

constexpr std::array<Row<SemanticPrev>, 6> kSemantics = {{
    {SemanticPrev::lineStart, "lineStart"},
    {SemanticPrev::listMarker, "listMarker"},
    {SemanticPrev::sentenceTerminator, "sentenceTerminator"},
    {SemanticPrev::continuationChar, "continuationChar"},
    {SemanticPrev::rightBindingPunctOpen, "rightBindingPunctOpen"},
    {SemanticPrev::unknown, "unknown"},
}};

constexpr std::array<Row<BoundarySource>, 5> kSources = {{
    {BoundarySource::currentValue, "currentValue"},
    {BoundarySource::parameterizedAX, "parameterizedAX"},
    {BoundarySource::selectionOnly, "selectionOnly"},
    {BoundarySource::shadowReconstructed, "shadowReconstructed"},
    {BoundarySource::none, "none"},
}};

// The only table read in both directions, by rawValue and boundaryResolutionConfidenceFromRaw, so
// its strings are also what parsing accepts.
constexpr std::array<Row<BoundaryResolutionConfidence>, 4> kConfidences = {{
    {BoundaryResolutionConfidence::observedAX, "observedAX"},
    {BoundaryResolutionConfidence::shadow, "shadow"},
    {BoundaryResolutionConfidence::conflicted, "conflicted"},
    {BoundaryResolutionConfidence::ambiguous, "ambiguous"},
}};

constexpr std::array<Row<RecentInjectionShape>, 4> kShapes = {{
    {RecentInjectionShape::none, "none"},
    {RecentInjectionShape::continuationFragment, "continuationFragment"},
    {RecentInjectionShape::completedSentenceWithTrailingSeparator, "completedSentenceWithTrailingSeparator"},
    {RecentInjectionShape::completedSentenceWithoutTrailingSeparator, "completedSentenceWithoutTrailingSeparator"},
}};

// These spellings are what caseName reports for planner results; replaceWhole from planOperation
// becomes "replaceWhole".
constexpr std::array<Row<EditOperation>, 6> kOperations = {{
    {EditOperation::skip, "skip"},
    {EditOperation::abortNoClipboard, "abortNoClipboard"},
    {EditOperation::manualPasteClipboard, "manualPasteClipboard"},
    {EditOperation::insert, "insert"},
    {EditOperation::replaceSelection, "replaceSelection"},
    {EditOperation::replaceWhole, "replaceWhole"},
}};

constexpr std::array<Row<GrammarMode>, 6> kGrammars = {{
    {GrammarMode::raw, "raw"},
    {GrammarMode::slashCommand, "slashCommand"},
    {GrammarMode::inlineMention, "inlineMention"},
    {GrammarMode::blindPreserve, "blindPreserve"},
    {GrammarMode::standalone, "standalone"},
    {GrammarMode::continuation, "continuation"},
}};

constexpr std::array<Row<CasingPolicy>, 3> kCasings = {{
    {CasingPolicy::preserve, "preserve"},
    {CasingPolicy::capitalizeFirst, "capitalizeFirst"},
    {CasingPolicy::lowercaseFirst, "lowercaseFirst"},
}};

constexpr std::array<Row<TerminatorPolicy>, 4> kTerminators = {{
    {TerminatorPolicy::keep, "keep"},
    {TerminatorPolicy::stripSingle, "stripSingle"},
    {TerminatorPolicy::stripFinalPeriod, "stripFinalPeriod"},
    {TerminatorPolicy::ensureSentence, "ensureSentence"},
}};

constexpr std::array<Row<SeparatorPolicy>, 2> kSeparators = {{
    {SeparatorPolicy::none, "none"},
    {SeparatorPolicy::space, "space"},
}};

} // namespace

// A partial selection's text comes first, then a probed one's; none and whole carry no text here,
// so planSelectionReplacement treats the selected text as absent.
std::optional<std::string> SelectionEvidence::selectedText() const {
    if (const auto* partial = asPartial()) {
        return partial->text;
    }
    if (const auto* probed = asProbed()) {
        return probed->text;
    }
    return std::nullopt;
}

// Same order as selectedText; the unknown fallback leads planSelectionReplacement to strip a
// single terminator.
SelectionPostContext SelectionEvidence::postContext() const {
    if (const auto* partial = asPartial()) {
        return partial->postContext;
    }
    if (const auto* probed = asProbed()) {
        return probed->postContext;
    }
    return SelectionPostContext::unknown;
}

// Gives the same strings as caseName for this type, since both read kConfidences.
std::string_view rawValue(BoundaryResolutionConfidence confidence) {
    return rawvalues::rawOf(kConfidences, confidence);
}

// The reverse of rawValue, through the same table.
std::optional<BoundaryResolutionConfidence> boundaryResolutionConfidenceFromRaw(std::string_view raw) {
    return rawvalues::fromRaw(kConfidences, raw);
}

std::string_view caseName(HostSurface value) {
    return rawvalues::rawOf(kHostSurfaces, value);
}
std::string_view caseName(TransportCapability value) {
    return rawvalues::rawOf(kTransports, value);
}
std::string_view caseName(FieldEvidence value) {
    return rawvalues::rawOf(kFields, value);
}
// Only two names, from whether a location is known; the caret offset itself is not reported.
std::string_view caseName(const CursorPresence& value) {
    return value.isKnown() ? "knownAt" : "noLocation";
}
std::string_view caseName(SelectionPostContext value) {
    return rawvalues::rawOf(kPostContexts, value);
}
std::string_view caseName(ProbedSelectionFreshness value) {
    return rawvalues::rawOf(kFreshness, value);
}
std::string_view caseName(const SelectionEvidence& value) {
    static constexpr std::array<std::string_view, 4> kNames = {"partial", "probed", "none", "whole"};
    // Indexed by the position of the active alternative in value, so this list must follow the
    // order of those alternatives: partial, probed, none, whole.
    return kNames[value.value.index()];
}
std::string_view caseName(ImmediateLeft value) {
    return rawvalues::rawOf(kLefts, value);
}
std::string_view caseName(ImmediateRight value) {
    return rawvalues::rawOf(kRights, value);
}
std::string_view caseName(SemanticPrev value) {
    return rawvalues::rawOf(kSemantics, value);
}
std::string_view caseName(BoundarySource value) {
    return rawvalues::rawOf(kSources, value);
}
std::string_view caseName(BoundaryResolutionConfidence value) {
    return rawvalues::rawOf(kConfidences, value);
}
std::string_view caseName(RecentInjectionShape value) {
    return rawvalues::rawOf(kShapes, value);
}
std::string_view caseName(EditOperation value) {
    return rawvalues::rawOf(kOperations, value);
}
std::string_view caseName(GrammarMode value) {
    return rawvalues::rawOf(kGrammars, value);
}
std::string_view caseName(CasingPolicy value) {
    return rawvalues::rawOf(kCasings, value);
}
std::string_view caseName(TerminatorPolicy value) {
    return rawvalues::rawOf(kTerminators, value);
}
std::string_view caseName(SeparatorPolicy value) {
    return rawvalues::rawOf(kSeparators, value);
}

} // namespace orvane
