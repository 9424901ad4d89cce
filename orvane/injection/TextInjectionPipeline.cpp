/*
 * Runs one injection request through its stages as a coroutine. The pipeline keeps a delivery
 * context built from the ports and defaults, along with the rescues, the inject-time rescues and
 * the delivery services. Each run gets a fresh environment that pairs these with the service
 * starting the run. Each stage takes the environment and the run and returns an optional result,
 * and the first result present ends the run. The order is: the entry check; then, for a non-secure
 * target, revalidation and the press-time snapshot; then either the blind browser paste or a hold
 * in the HUD.
 */
#include "orvane/injection/TextInjectionPipeline.h"

#include "orvane/injection/BlindBrowserPasteRoute.h"
#include "orvane/injection/InjectionRun.h"
#include "orvane/injection/PipelineEntryStage.h"
#include "orvane/injection/PipelineEnvironment.h"
#include "orvane/injection/PressTimeSnapshotStage.h"
#include "orvane/injection/TargetRevalidationStage.h"
#include "orvane/injection/TextDeliveryServices.h"

#include <cassert>

namespace orvane {

// Only the delivery context is built here, from the ports and the defaults. The other three
// collaborators are taken from the caller as given.
TextInjectionPipeline::TextInjectionPipeline(const InjectionPorts& ports, const ChannelDefaults& defaults,
                                             InjectionRescues& rescues, InjectTimeRescues& injectTimeRescues,
                                             TextDeliveryServices& delivery)
    : context_(DeliveryContext::from(ports, defaults)), rescues_(rescues), injectTimeRescues_(injectTimeRescues),
      delivery_(delivery) {}

// Built anew for every call, so each run's environment names its own service next to the shared
// context, delivery services, inject-time rescues and rescues.
PipelineEnvironment TextInjectionPipeline::environmentFor(TextInjectionService& service) const {
    return {{context_, delivery_, injectTimeRescues_, service}, rescues_};
}

// The labels go straight to the delivery services' repaste monitor, and the pipeline keeps none of
// them.
void TextInjectionPipeline::armBlindPasteRepasteMonitor(std::string_view sourceLabel, std::string_view bundleIdentifier,
                                                        std::string_view probeLabel) {
    delivery_.repasteMonitor().arm(sourceLabel, bundleIdentifier, probeLabel);
}

concurrency::Task<TextInjectionResult> TextInjectionPipeline::runInjectionPipeline(const InjectionRequest& request,
                                                                                   InjectionRunBoxes boxes) {
    // The caller must set the service, because the environment on the next line is built from it.
    assert(boxes.service && "the injection service hands itself to every run");
    const auto environment = environmentFor(*boxes.service);
    InjectionRun run(request, std::move(boxes));
    // Entry comes first, so a refused request returns before any target check reads the target.
    if (auto refused = enterPipeline(environment, run)) {
        co_return std::move(*refused);
    }
    // A secure target skips revalidation and the snapshot and falls through to the HUD hold at the
    // end.
    if (!run.isSecureTarget) {
        if (auto declined = revalidateTarget(environment, run)) {
            co_return std::move(*declined);
        }
        // A snapshot that yields a blind browser decision hands the run to that paste, and its
        // result becomes the run's result.
        if (auto decision = takePressTimeSnapshot(environment, run)) {
            co_return co_await pasteBlindIntoBrowser(environment, run, std::move(*decision));
        }
    }
    // Activation, planning and the routes follow the checks above; until they run here the transcript waits in the
    // HUD, the clipboard untouched.
    co_return environment.hold(run.text, "Automatic delivery after the target checks is not available.",
                               ManualHoldReason::unknown);
}

// Calls the request's rendered-text callback first when one is set. It then copies the press-time
// warmth class and the warm-stimulus readings (outcome, elapsed time, completed, successful,
// API-disabled and failed reads) into the paste context, together with the browser rescue detail
// and the planner diagnostics sink.
concurrency::Task<TextInjectionResult>
TextInjectionPipeline::pasteBlindIntoBrowser(const PipelineEnvironment& environment, const InjectionRun& run,
                                             BrowserBlindPasteDecision decision) {
    const auto& request = run.request;
    if (request.onRenderedText) {
        request.onRenderedText(run.text);
    }
    BlindBrowserPasteContext pasteContext;
    pasteContext.rescueDetail = run.browserRescueDetail;
    pasteContext.diagnosticsSink = request.onPlannerMetadata;
    pasteContext.warmthAtPress = run.warmRoleClass;
    pasteContext.warmStimulusOutcome = run.warmStimulus.outcome;
    pasteContext.warmStimulusElapsedMs = run.warmStimulus.elapsedMs;
    pasteContext.warmStimulusReadsCompleted = run.warmStimulus.readsCompleted;
    pasteContext.warmStimulusReadsSucceeded = run.warmStimulus.successfulReads;
    pasteContext.warmStimulusApiDisabledReads = run.warmStimulus.apiDisabledReads;
    pasteContext.warmStimulusFailedReads = run.warmStimulus.failedReads;
    // The decision and the paste context are moved into the paste. The cancellation token and the
    // latency ledger come from the run.
    co_return co_await blindBrowserPaste(environment, run.text, std::move(decision), std::move(pasteContext),
                                         request.cancellationToken, run.boxes.ledger);
}

} // namespace orvane
