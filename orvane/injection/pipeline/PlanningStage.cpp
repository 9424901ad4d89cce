/*
 * Turns a validated target into a planned delivery. readTargetField reads the field and classifies
 * the host. planDelivery resolves the boundary, runs the transport safety gate, builds the planner
 * input and renders the payload. completePlan labels the branch, gathers the unknown-host floor
 * evidence and publishes planner metadata. refuseEmptyPayload logs the field and stops a blank
 * payload. The functions read the run and pass their work along in the PlannedDelivery.
 * planDelivery takes the field readTargetField produced, and refuseEmptyPayload logs the label
 * completePlan sets, so they run in that order.
 */
#include "orvane/injection/pipeline/PlanningStage.h"

#include "orvane/injection/pipeline/InjectionRun.h"
#include "orvane/injection/pipeline/PipelineEnvironment.h"
#include "orvane/injection/pipeline/PostActivationChecksStage.h"
#include "orvane/injection/pipeline/TargetBoundaryResolution.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/rescues/InjectTimeRescues.h"
#include "orvane/injection/targeting/CaptureDiagnosticFields.h"
#include "orvane/injection/targeting/CharacterProperties.h"
#include "orvane/injection/targeting/GraphemeText.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/injection/targeting/InjectionLatencyLedger.h"
#include "orvane/injection/targeting/InsertionPlanner.h"
#include "orvane/injection/targeting/PlannedTextRendering.h"
#include "orvane/injection/targeting/PlannerTraceFields.h"
#include "orvane/injection/targeting/TransportSafetyEvidenceCollector.h"
#include "platform/KeyboardEvents.h"
#include "platform/Workspace.h"

#include <charconv>

