/*
 * Derives and publishes the planner's diagnostic record for one injection. Text helpers reduce a
 * transcript, over whole characters, to a word count, first-capital and terminator evidence, and a
 * recent-injection shape. Three predicates recompute from the planning input and the finished plan
 * whether the plan matches particular patterns or conflicts in casing with the text before it.
 * publishPlannerMetadata logs an info record, plus an error record on a casing conflict. It marks
 * the plan as ready on the latency ledger when one is given. Only when trace persistence is
 * enabled does it hand a larger all-string field map to the callback.
 */
#include "orvane/injection/targeting/PlannerTraceFields.h"

#include "orvane/injection/targeting/CharacterProperties.h"
#include "orvane/injection/targeting/GraphemeText.h"
#include "orvane/injection/targeting/HostFamilies.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/injection/targeting/InjectionLatencyLedger.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <set>

namespace orvane {
namespace {

// The web-runtime chat applications and editors.
bool isRacePersistenceHost(std::string_view bundle) {
    // A host counts when its bundle identifier is in either the chat-host set or the editor-host
    // set.
    return electronChatHosts().contains(bundle) || electronEditorHosts().contains(bundle);
}

// The std::less<> comparator lets the set be searched with a string or string_view without
// building another string.
const std::set<std::string, std::less<>>& editableRoles() {
    static const std::set<std::string, std::less<>> kSet = {"AXTextArea", "AXTextField", "AXText", "AXComboBox"};
    return kSet;
}

// Only the last character is tested, so "..." counts through its final full stop.
bool isTerminatorCharacter(std::u16string_view character) {
    return character == u"." || character == u"!" || character == u"?" || character == u"\u2026";
}

// The last character of the text that is not whitespace, with its index; none when there is none.
std::optional<std::size_t> lastNonWhitespace(const GraphemeText& text) {
    // Scans from the end, skipping trailing spaces and line breaks. For "Done. \n" it returns the
    // index of ".".
    for (std::size_t i = text.characterCount(); i > 0; --i) {
        if (!isWhitespaceCharacter(text.character(i - 1))) {
            return i - 1;
        }
    }
    return std::nullopt;
}

// Any operation other than these two makes each of the three predicates below false.
bool insertsText(EditOperation operation) {
    return operation == EditOperation::manualPasteClipboard || operation == EditOperation::insert;
}

std::string boolText(bool value) {
    return value ? "true" : "false";
}

std::string text(std::string_view value) {
    return std::string(value);
}

// An absent right-side value is written as "nil", like the other optional trace fields.
std::string postWhitespaceRight(const BoundaryEvidence& boundary) {
    return boundary.postWhitespaceRight ? text(caseName(*boundary.postWhitespaceRight)) : "nil";
}

} // namespace

PlannerTraceExtras::TransportGate
PlannerTraceExtras::TransportGate::of(const std::optional<TransportSafetyGateRun>& run) {
    if (!run) {
        return {};
    }
    return {std::string(run->verdict.label()), run->mode, run->focusedIsTextShaped, run->hops, run->elapsedMs};
}

// Splits on any whitespace character and drops empty pieces. "  hi  there \n" gives "hi" and
// "there", and a blank text gives no words.
std::vector<std::string> transcriptWords(std::string_view value) {
    const GraphemeText characters = GraphemeText::fromUtf8(value);
    std::vector<std::string> words;
    std::u16string word;
    for (std::size_t i = 0; i < characters.characterCount(); ++i) {
        const auto character = characters.character(i);
        if (isWhitespaceCharacter(character)) {
            if (!word.empty()) {
                words.push_back(utf8FromUtf16(word));
                word.clear();
            }
        } else {
            word.append(character);
        }
    }
    if (!word.empty()) {
        words.push_back(utf8FromUtf16(word));
    }
    return words;
}

TranscriptEvidence makeTranscriptEvidence(std::string value, bool trailingWasIncompleteSignal,
                                          bool hadTrailingHorizontalSeparator,
                                          const DictationTextStylePresentation& textStyle) {
    const GraphemeText characters = GraphemeText::fromUtf8(value);
    TranscriptEvidence evidence;
    evidence.textStyle = textStyle;
    evidence.wordCount = static_cast<std::int64_t>(transcriptWords(value).size());
    for (std::size_t i = 0; i < characters.characterCount(); ++i) {
        if (isLetterCharacter(characters.character(i))) {
            // The first letter decides, whatever precedes it: "3 Apples" counts as capitalised and
            // "3 apples" does not. With no letter at all, the field keeps its default.
            evidence.firstCharIsCapital = isUppercaseCharacter(characters.character(i));
            break;
        }
    }
    const auto last = lastNonWhitespace(characters);
    // Trailing whitespace is ignored, so "Done.  " ends in a terminator; an all-whitespace text
    // does not.
    evidence.lastCharIsTerminator = last && isTerminatorCharacter(characters.character(*last));
    // Only the very first byte is checked, so " /help" does not count.
    evidence.startsWithCommandPrefix = value.starts_with('/') || value.starts_with('@');
    evidence.hadTrailingHorizontalSeparator = hadTrailingHorizontalSeparator;
    evidence.trailingWasIncompleteSignal = trailingWasIncompleteSignal;
    // Moved in last, because the word count and the prefix check above read `value`; moving
    // earlier would leave it empty for them.
    evidence.text = std::move(value);
    return evidence;
}

// Traced examples: "" or "  " gives none and "so then" gives continuationFragment. "Done." gives
// the shape without a trailing separator, while "Done. " gives the shape with one, since a
// character follows the terminator.
RecentInjectionShape classifyTrailingTerminator(std::string_view value) {
    const GraphemeText characters = GraphemeText::fromUtf8(value);
    const auto last = lastNonWhitespace(characters);
    if (!last) {
        return RecentInjectionShape::none;
    }
    if (!isTerminatorCharacter(characters.character(*last))) {
        return RecentInjectionShape::continuationFragment;
    }
    return *last + 1 == characters.characterCount() ? RecentInjectionShape::completedSentenceWithoutTrailingSeparator
                                                    : RecentInjectionShape::completedSentenceWithTrailingSeparator;
}

// Counts characters, not bytes or UTF-16 units. Dropping 2 from "héllo" gives "hél", and a
// character of several units goes whole. A count at or above the length gives an empty string;
// zero returns the text unchanged.
std::string droppingLastCharacters(std::int64_t count, std::string_view value) {
    assert(count >= 0 && "droppingLastCharacters needs a count of at least zero");
    if (count <= 0) {
        return std::string(value);
    }
    const GraphemeText characters = GraphemeText::fromUtf8(value);
    const auto total = characters.characterCount();
    if (static_cast<std::size_t>(count) >= total) {
        return {};
    }
    // The cut falls on the first unit of the first dropped character, so the kept prefix never
    // ends inside a character.
    const auto keptEnd = characters.span(total - static_cast<std::size_t>(count)).start;
    return utf8FromUtf16(std::u16string_view(characters.units()).substr(0, keptEnd));
}

// The result has the form "pipeline_<operation>_<grammar>_<host>_<transport>", built from the four
// case names.
std::string pipelineLabel(EditOperation operation, GrammarMode grammar, HostSurface host,
                          TransportCapability transport) {
    std::string label = "pipeline_";
    label.append(caseName(operation)).append("_").append(caseName(grammar));
    label.append("_").append(caseName(host)).append("_").append(caseName(transport));
    return label;
}

// Checked in order: "none" unless the bundle is in one of the two host sets. Next, "aprime" when
// the race state is exactly "caught", whatever the role. An editable role then gives "healthy" on
// the chat composer surface and "healthy_non_chat" elsewhere. Any other or missing role gives "c".
std::string racePersistenceLabel(const FocusedElementCapture& target, std::string_view raceState, HostSurface host) {
    if (!target.bundleIdentifier || !isRacePersistenceHost(*target.bundleIdentifier)) {
        return "none";
    }
    if (raceState == "caught") {
        return "aprime";
    }
    if (target.role && editableRoles().contains(*target.role)) {
        return host == HostSurface::electronChatComposer ? "healthy" : "healthy_non_chat";
    }
    return "c";
}

// Every condition must hold, on the boundary, the transcript and the plan alike; a one-word
// transcript such as "Yes." never qualifies.
bool phase5Applied(const InjectionPlanningInput& input, const InjectionPlan& plan) {
    const auto& transcript = input.transcript;
    return insertsText(plan.operation) && input.boundary.semanticPrev == SemanticPrev::continuationChar &&
           input.boundary.immediateRight == ImmediateRight::eof && transcript.wordCount >= 2 &&
           transcript.firstCharIsCapital && transcript.lastCharIsTerminator &&
           plan.grammar == GrammarMode::standalone && plan.casing == CasingPolicy::capitalizeFirst &&
           plan.terminator == TerminatorPolicy::ensureSentence;
}

bool sessionRecentShapeApplied(const InjectionPlanningInput& input, const InjectionPlan& plan) {
    // The field counts as unread when its state is unknown, or when it is non-empty on the chat
    // composer surface. Any other field state, any boundary source but none, a non-inserting plan
    // or a trailing separator gives false.
    const bool fieldUnread = input.field == FieldEvidence::unknown || (input.field == FieldEvidence::nonEmpty &&
                                                                       input.host == HostSurface::electronChatComposer);
    if (!fieldUnread || input.boundary.source != BoundarySource::none || !insertsText(plan.operation) ||
        plan.trailing != SeparatorPolicy::none) {
        return false;
    }
    // Each recent shape has one expected plan, and only an exact match gives true. The two
    // completed-sentence shapes differ only in the leading separator: none after a trailing
    // separator, a space without one.
    switch (input.session.recentInjectionShape) {
    case RecentInjectionShape::none:
        return false;
    case RecentInjectionShape::continuationFragment:
        return plan.grammar == GrammarMode::blindPreserve && plan.casing == CasingPolicy::preserve &&
               plan.terminator == TerminatorPolicy::keep && plan.leading == SeparatorPolicy::space;
    case RecentInjectionShape::completedSentenceWithTrailingSeparator:
        return plan.grammar == GrammarMode::standalone && plan.casing == CasingPolicy::capitalizeFirst &&
               plan.terminator == TerminatorPolicy::ensureSentence && plan.leading == SeparatorPolicy::none;
    case RecentInjectionShape::completedSentenceWithoutTrailingSeparator:
        return plan.grammar == GrammarMode::standalone && plan.casing == CasingPolicy::capitalizeFirst &&
               plan.terminator == TerminatorPolicy::ensureSentence && plan.leading == SeparatorPolicy::space;
    }
    return false;
}

// Flags a plan that lower-cases a capitalised transcript placed right after a continuation
// character while the session's last injection ended a sentence. logPlannerMetadata also reports
// it as an error.
bool classBCasingConflict(const InjectionPlanningInput& input, const InjectionPlan& plan) {
    const auto shape = input.session.recentInjectionShape;
    const bool finishedSentence = shape == RecentInjectionShape::completedSentenceWithTrailingSeparator ||
                                  shape == RecentInjectionShape::completedSentenceWithoutTrailingSeparator;
    return insertsText(plan.operation) && input.boundary.immediateLeft == ImmediateLeft::continuationChar &&
           finishedSentence && input.transcript.firstCharIsCapital && plan.casing == CasingPolicy::lowercaseFirst;
}

// Every value is a string here: booleans are "true" or "false" and absent optionals "nil". The map
// carries more keys than the log record, among them the transport gate, warm-stimulus,
// shadow-resolver and race-persistence fields.
DiagnosticFields boundaryTraceFields(const InjectionPlanningInput& input, const InjectionPlan& plan, HostSurface host,
                                     TransportCapability transport, const PlannerTraceExtras& extras) {
    const auto& boundary = input.boundary;
    const auto& transcript = input.transcript;
    const auto& gate = extras.transportGate;
    const auto& warm = extras.warmStimulus;
    // An absent caret is written as "unknown" rather than "nil".
    const auto cursor = input.cursor.caret();
    // Clamped below at 0 when written, so an age of -3 appears as "0"; an absent age appears as
    // "nil".
    const auto processAge = extras.processAgeSeconds;
    return DiagnosticFields{
        {"field", text(caseName(input.field))},
        {"host", text(caseName(host))},
        {"transport", text(caseName(transport))},
        {"boundary_source", text(caseName(boundary.source))},
        {"boundary_confidence", text(rawValue(input.boundaryConfidence))},
        {"boundary_conflict_safety_floor",
         boolText(input.boundaryConfidence == BoundaryResolutionConfidence::conflicted)},
        {"boundary_immediate_left", text(caseName(boundary.immediateLeft))},
        {"boundary_semantic_prev", text(caseName(boundary.semanticPrev))},
        {"boundary_immediate_right", text(caseName(boundary.immediateRight))},
        {"boundary_post_whitespace_right", postWhitespaceRight(boundary)},
        {"boundary_line_prefix_len", std::to_string(boundary.linePrefixUTF16Length)},
        {"boundary_value_length_utf16", std::to_string(boundary.valueLengthUTF16)},
        {"cursor_location", cursor ? std::to_string(*cursor) : "unknown"},
        {"transcript_words", std::to_string(transcript.wordCount)},
        {"transcript_first_capital", boolText(transcript.firstCharIsCapital)},
        {"transcript_last_terminator", boolText(transcript.lastCharIsTerminator)},
        {"transcript_trailing_separator", boolText(transcript.hadTrailingHorizontalSeparator)},
        {"session_recent_shape", text(caseName(input.session.recentInjectionShape))},
        {"plan_operation", text(caseName(plan.operation))},
        {"plan_grammar", text(caseName(plan.grammar))},
        {"plan_casing", text(caseName(plan.casing))},
        {"plan_terminator", text(caseName(plan.terminator))},
        {"plan_leading", text(caseName(plan.leading))},
        {"plan_trailing", text(caseName(plan.trailing))},
        {"plan_trailing_keystroke", boolText(plan.deliverTrailingAsKeystroke)},
        {"phase5_applied", boolText(phase5Applied(input, plan))},
        {"session_recent_shape_applied", boolText(sessionRecentShapeApplied(input, plan))},
        {"class_b_casing_conflict", boolText(classBCasingConflict(input, plan))},
        {"electron_stale_cursor_guard", boolText(extras.electronStaleCursorGuard)},
        {"numbered_marker_split_correction", boolText(extras.numberedMarkerSplitCorrection)},
        {"near_tail_relaxed_match", boolText(extras.nearTailRelaxedMatch)},
        {"electron_post_enter_tiebreak", extras.electronPostEnterTiebreak},
        {"ax_utf16_len", std::to_string(extras.axUTF16Length)},
        {"shadow_utf16_len", std::to_string(extras.shadowUTF16Length)},
        {"shadow_age_ms", std::to_string(extras.shadowAgeMs)},
        {"shadow_resolver_confidence", text(rawValue(extras.shadowResolverConfidence))},
        {"shadow_resolver_reason", extras.shadowResolverReason},
        {"shadow_invalidation_delta", extras.shadowInvalidationDelta.value_or("nil")},
        {"shadow_caret_utf16", std::to_string(extras.shadowCaretUTF16)},
        {"shadow_enabled", boolText(extras.shadowEnabled)},
        {"transport_gate_verdict", gate.verdict},
        {"transport_gate_mode", gate.mode},
        {"transport_gate_text_shaped", gate.textShaped ? boolText(*gate.textShaped) : "nil"},
        {"transport_gate_hops", std::to_string(gate.hops)},
        {"transport_gate_elapsed_ms", std::to_string(gate.elapsedMs)},
        {"warmth_at_press", extras.warmthAtPress},
        {"warmup_cache_hit", extras.warmupCacheHit},
        {"warmup_manual_err", extras.warmupManualError},
        {"process_age_s", processAge ? std::to_string(std::max<std::int64_t>(*processAge, 0)) : "nil"},
        {"press_reprobe", extras.pressReprobe},
        {"inject_b1_verdict", extras.injectReprobeVerdict},
        {"blind_counterfactual", extras.blindCounterfactual},
        {"unknown_floor_counterfactual", extras.unknownFloorCounterfactual.value_or("nil")},
        {"warm_stimulus_outcome", warm.outcome},
        {"warm_stimulus_elapsed_ms", std::to_string(warm.elapsedMs)},
        {"warm_stimulus_reads_completed", std::to_string(warm.readsCompleted)},
        {"warm_stimulus_reads_succeeded", std::to_string(warm.readsSucceeded)},
        {"warm_stimulus_api_disabled_reads", std::to_string(warm.apiDisabledReads)},
        {"warm_stimulus_failed_reads", std::to_string(warm.failedReads)},
        {"b1_rescue_detail", extras.browserRescueDetail},
        {"d1_rung", extras.racePersistence},
        {"aprime_outcome", extras.aprimeOutcome},
        {"aprime_waited_ms", std::to_string(extras.aprimeWaitedMs)},
        {"aprime_ticks", std::to_string(extras.aprimeTicks)},
    };
}

// `extras` is taken by value, so the label assigned below changes only this copy. A null ledger
// means no latency mark is made.
void publishPlannerMetadata(const platform::Logger& logger, const ChannelDefaults& defaults,
                            const InjectionPlanningInput& input, const InjectionPlan& plan, HostSurface host,
                            TransportCapability transport, const FocusedElementCapture& target,
                            std::string_view raceState, PlannerTraceExtras extras, InjectionLatencyLedger* ledger,
                            std::int64_t uptimeMillis, const std::function<void(const DiagnosticFields&)>& onMetadata) {
    logPlannerMetadata(logger, input, plan, host, transport, extras);
    // Assigned after the log call, so the info record carries no race field, while the callback
    // map built afterwards includes it as "d1_rung".
    extras.racePersistence = racePersistenceLabel(target, raceState, host);
    if (ledger) {
        ledger->mark(InjectionLatencyKey::planReady, uptimeMillis);
    }
    // The callback fires only when it is set and trace persistence is enabled in `defaults`; the
    // info log is written either way.
    if (onMetadata && plannerMetadataTracePersistenceEnabled(defaults)) {
        onMetadata(boundaryTraceFields(input, plan, host, transport, extras));
    }
}

// The conflict is computed once and serves both as a field of the info record and as the trigger
// for the error record.
void logPlannerMetadata(const platform::Logger& logger, const InjectionPlanningInput& input, const InjectionPlan& plan,
                        HostSurface host, TransportCapability transport, const PlannerTraceExtras& extras) {
    const auto& boundary = input.boundary;
    const auto& transcript = input.transcript;
    const bool conflict = classBCasingConflict(input, plan);
    logger.info(
        "Injection planner_metadata",
        {{"field", caseName(input.field)},
         {"host", caseName(host)},
         {"transport", caseName(transport)},
         {"boundary_source", caseName(boundary.source)},
         {"boundary_confidence", rawValue(input.boundaryConfidence)},
         {"boundary_conflict_safety_floor", input.boundaryConfidence == BoundaryResolutionConfidence::conflicted},
         {"boundary_immediate_left", caseName(boundary.immediateLeft)},
         {"boundary_semantic_prev", caseName(boundary.semanticPrev)},
         {"boundary_immediate_right", caseName(boundary.immediateRight)},
         {"boundary_post_whitespace_right", postWhitespaceRight(boundary)},
         {"boundary_line_prefix_len", boundary.linePrefixUTF16Length},
         {"transcript_words", transcript.wordCount},
         {"transcript_first_capital", transcript.firstCharIsCapital},
         {"transcript_last_terminator", transcript.lastCharIsTerminator},
         {"transcript_trailing_separator", transcript.hadTrailingHorizontalSeparator},
         {"session_recent_shape", caseName(input.session.recentInjectionShape)},
         {"plan_operation", caseName(plan.operation)},
         {"plan_grammar", caseName(plan.grammar)},
         {"plan_casing", caseName(plan.casing)},
         {"plan_terminator", caseName(plan.terminator)},
         {"plan_leading", caseName(plan.leading)},
         {"plan_trailing", caseName(plan.trailing)},
         {"plan_trailing_keystroke", plan.deliverTrailingAsKeystroke},
         {"phase5_applied", phase5Applied(input, plan)},
         {"session_recent_shape_applied", sessionRecentShapeApplied(input, plan)},
         {"electron_stale_cursor_guard", extras.electronStaleCursorGuard},
         {"numbered_marker_split_correction", extras.numberedMarkerSplitCorrection},
         {"near_tail_relaxed_match", extras.nearTailRelaxedMatch},
         {"electron_post_enter_tiebreak", extras.electronPostEnterTiebreak},
         {"ax_utf16_len", extras.axUTF16Length},
         {"shadow_utf16_len", extras.shadowUTF16Length},
         {"shadow_age_ms", extras.shadowAgeMs},
         {"class_b_casing_conflict", conflict}});
    // An extra error-level record follows the info record for each conflicting plan, repeating
    // just the fields that describe the conflict.
    if (conflict) {
        logger.error("Injection class_b_casing_conflict_detected",
                     {{"host", caseName(host)},
                      {"boundary_source", caseName(boundary.source)},
                      {"boundary_immediate_left", caseName(boundary.immediateLeft)},
                      {"boundary_semantic_prev", caseName(boundary.semanticPrev)},
                      {"session_recent_shape", caseName(input.session.recentInjectionShape)},
                      {"transcript_words", transcript.wordCount},
                      {"transcript_first_capital", transcript.firstCharIsCapital},
                      {"plan_operation", caseName(plan.operation)},
                      {"plan_casing", caseName(plan.casing)}});
    }
}

} // namespace orvane
