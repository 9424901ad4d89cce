#include "concurrency/Clocks.h"
#include "concurrency/Runtime.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/targeting/FinalFocusAnchorResolver.h"
#include "orvane/session/handlers/DeliveryHandler.h"
#include "orvane/session/rules/FinalFocusAcceptance.h"

#include <chrono>

namespace orvane {
namespace {

double finalFocusUptimeSeconds(const concurrency::Clocks& clocks) {
    return std::chrono::duration<double>(clocks.uptime().time_since_epoch()).count();
}

} // namespace

void DeliveryHandler::acceptFinalFocus(platform::Uuid sessionID) {
    assertOnMain();
    const FinalFocusAnchorResolver resolver(sessionAnchorProviders());
    const auto resolution = resolver.resolve();
    const auto acceptance = FinalFocusAcceptance::make(resolution, delivery_.startedWithOwnAppFocus,
                                                       finalFocusUptimeSeconds(runtime_.clocks()));

    delivery_.capturedFocusTarget = acceptance.state.target;
    delivery_.startedWithOwnAppFocus = acceptance.state.startedWithOwnAppFocus;
    delivery_.sessionAnchor = acceptance.state.anchor;
    delivery_.sessionAnchorDecision = acceptance.state.decision;
    published_.capturedFocusTargetDescription = acceptance.targetDescription;
    // The press-time probe read a field that may no longer be the target.
    if (delivery_.selectionProbeTask) {
        delivery_.selectionProbeTask->cancel();
        delivery_.selectionProbeTask.reset();
    }
    delivery_.recentInjectionShape = RecentInjectionShape::none;
    if (acceptance.accepted() && textInjectionService_) {
        delivery_.recentInjectionShape = textInjectionService_->recentInjectionShapeForTarget(
            delivery_.capturedFocusTarget, runtime_.clocks().wallNow());
    }
    // The accepted field gets its own warm-up read; a manual decision has no target to warm.
    delivery_.warmStimulusToken.reset();
    if (acceptance.accepted() && dependencies_.warmStimulus && delivery_.capturedFocusTarget) {
        const auto& target = *delivery_.capturedFocusTarget;
        delivery_.warmStimulusToken =
            dependencies_.warmStimulus(target.processIdentifier, target.bundleIdentifier, target.isSecureTextField());
    }
    recordTrace(acceptance.traceEvent, sessionID, std::nullopt, "", acceptance.traceMetadata);
}

} // namespace orvane
