// Whether the text follows the user into the application that is frontmost when the recording ends. Off unless one of
// two switches is on (one for holding, one for a locked tap). The evaluation at release uses only what the activation
// tracker saw and the running applications; the resolution right after the stop request takes one accessibility
// capture of the new field. Delivery settles its target again from the field focused then.

#include "orvane/session/handlers/DeliveryHandler.h"

#include "concurrency/Runtime.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/routes/SelfActivationLog.h"
#include "orvane/injection/targeting/FrontmostActivationTracker.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/session/rules/ReleaseAnchorTrace.h"
#include "orvane/session/rules/SecureDictationPreflight.h"

namespace orvane {
namespace {

using ReleasePrefilterKind = ReleaseAnchorPolicy::PrefilterDecision::Kind;
using ReleaseResolutionKind = ReleaseAnchorResolver::Resolution::Kind;

} // namespace

void DeliveryHandler::evaluateReleaseAnchor(ReleaseAnchorPolicy::FinalizeSource stopReason, double holdSeconds) {
    assertOnMain();
    delivery_.pendingFreshAnchorIntent.reset();
    // Read at every release, so a switch turned on during the hold applies (the tracker tells whether it was on at the
    // press: only then did it start observing).
    const bool holdFlag = ReleaseAnchorPolicy::holdMoveFreshAnchorEnabled(*defaults_);
    const bool lockFlag = ReleaseAnchorPolicy::lockMoveFreshAnchorEnabled(*defaults_);
    if (!dependencies_.holdActivationTracker ||
        !ReleaseAnchorPolicy::evaluatesFinalize(stopReason, holdFlag, lockFlag,
                                                dependencies_.holdActivationTracker->isObserving())) {
        return;
    }
    const FrontmostActivationTracker& tracker = *dependencies_.holdActivationTracker;
    const auto input = ReleaseAnchorPolicy::gatherInput({.defaults = *defaults_,
                                                         .finalizeSource = stopReason,
                                                         .holdDurationSeconds = holdSeconds,
                                                         .pressTarget = delivery_.capturedFocusTarget,
                                                         .workspace = dependencies_.workspace,
                                                         .tracker = tracker,
                                                         .selfActivations = *dependencies_.selfActivationLog,
                                                         .nowUptimeSeconds = context_.systemUptimeSeconds()});
    const auto decision = ReleaseAnchorPolicy::prefilter(input);
    if (decision.kind == ReleasePrefilterKind::freshCandidate) {
        // Traced once resolved: the intent lives only until the stop request right after this.
        delivery_.pendingFreshAnchorIntent = ReleaseAnchorPolicy::Intent{
            .sessionID = dictation_.id,
            .frontmostPid = input.frontmostPid.value_or(0),
            .frontmostBundleID = input.frontmostBundleID,
            .dwellMs = decision.dwellMs.value_or(-1),
            .frontmostChangesDuringHold = tracker.activationCount(),
            .finalizeSource = stopReason,
            .pressBundleID = input.pressTargetBundleID,
        };
        return;
    }
    delivery_.sessionAnchorDecision = std::string(release_anchor_trace::kKeepPressPrefix) + decision.reason;
    recordTrace(release_anchor_trace::kEvent, dictation_.id, std::nullopt, "",
                release_anchor_trace::evaluationKeepFields(decision, input, tracker.activationCount()));
}

void DeliveryHandler::resolveReleaseAnchor(platform::Uuid sessionID) {
    assertOnMain();
    const auto intent = std::exchange(delivery_.pendingFreshAnchorIntent, std::nullopt);
    if (!intent || intent->sessionID != sessionID) {
        return; // another session's intent is dropped unseen
    }
    const ReleaseAnchorResolver resolver(sessionAnchorProviders());
    applyReleaseAnchorResolution(resolver.resolve(*intent), *intent);
}

void DeliveryHandler::applyReleaseAnchorResolution(const ReleaseAnchorResolver::Resolution& resolution,
                                                   const ReleaseAnchorPolicy::Intent& intent) {
    assertOnMain();
    switch (resolution.kind) {
    case ReleaseResolutionKind::keepPress:
        delivery_.sessionAnchorDecision = release_anchor_trace::decisionToken(resolution);
        break;
    case ReleaseResolutionKind::freshBlockedSecure:
        refuseFreshTarget(release_anchor_trace::kFreshSecureDecision, release_anchor_trace::kFreshSecureDescription);
        break;
    case ReleaseResolutionKind::freshTerminalHUD:
        refuseFreshTarget(release_anchor_trace::kFreshTerminalDecision,
                          release_anchor_trace::kFreshTerminalDescription);
        break;
    case ReleaseResolutionKind::freshAccepted: {
        const FocusedElementCapture& capture = *resolution.capture;
        const std::int64_t stimulus = anchorMillisecondsRounded(resolution.captureStartUptimeSeconds);
        delivery_.capturedFocusTarget = capture;
        published_.capturedFocusTargetDescription = capture.logSummary();
        delivery_.recentInjectionShape = RecentInjectionShape::none;
        if (delivery_.selectionProbeTask) {
            delivery_.selectionProbeTask->cancel();
            delivery_.selectionProbeTask.reset();
        }
        delivery_.warmStimulusToken.reset();
        if (dependencies_.warmStimulus) {
            delivery_.warmStimulusToken = dependencies_.warmStimulus(
                capture.processIdentifier, capture.bundleIdentifier, capture.isSecureTextField());
        }
        delivery_.sessionAnchor = InjectionAnchor::fresh(stimulus);
        delivery_.sessionAnchorDecision = std::string(release_anchor_trace::kFreshAcceptedDecision);
        logger_.notice("release_anchor swap", {{"from", intent.pressBundleID},
                                               {"to", capture.bundleIdentifier},
                                               {"dwell_ms", resolution.dwellMs},
                                               {"capture_ms", resolution.captureElapsedMs}});
        break;
    }
    }
    recordTrace(release_anchor_trace::kEvent, dictation_.id, std::nullopt, "",
                release_anchor_trace::resolutionFields(resolution, intent));
}

void DeliveryHandler::refuseFreshTarget(std::string_view decision, std::string_view description) {
    // The fresh field must not get the text, and the press target is not what the user is looking at any more: the
    // transcript stays for manual paste.
    delivery_.sessionAnchor = InjectionAnchor::press();
    delivery_.sessionAnchorDecision = std::string(decision);
    delivery_.capturedFocusTarget.reset();
    published_.capturedFocusTargetDescription = std::string(description);
    delivery_.recentInjectionShape = RecentInjectionShape::none;
    if (delivery_.selectionProbeTask) {
        delivery_.selectionProbeTask->cancel();
        delivery_.selectionProbeTask.reset();
    }
}

AnchorProviders DeliveryHandler::sessionAnchorProviders() {
    const std::weak_ptr<DeliveryHandler> weak = weakThis();
    // The capture holds the coordinator weakly: one that is gone captures nothing ("capture_nil").
    auto capture = [weak]() -> std::optional<FocusedElementCapture> {
        const auto coordinator = weak.lock();
        if (!coordinator || !coordinator->textInjectionService_) {
            return std::nullopt;
        }
        return coordinator->textInjectionService_->captureFocusedTarget();
    };
    auto isOwnApplication = [mainBundle =
                                 std::optional<std::string>(context_.logSubsystem())](std::string_view bundle) {
        return SecureDictationPreflight::isOwnApplication(bundle, mainBundle);
    };
    // Read now, so a change of the switch applies to this very decision.
    const bool allowsTerminalInput = flagOnUnlessStored(*defaults_, injection_flag_key::terminalElectronChatBlindPaste);
    return makeAnchorProviders(dependencies_.workspace, std::move(capture), std::move(isOwnApplication),
                               allowsTerminalInput, runtime_.clocks());
}

} // namespace orvane