namespace orvane {
namespace {

// Counts grapheme clusters rather than bytes or UTF-16 units; an absent text counts as zero.
std::size_t characterCount(const std::optional<std::string>& text) {
    return text ? GraphemeText::fromUtf8(*text).characterCount() : 0;
}

// For example, a bare caret at 5 logs as "loc=5 len=0"; no range from accessibility logs as "nil".
std::string rangeLabel(const std::optional<platform::AXTextRange>& range) {
    return range ? "loc=" + std::to_string(range->location) + " len=" + std::to_string(range->length)
                 : std::string("nil");
}

SelectionEvidence selectionFor(const AccessibilityTextSnapshot& snapshot, const SelectionProbeResult& selection,
                               bool focusStable) {
    // Only a probe that found a selection passes its text and the probed flag; a not-attempted
    // probe or one without a selection passes neither.
    const bool probed = selection.kind == SelectionProbeResult::Kind::selected;
    return snapshot.selectionEvidence(probed ? std::optional<std::string>(selection.text) : std::nullopt, probed,
                                      focusStable);
}

InjectionPlanningInput planningInput(const PipelineEnvironment& environment, const InjectionRun& run,
                                     const PostActivationChecks& checks, const PlannedDelivery& planned) {
    const auto& snapshot = planned.field.snapshot;
    const auto& request = run.request;
    InjectionPlanningInput input;
    input.host = planned.host();
    input.targetBundleIdentifier = run.capture.bundleIdentifier;
    input.field = snapshot.fieldEvidence(run.capture.bundleIdentifier);
    // Without a selected range the planner is told there is no caret location, rather than a caret
    // at zero.
    input.cursor = snapshot.selectedRange ? CursorPresence::knownAt(snapshot.selectedRange->location)
                                          : CursorPresence::noLocation();
    // Reads run.selectionInUse, which a non-press anchor or a substituting stage has already reset
    // to not-attempted.
    input.selection = selectionFor(snapshot, run.selectionInUse, checks.focusStable);
    input.boundary = planned.boundary.resolved.evidence;
    input.boundaryConfidence = planned.boundary.resolved.confidence;
    // value_or(false) covers only an empty transcript, which enterPipeline has already refused by
    // the time planning runs.
    input.transcript = makeTranscriptEvidence(run.text, request.trailingWasIncompleteSignal,
                                              run.transcriptEndsWithWhitespace.value_or(false), request.textStyle);
    input.session.recentInjectionShape = request.recentInjectionShape;
    input.transport = planned.transport;
    // Probe and target stability both come from the single post-activation focus check.
    input.probeFocusStable = checks.focusStable;
    input.targetFocusStable = checks.focusStable;
    input.isSecureField = run.isSecureTarget;
    input.codexBlindPayloadTrailingSpaceEnabled = codexBlindPayloadTrailingSpaceEnabled(environment.context.defaults);
    return input;
}

// Byte tests for ASCII space, tab and line feed only; a text starting with another Unicode space
// counts as not starting with whitespace, so a separator may still be added.
bool beginsWithWhitespace(std::string_view text) {
    return !text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n');
}

bool endsWithWhitespace(std::string_view text) {
    return !text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n');
}

// The backend's text as it fitted it, joined by the planner's separators on a side the backend was told nothing of:
// there the backend left the separator out because it could not know, not because the field needs none.
std::string serverFormattedText(const InjectionRequest& request, const InjectionPlan& plan, std::string text) {
    // Example: the backend was not told the left side, the plan wants a leading space and the text
    // is "hello"; it becomes " hello". On a side the backend did see, its own spacing stands
    // whatever the plan says.
    if (!request.serverSawLeftOfCaret && plan.leading == SeparatorPolicy::space && !beginsWithWhitespace(text)) {
        text.insert(text.begin(), ' ');
    }
    if (!request.serverSawRightOfCaret && plan.trailing == SeparatorPolicy::space && !endsWithWhitespace(text)) {
        text.push_back(' ');
    }
    return text;
}

// A verbatim text keeps its own trailing space; the web-runtime chat composer gets it typed after the paste.
bool verbatimTrailingKeystroke(const PlannedDelivery& planned, const std::string& text) {
    // Tests the final payload, so a trailing space that serverFormattedText added on the right
    // also turns on the keystroke.
    return planned.host() == HostSurface::electronChatComposer &&
           planned.transport == TransportCapability::clipboardOnly && text.ends_with(' ');
}

bool secureInputActive(const PipelineEnvironment& environment) {
    return environment.context.keyboard.isSecureEventInputEnabled();
}

// The verdict the floor judges: the gate's when it ran; otherwise, for an aborted plan of the press target in an
// application no table knows, one evaluated now.
std::optional<TransportSafetyGate::Verdict> floorVerdict(const PipelineEnvironment& environment,
                                                         const InjectionRun& run, const PlannedDelivery& planned,
                                                         bool registered) {
    // When the gate ran, its recorded verdict is reused rather than evaluated again, so the floor
    // judges what the gate saw.
    if (planned.gate) {
        return planned.rawVerdict;
    }
    // All four conditions must hold. An aborted plan with a fresh anchor, or one in a registered
    // application, leaves the floor with no verdict, and so with no transport denial.
    if (planned.plan.operation == EditOperation::abortNoClipboard && run.request.anchor.isPress() &&
        planned.host() == HostSurface::unknown && !registered) {
        return evaluateTransportSafety(environment.readContext(), run.capture);
    }
    return std::nullopt;
}

void gatherFloorEvidence(const PipelineEnvironment& environment, const InjectionRun& run, PlannedDelivery& planned) {
    const auto& context = environment.context;
    const auto& capture = run.capture;
    const bool registered =
        UnknownHostBlindFloor::bundleIsRegistered(capture.bundleIdentifier, capture.applicationName);
    const auto verdict = floorVerdict(environment, run, planned, registered);
    auto& floor = planned.floor;
    // The floor's inputs are copied field by field, so UnknownHostBlindFloor::decide judges this
    // one record and nothing else.
    floor.planIsAbortNoClipboard = planned.plan.operation == EditOperation::abortNoClipboard;
    floor.anchorIsPress = run.request.anchor.isPress();
    floor.hostIsUnknown = planned.host() == HostSurface::unknown;
    floor.bundleIdentifier = capture.bundleIdentifier;
    floor.applicationName = capture.applicationName;
    floor.bundleIsRegistered = registered;
    floor.isElectronBundle = capture.isElectronBundle;
    floor.pressRole = run.pressRole;
    floor.hasFrozenWindowIdentity = run.pressWindowElement.has_value();
    floor.frozenWindowStable = run.pressWindowFocused;
    floor.axTrusted = context.accessibility.isProcessTrusted();
    floor.secureInputActive = secureInputActive(environment);
    floor.transportSafetyDenied = verdict && verdict->kind() == TransportSafetyGate::Verdict::Kind::deny;
    floor.clipboard = classifyClipboard(context.pasteboard);
    const auto firstReason = UnknownHostBlindFloor::decide(floor);
    // The clipboard is snapshotted only when both switches are on, its class is undecidable, and
    // the floor's first reason blames the clipboard; otherwise the classification stands.
    if (unknownHostBlindFloorEnabled(context.defaults) && terminalElectronChatBlindPasteEnabled(context.defaults) &&
        isUndecidable(floor.clipboard) &&
        (firstReason == "clipboard_metadata_unknown" || firstReason == "blocked_clipboard_content")) {
        auto snapshot = PasteboardSnapshot::capture(context.pasteboard);
        // An unsafe snapshot is not kept in floorPasteboard. The clipboard class is re-resolved
        // from whether the snapshot was safe.
        const bool safe = !snapshot.isUnsafe();
        if (safe) {
            planned.floorPasteboard = std::move(snapshot);
        }
        floor.clipboard = resolvedForSnapshot(safe, floor.clipboard);
    }
    // Trust and secure input are read again after the clipboard work, so the second decide sees
    // the latest state rather than the values read before the snapshot.
    floor.axTrusted = context.accessibility.isProcessTrusted();
    floor.secureInputActive = secureInputActive(environment);
    // decide runs again on the updated evidence, and its reason is recorded only as a
    // counterfactual label, and only when that switch is on.
    planned.floorCounterfactual = unknownHostBlindFloorCounterfactualEnabled(context.defaults)
                                      ? std::string(UnknownHostBlindFloor::decide(floor))
                                      : std::string("off");
}

std::string postEnterTiebreakLabel(const PlannedDelivery& planned) {
    const auto& ax = planned.boundary.axBoundary;
    // Applies only to the chat composer host when its current value shows a sentence terminator
    // left of the caret and a newline right of it. In that case the label says whether the shadow
    // decided the boundary.
    if (planned.host() != HostSurface::electronChatComposer || ax.source != BoundarySource::currentValue ||
        ax.immediateRight != ImmediateRight::newline || ax.immediateLeft != ImmediateLeft::sentenceTerminator) {
        return "not_applicable";
    }
    return planned.boundary.resolved.confidence == BoundaryResolutionConfidence::shadow ? "applied" : "skipped";
}

// Whole seconds since the target's process launched, as the warm keeper labels it; none without a launch date.
std::optional<std::int64_t> processAgeSeconds(const PipelineEnvironment& environment, const InjectionRun& run) {
    const auto& context = environment.context;
    const auto running = context.workspace.runningApplication(run.capture.processIdentifier);
    const auto label =
        environment.rescues.secondsSinceLabel(running ? running->launchDate : std::nullopt, context.clocks().wallNow());
    std::int64_t seconds = 0;
    const auto* end = label.data() + label.size();
    const auto [parsed, error] = std::from_chars(label.data(), end, seconds);
    // The whole label must parse as a number. Any label with other characters, including one for a
    // missing launch date, gives none rather than a partial value.
    return error == std::errc() && parsed == end ? std::optional<std::int64_t>(seconds) : std::nullopt;
}

PlannerTraceExtras traceExtras(const PipelineEnvironment& environment, const InjectionRun& run,
                               const PlannedDelivery& planned) {
    const auto& boundary = planned.boundary;
    const auto& value = planned.field.snapshot.currentValue;
    PlannerTraceExtras extras;
    extras.electronStaleCursorGuard = boundary.postEnterCorrected;
    extras.numberedMarkerSplitCorrection = boundary.listMarkerCorrected;
    extras.nearTailRelaxedMatch = boundary.nearTailMatch;
    extras.electronPostEnterTiebreak = postEnterTiebreakLabel(planned);
    // -1 marks an absent value, as opposed to the 0 of an empty field; the shadow length, age and
    // caret fields use the same convention.
    extras.axUTF16Length = value ? utf16Length(*value) : -1;
    extras.shadowUTF16Length = InjectionShadow::valueUTF16LengthOrMinusOne(boundary.shadow);
    extras.shadowAgeMs =
        TextInjectionService::millisecondsFromOptionalSeconds(boundary.resolved.shadowAge).value_or(-1);
    extras.shadowResolverConfidence = boundary.resolved.confidence;
    extras.shadowResolverReason = boundary.shadowReason;
    extras.shadowInvalidationDelta = boundary.shadowInvalidationDelta;
    extras.shadowCaretUTF16 = InjectionShadow::caretOrMinusOne(boundary.shadow);
    extras.shadowEnabled = injectionShadowEnabled(environment.context.defaults);
    extras.transportGate = PlannerTraceExtras::TransportGate::of(planned.gate);
    extras.warmthAtPress = run.warmRoleClass;
    extras.warmupCacheHit = run.warmupCacheHit;
    extras.warmupManualError = run.warmupManualError;
    extras.processAgeSeconds = processAgeSeconds(environment, run);
    extras.pressReprobe = run.pressReprobeLabel;
    extras.injectReprobeVerdict = run.browserReprobeVerdict.telemetryLabel();
    extras.blindCounterfactual = run.blindCounterfactual;
    extras.unknownFloorCounterfactual = planned.floorCounterfactual;
    extras.warmStimulus = {run.warmStimulus.outcome,          run.warmStimulus.elapsedMs,
                           run.warmStimulus.readsCompleted,   run.warmStimulus.successfulReads,
                           run.warmStimulus.apiDisabledReads, run.warmStimulus.failedReads};
    extras.browserRescueDetail = run.browserRescueDetail;
    extras.aprimeOutcome = run.coldWaitOutcome;
    extras.aprimeWaitedMs = run.coldWaitMilliseconds;
    extras.aprimeTicks = run.coldWaitTicks;
    return extras;
}

} // namespace

TargetField readTargetField(const PipelineEnvironment& environment, const InjectionRun& run) {
    TargetField field;
    const auto read = environment.readContext();
    // A secure field is never read and its snapshot stays all absent, while host classification
    // still runs on the capture.
    if (!run.isSecureTarget) {
        field.snapshot = AccessibilityTextSnapshot::read(read, run.capture.element);
    }
    field.classification = HostSurfaceClassifier::classifySurface(read, environment.context.defaults, run.capture);
    return field;
}

PlannedDelivery planDelivery(const PipelineEnvironment& environment, const InjectionRun& run,
                             const PostActivationChecks& checks, TargetField field) {
    const auto& context = environment.context;
    PlannedDelivery planned;
    planned.field = std::move(field);
    planned.boundary = resolveTargetBoundary(environment, run, planned.field);
    // start gives none while both gate switches are off; rawVerdict then stays none, and the
    // capability uses whatever verdictForCapability returns for no gate.
    planned.gate =
        TransportSafetyGateRun::start(environment.readContext(), context.defaults, context.logger, run.capture);
    planned.rawVerdict =
        planned.gate ? std::optional<TransportSafetyGate::Verdict>(planned.gate->verdict) : std::nullopt;
    planned.transport = HostSurfaceClassifier::transportCapability(
        environment.readContext(), context.defaults, planned.host(), run.capture,
        context.accessibility.isProcessTrusted(),
        TransportSafetyGateRun::verdictForCapability(planned.gate, context.defaults));
    planned.input = planningInput(environment, run, checks, planned);
    planned.plan = planInjection(planned.input);
    // Verbatim text keeps the backend's spacing, patched only on sides it could not see, and the
    // keystroke flag is recomputed from that payload. Otherwise the plan's separators are rendered
    // around the trimmed text.
    if (run.request.serverFormattingAvailable) {
        planned.payload = serverFormattedText(run.request, planned.plan, run.text);
        planned.plan.deliverTrailingAsKeystroke = verbatimTrailingKeystroke(planned, planned.payload);
    } else {
        planned.payload = renderPlannedText(run.text, planned.plan);
    }
    // In a verbatim run this is the sink's second call, after the one at entry; the payload passed
    // here is the final stage text.
    if (run.request.onRenderedText) {
        run.request.onRenderedText(planned.payload);
    }
    // Classified from the delivered payload, not from the transcript, so separators added by the
    // plan count.
    planned.payloadShape = classifyTrailingTerminator(planned.payload);
    return planned;
}

void completePlan(const PipelineEnvironment& environment, const InjectionRun& run, PlannedDelivery& planned) {
    const auto& context = environment.context;
    // The branch label combines the operation, grammar, host and transport; refuseEmptyPayload
    // logs it.
    planned.pipelineLabel =
        pipelineLabel(planned.plan.operation, planned.plan.grammar, planned.host(), planned.transport);
    gatherFloorEvidence(environment, run, planned);
    run.diagnose("support_insertion_planned_role", std::string(supportRoleClass(run.capture.role)));
    // Passes the current uptime and the run's latency ledger, together with trace extras built
    // from this run and plan, and the request's metadata callback.
    publishPlannerMetadata(context.logger, context.defaults, planned.input, planned.plan, planned.host(),
                           planned.transport, run.capture, run.coldWaitOutcome, traceExtras(environment, run, planned),
                           run.boxes.ledger.get(), currentUptimeMillis(context.clocks()),
                           run.request.onPlannerMetadata);
}

std::optional<TextInjectionResult> refuseEmptyPayload(const PipelineEnvironment& environment, const InjectionRun& run,
                                                      const PlannedDelivery& planned) {
    const auto& logger = environment.context.logger;
    const auto& snapshot = planned.field.snapshot;
    const auto& capture = run.capture;
    const auto& value = snapshot.currentValue;
    // Logged before the empty check, so a refused delivery still leaves the field's state in the
    // log. Only lengths and ranges are logged, never the field's text.
    logger.info(
        "Injection branch",
        {{"branch", planned.pipelineLabel},
         {"bundle", capture.bundleIdentifier},
         {"role", capture.role},
         {"subrole", capture.subrole},
         {"ax_value", value && !value->empty() ? "len=" + std::to_string(characterCount(value)) : std::string("empty")},
         {"ax_range", rangeLabel(snapshot.selectedRange)},
         {"ax_selected_text_len", characterCount(snapshot.selectedText)},
         {"num_chars", snapshot.numberOfCharacters ? std::to_string(*snapshot.numberOfCharacters) : std::string("nil")},
         {"visible_range", rangeLabel(snapshot.visibleCharacterRange)}});
    logger.info("Injection field_before", {{"bundle", capture.bundleIdentifier},
                                           {"value_len", characterCount(value)},
                                           {"placeholder_len", characterCount(snapshot.placeholderValue)},
                                           {"injection_text_len", characterCount(planned.payload)}});
    // This is the same trim test as at entry, applied to the rendered payload. The transcript
    // already passed entry, so an empty payload here came from planning or rendering, and writing
    // it would clear the field.
    if (!trimmedWhitespace(utf16FromUtf8(planned.payload)).empty()) {
        return std::nullopt;
    }
    logger.error("Planner rendered empty payload \u2014 refusing to inject (would clear field)");
    return TextInjectionResult(TextInjectionMethod::none, TextInjectionOutcome::skippedEmptyTranscript,
                               "Nothing to insert \u2014 the dictation reduced to punctuation only.",
                               "TranscriptFormatter returned an empty payload; refusing to write an empty value to the "
                               "AX element.");
}

} // namespace orvane
