#include "concurrency/Clocks.h"
#include "concurrency/Runtime.h"
#include "orvane/injection/AnchorProviders.h"
#include "orvane/injection/FinalFocusAnchorResolver.h"
#include "orvane/injection/InjectionFlags.h"
#include "orvane/injection/TextInjectionService.h"
#include "orvane/session/coordinator/DictationSessionCoordinator.h"
#include "orvane/session/rules/FinalFocusAcceptance.h"
#include "orvane/session/rules/SecureDictationPreflight.h"

#include <chrono>

namespace orvane {
namespace {

double finalFocusUptimeSeconds(const concurrency::Clocks& clocks) {
    return std::chrono::duration<double>(clocks.uptime().time_since_epoch()).count();
}

} // namespace

void DictationSessionCoordinator::acceptFinalFocus(platform::Uuid sessionID) {
    assertOnMain();
    const std::weak_ptr<DictationSessionCoordinator> weak = weak_from_this();
    // The capture holds the coordinator weakly: one that is gone captures nothing ("capture_nil").
    auto capture = [weak]() -> std::optional<FocusedElementCapture> {
        const auto coordinator = weak.lock();
        if (!coordinator || !coordinator->textInjectionService_) {
            return std::nullopt;
        }
        return coordinator->textInjectionService_->captureFocusedTarget();
    };
    auto isOwnApplication = [mainBundle = std::optional<std::string>(logSubsystem_)](std::string_view bundle) {
        return SecureDictationPreflight::isOwnApplication(bundle, mainBundle);
    };
    // Read now, so a change of the switch applies to this very delivery.
    const bool allowsTerminalInput = flagOnUnlessStored(*defaults_, injection_flag_key::terminalElectronChatBlindPaste);
    const FinalFocusAnchorResolver resolver(makeAnchorProviders(
        workspace_, std::move(capture), std::move(isOwnApplication), allowsTerminalInput, runtime_.clocks()));
    const auto resolution = resolver.resolve();
    const auto acceptance = FinalFocusAcceptance::make(resolution, delivery_.startedWithOwnAppFocus,
                                                       finalFocusUptimeSeconds(runtime_.clocks()));

    delivery_.capturedFocusTarget = acceptance.state.target;
    delivery_.startedWithOwnAppFocus = acceptance.state.startedWithOwnAppFocus;
    delivery_.sessionAnchor = acceptance.state.anchor;
    delivery_.sessionAnchorDecision = acceptance.state.decision;
    published_.capturedFocusTargetDescription = acceptance.targetDescription;
    // The press-time probe read a field that may no longer be the target.
    if (selectionProbeTask_) {
        selectionProbeTask_->cancel();
        selectionProbeTask_.reset();
    }
    delivery_.recentInjectionShape = RecentInjectionShape::none;
    if (acceptance.accepted() && textInjectionService_) {
        delivery_.recentInjectionShape = textInjectionService_->recentInjectionShapeForTarget(
            delivery_.capturedFocusTarget, runtime_.clocks().wallNow());
    }
    // No accessibility warm keeper runs in this build, so no warm-up read is started for the target.
    delivery_.warmStimulusToken.reset();
    recordTrace(acceptance.traceEvent, sessionID, std::nullopt, "", acceptance.traceMetadata);
}

} // namespace orvane
