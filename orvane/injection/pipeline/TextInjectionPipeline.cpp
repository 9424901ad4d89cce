/*
 * Runs one delivery as a coroutine that passes a single InjectionRun through the stage functions
 * in order and stops at the first stage that returns a result. runInjectionPipeline covers entry,
 * re-validation, the press-time snapshot with its blind browser paste, the cold web-runtime wait,
 * the guards before activation and activation itself. planAndDeliver then runs the checks after
 * activation, reads the field, plans, and chooses the route, and it sends the native chat
 * application to its own accessibility insertion. The pipeline object holds only the delivery
 * context and references to process-wide services. A fresh environment is built from them for each
 * run, around the service the run's boxes carry.
 */
#include "orvane/injection/pipeline/TextInjectionPipeline.h"

#include "orvane/injection/pipeline/ElectronColdInjectWaitStage.h"
#include "orvane/injection/pipeline/InjectionRun.h"
#include "orvane/injection/pipeline/PipelineEntryStage.h"
#include "orvane/injection/pipeline/PipelineEnvironment.h"
#include "orvane/injection/pipeline/PlanningStage.h"
#include "orvane/injection/pipeline/PostActivationChecksStage.h"
#include "orvane/injection/pipeline/PreActivationGuardsStage.h"
#include "orvane/injection/pipeline/PressTimeSnapshotStage.h"
#include "orvane/injection/pipeline/RouteChoiceStage.h"
#include "orvane/injection/pipeline/TargetActivationStage.h"
#include "orvane/injection/pipeline/TargetRevalidationStage.h"
#include "orvane/injection/routes/BlindBrowserPasteRoute.h"
#include "orvane/injection/routes/ChatGPTClassicAXInsertion.h"
#include "orvane/injection/routes/TextDeliveryServices.h"
#include "orvane/injection/targeting/HostFamilies.h"
#include "orvane/injection/targeting/InjectionLatencyLedger.h"

#include <cassert>

namespace orvane {
namespace {

// The native ChatGPT Classic application takes its text through its own accessibility route, right after rendering.
bool isNativeChatApplication(const FocusedElementCapture& capture) {
    // A web-runtime build within the same host family does not qualify, so it takes the ordinary
    // completion and route-choice path.
    return isInHostFamily(HostFamily::chatGPTClassic, capture.bundleIdentifier) && !capture.isElectronBundle;
}

} // namespace

// The delivery context is built once here, while the three services are held by reference and must
// outlive the pipeline.
TextInjectionPipeline::TextInjectionPipeline(const InjectionPorts& ports, const ChannelDefaults& defaults,
                                             InjectionRescues& rescues, InjectTimeRescues& injectTimeRescues,
                                             TextDeliveryServices& delivery)
    : context_(DeliveryContext::from(ports, defaults)), rescues_(rescues), injectTimeRescues_(injectTimeRescues),
      delivery_(delivery) {}

// Built per run so every stage sees this pipeline's context and services together with the service
// that started the run.
PipelineEnvironment TextInjectionPipeline::environmentFor(TextInjectionService& service) const {
    return {{context_, delivery_, injectTimeRescues_, service}, rescues_};
}

// Forwards to the delivery services' repaste monitor, which the service arms after a
// clipboard-ready result.
void TextInjectionPipeline::armBlindPasteRepasteMonitor(std::string_view sourceLabel, std::string_view bundleIdentifier,
                                                        std::string_view probeLabel) {
    delivery_.repasteMonitor().arm(sourceLabel, bundleIdentifier, probeLabel);
}

concurrency::Task<TextInjectionResult> TextInjectionPipeline::runInjectionPipeline(const InjectionRequest& request,
                                                                                   InjectionRunBoxes boxes) {
    assert(boxes.service && "the injection service hands itself to every run");
    // Built before the run so the entry stage and every later stage share one environment for the
    // whole delivery.
    const auto environment = environmentFor(*boxes.service);
    InjectionRun run(request, std::move(boxes));
    // The entry stage may refuse outright, and its result is returned unchanged.
    if (auto refused = enterPipeline(environment, run)) {
        co_return std::move(*refused);
    }
    // A secure field is neither re-validated nor activated: it goes straight to the checks after activation and is
    // refused once planned.
    if (run.isSecureTarget) {
        co_return co_await planAndDeliver(environment, run, false);
    }
    if (auto declined = revalidateTarget(environment, run)) {
        co_return std::move(*declined);
    }
    // A press-time decision to paste blind into the browser skips the wait, the guards, activation
    // and planning.
    if (auto decision = takePressTimeSnapshot(environment, run)) {
        co_return co_await pasteBlindIntoBrowser(environment, run, std::move(*decision));
    }
    co_await waitForColdElectronTarget(environment, run);
    // The guard either ends the run with a result or says whether activation is needed. That flag
    // goes on to planAndDeliver, so the terminal guard after activation runs only after a real
    // activation.
    auto guarded = guardBeforeActivation(environment, run);
    if (guarded.ended) {
        co_return std::move(*guarded.ended);
    }
    if (guarded.activate) {
        co_await activateTarget(environment, run);
    }
    co_return co_await planAndDeliver(environment, run, guarded.activate);
}

concurrency::Task<TextInjectionResult> TextInjectionPipeline::planAndDeliver(const PipelineEnvironment& environment,
                                                                             InjectionRun& run, bool activated) {
    // Taken before the field is read and reused by both planning and route choice.
    const auto checks = checkAfterActivation(environment, run);
    auto field = readTargetField(environment, run);
    if (activated) {
        if (auto guarded = guardTerminalAfterActivation(environment, run, field.classification)) {
            co_return std::move(*guarded);
        }
    }
    auto planned = planDelivery(environment, run, checks, std::move(field));
    // The native chat application leaves right after planning and skips completePlan and the
    // empty-payload refusal, so the planReady mark is set here before the hand-off.
    if (isNativeChatApplication(run.capture)) {
        environment.mark(run.boxes.ledger, InjectionLatencyKey::planReady);
        co_return co_await insertViaChatGPTClassicAX(environment, planned.payload, run.capture, planned.payloadShape,
                                                     run.request.cancellationToken);
    }
    completePlan(environment, run, planned);
    // A plan that aborts without the clipboard is exempt from the empty-payload refusal and goes
    // straight to the route choice.
    if (planned.plan.operation != EditOperation::abortNoClipboard) {
        if (auto refused = refuseEmptyPayload(environment, run, planned)) {
            co_return std::move(*refused);
        }
    }
    co_return co_await chooseRoute(environment, run, checks, planned);
}

concurrency::Task<TextInjectionResult>
TextInjectionPipeline::pasteBlindIntoBrowser(const PipelineEnvironment& environment, const InjectionRun& run,
                                             BrowserBlindPasteDecision decision) {
    // This path bypasses planning and routes, so the rendered-text callback is invoked here when
    // one is set.
    const auto& request = run.request;
    if (request.onRenderedText) {
        request.onRenderedText(run.text);
    }
    // Copies the browser rescue detail, the planner diagnostics sink and the press-time warm-up
    // figures, which blindBrowserPaste receives with the decision and the ledger.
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
    co_return co_await blindBrowserPaste(environment, run.text, std::move(decision), std::move(pasteContext),
                                         request.cancellationToken, run.boxes.ledger);
}

} // namespace orvane
