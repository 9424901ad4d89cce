/*
 * Runs the first stage of a delivery. It fixes the text every later stage uses; refuses an empty
 * transcript, a missing target or a quit application; and fills the run's starting values from the
 * captured target. setUpRun copies the request's target into run.capture only after the
 * missing-target check, so any stage reading run.capture must come after enterPipeline. A returned
 * result ends the run, and nullopt lets it continue.
 */
#include "orvane/injection/pipeline/PipelineEntryStage.h"

#include "orvane/injection/pipeline/FinalTargetChecks.h"
#include "orvane/injection/pipeline/InjectionRun.h"
#include "orvane/injection/pipeline/PipelineEnvironment.h"
#include "orvane/injection/rescues/InjectTimeRescues.h"
#include "orvane/injection/targeting/CharacterProperties.h"
#include "orvane/injection/targeting/GraphemeText.h"

#include <unicode/utf16.h>

namespace orvane {
namespace {

// Whether the last scalar is a space separator or a tab (a line break does not count); none for an empty text.
std::optional<bool> endsWithHorizontalWhitespace(const std::u16string& units) {
    if (units.empty()) {
        return std::nullopt;
    }
    std::size_t end = units.size();
    UChar32 last = 0;
    // U16_PREV steps back over a surrogate pair as one code point, so a supplementary character at
    // the end is tested whole rather than as its trailing surrogate.
    U16_PREV(units.data(), 0, end, last);
    return isHorizontalWhitespaceScalar(static_cast<char32_t>(last));
}

void setUpRun(const PipelineEnvironment& environment, InjectionRun& run) {
    const auto& request = run.request;
    // Dereferenced without a check: enterPipeline calls setUpRun only after refusing a request
    // with no target.
    run.capture = *request.target;
    run.pressWindowElement = run.capture.pressWindowElement;
    run.pressRole = run.capture.pressRoleOrRole();
    // Only a press anchor may reuse the selection probed at press; any other anchor starts from a
    // not-attempted result labelled "fresh_anchor".
    run.selectionInUse =
        request.anchor.isPress() ? request.selectionProbe : SelectionProbeResult::notAttempted("fresh_anchor");
    run.warmRoleClass = environment.rescues.roleClass(run.capture.bundleIdentifier, run.pressRole);
    if (const auto& warmup = run.capture.warmupOutcome) {
        run.warmupCacheHit = warmup->cacheHit ? "true" : "false";
        // Three-way label: "cache" when the warm-up hit its cache, the accessibility error code
        // when the manual attribute read failed, otherwise "nil". Without a warm-up outcome, both
        // fields keep "n/a".
        run.warmupManualError = warmup->cacheHit ? std::string("cache")
                                : warmup->manualAttributeError
                                    ? std::to_string(platform::axErrorCode(*warmup->manualAttributeError))
                                    : std::string("nil");
    }
    run.warmStimulus = environment.rescues.readResultAtInject(request.warmStimulusToken.get());
}

} // namespace

std::optional<TextInjectionResult> enterPipeline(const PipelineEnvironment& environment, InjectionRun& run) {
    const auto& request = run.request;
    const auto units = utf16FromUtf8(request.text);
    // Measured on the raw transcript, before any trimming removes the trailing space or tab the
    // planner later asks about.
    run.transcriptEndsWithWhitespace = endsWithHorizontalWhitespace(units);
    // Server-formatted text is kept verbatim and handed to the sink at once. Otherwise the sink
    // first sees text at planning, as the rendered payload.
    if (request.serverFormattingAvailable) {
        run.text = request.text;
        if (request.onRenderedText) {
            request.onRenderedText(run.text);
        }
    } else {
        run.text = utf8FromUtf16(trimmedWhitespace(units));
    }
    // Checked after the branch because verbatim text is never trimmed, so a verbatim transcript of
    // only spaces is still refused here.
    if (trimmedWhitespace(utf16FromUtf8(run.text)).empty()) {
        return TextInjectionResult(TextInjectionMethod::none, TextInjectionOutcome::skippedEmptyTranscript,
                                   "No transcript was produced, so nothing was injected.",
                                   "The transcript was empty after cloud transcription finalization.");
    }
    if (!request.target) {
        return environment.hold(run.text, "No safe focus target was available at delivery time.",
                                ManualHoldReason::noTarget);
    }
    setUpRun(environment, run);
    run.isSecureTarget = run.capture.isSecureTextField();
    // A secure field skips the running check, so it goes on to the refusal after planning even
    // when its application has quit.
    if (!run.isSecureTarget && !isApplicationRunning(environment.context.workspace, run.capture.processIdentifier)) {
        return environment.hold(run.text, "The original target application is no longer running.",
                                ManualHoldReason::targetExited);
    }
    return std::nullopt;
}

} // namespace orvane
