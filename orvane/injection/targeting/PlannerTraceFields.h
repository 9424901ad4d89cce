#pragma once

#include "orvane/diagnostics/trace/DiagnosticFields.h"
#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/InsertionPlanningRecords.h"
#include "orvane/injection/targeting/TransportSafetyGateRun.h"
#include "platform/Log.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// What the planner's inputs and decisions were for one delivery, for the log and the session trace; and the
// transcript facts the planner reads. Main thread, once per delivery after planning.

// Words: the runs between whitespace.
std::vector<std::string> transcriptWords(std::string_view text);

TranscriptEvidence makeTranscriptEvidence(std::string text, bool trailingWasIncompleteSignal,
                                          bool hadTrailingHorizontalSeparator,
                                          const DictationTextStylePresentation& textStyle);

// How a delivered text ends: nothing, mid-sentence, or a finished sentence with or without whitespace after it.
RecentInjectionShape classifyTrailingTerminator(std::string_view text);

// The text without its last `count` characters (user-perceived characters); empty when it has no more than that. A
// negative count is a programming error: it asserts in debug builds and leaves the text as it is.
std::string droppingLastCharacters(std::int64_t count, std::string_view text);

// "pipeline_<operation>_<grammar>_<host>_<transport>".
std::string pipelineLabel(EditOperation operation, GrammarMode grammar, HostSurface host,
                          TransportCapability transport);
// How the web-runtime chat and editor hosts fared in their focus race: "none" for other hosts, "aprime" when the
// race was caught, "healthy" or "healthy_non_chat" for an editable role, else "c".
std::string racePersistenceLabel(const FocusedElementCapture& target, std::string_view raceState, HostSurface host);

// A capitalised sentence after a word at the end of the text, planned as a standalone sentence.
bool phase5Applied(const InjectionPlanningInput& input, const InjectionPlan& plan);
// With no boundary at all, the plan followed the shape of the previous delivery into the field.
bool sessionRecentShapeApplied(const InjectionPlanningInput& input, const InjectionPlan& plan);
// The plan lowered a capital the transcript started with right after a sentence the system itself had finished.
bool classBCasingConflict(const InjectionPlanningInput& input, const InjectionPlan& plan);

// The pipeline's own observations of the delivery that go into the trace next to the planner's.
struct PlannerTraceExtras {
    bool electronStaleCursorGuard = false;
    bool numberedMarkerSplitCorrection = false;
    bool nearTailRelaxedMatch = false;
    std::string electronPostEnterTiebreak = "not_applicable"; // "applied", "skipped" or "not_applicable"
    std::int64_t axUTF16Length = -1;
    std::int64_t shadowUTF16Length = -1;
    std::int64_t shadowAgeMs = -1;
    BoundaryResolutionConfidence shadowResolverConfidence = BoundaryResolutionConfidence::ambiguous;
    std::string shadowResolverReason;
    std::optional<std::string> shadowInvalidationDelta = std::nullopt;
    std::int64_t shadowCaretUTF16 = -1;
    bool shadowEnabled = true;

    // The transport safety gate as it ran for the delivery; the defaults are those of a gate that did not run.
    struct TransportGate {
        std::string verdict = "off";
        std::string mode = "off"; // "off", "shadow" or "enforce"
        std::optional<bool> textShaped = std::nullopt;
        std::int64_t hops = -1;
        std::int64_t elapsedMs = -1;

        static TransportGate of(const std::optional<TransportSafetyGateRun>& run);
    } transportGate;

    std::string warmthAtPress;
    std::string warmupCacheHit;
    std::string warmupManualError;
    // Whole seconds since the target's process launched; none without a launch date.
    std::optional<std::int64_t> processAgeSeconds = std::nullopt;
    std::string pressReprobe;
    std::string injectReprobeVerdict;
    std::string blindCounterfactual;
    std::optional<std::string> unknownFloorCounterfactual = std::nullopt;

    // The Chromium one-shot warm read; the defaults are those of no read.
    struct WarmStimulus {
        std::string outcome = "n/a";
        std::int64_t elapsedMs = -1;
        std::int64_t readsCompleted = 0;
        std::int64_t readsSucceeded = 0;
        std::int64_t apiDisabledReads = 0;
        std::int64_t failedReads = 0;
    } warmStimulus;

    std::string browserRescueDetail;
    std::string racePersistence; // racePersistenceLabel of the target
    std::string aprimeOutcome;
    std::int64_t aprimeWaitedMs = 0;
    std::int64_t aprimeTicks = 0;
};

// The 64 trace fields of one delivery.
DiagnosticFields boundaryTraceFields(const InjectionPlanningInput& input, const InjectionPlan& plan, HostSurface host,
                                     TransportCapability transport, const PlannerTraceExtras& extras);

// The "Injection planner_metadata" line at info level, and "Injection class_b_casing_conflict_detected" at error
// level when the plan contradicts the previous delivery's finished sentence.
class InjectionLatencyLedger;

// Once the plan exists: logs the metadata, labels the race of the target, marks the plan as ready in the ledger and,
// when "plannerMetadataTracePersistenceEnabled" is on and someone listens, hands over the 64 fields.
void publishPlannerMetadata(const platform::Logger& logger, const ChannelDefaults& defaults,
                            const InjectionPlanningInput& input, const InjectionPlan& plan, HostSurface host,
                            TransportCapability transport, const FocusedElementCapture& target,
                            std::string_view raceState, PlannerTraceExtras extras, InjectionLatencyLedger* ledger,
                            std::int64_t uptimeMillis, const std::function<void(const DiagnosticFields&)>& onMetadata);

void logPlannerMetadata(const platform::Logger& logger, const InjectionPlanningInput& input, const InjectionPlan& plan,
                        HostSurface host, TransportCapability transport, const PlannerTraceExtras& extras);

} // namespace orvane
