/*
 * Builds injection results. When the producer gives no delivery verification, it is derived from
 * the outcome, and the result records which of the two happened. The optional diagnostics are
 * moved out of the details one by one.
 */
#include "orvane/injection/targeting/TextInjectionResult.h"

namespace orvane {

// Members are initialised in declaration order. deliveryVerification and its flag both read
// details.deliveryVerification, which is never moved from.
TextInjectionResult::TextInjectionResult(TextInjectionMethod method, TextInjectionOutcome outcome,
                                         std::string statusDescription, std::string debugDescription, Details details)
    : method(method), outcome(outcome), statusDescription(std::move(statusDescription)),
      debugDescription(std::move(debugDescription)),
      deliveryVerification(details.deliveryVerification.value_or(verificationFromOutcome(outcome))),
      deliveryVerificationWasExplicit(details.deliveryVerification.has_value()),
      verificationTrace(std::move(details.verificationTrace)), electronDiag(std::move(details.electronDiag)),
      captureDiag(std::move(details.captureDiag)), copyOnlyManualRecovery(details.copyOnlyManualRecovery),
      anchorDriftAborted(details.anchorDriftAborted), electronLanding(std::move(details.electronLanding)),
      electronLandingRepasteArm(std::move(details.electronLandingRepasteArm)),
      unknownHostBlindRepasteArm(std::move(details.unknownHostBlindRepasteArm)) {}

// Only injected counts as verified, and dispatchedUnverified keeps its own level. The three other
// listed outcomes, and any value outside the enum, fall through to notVerified.
TextDeliveryVerification TextInjectionResult::verificationFromOutcome(TextInjectionOutcome outcome) {
    switch (outcome) {
    case TextInjectionOutcome::injected:
        return TextDeliveryVerification::verified;
    case TextInjectionOutcome::dispatchedUnverified:
        return TextDeliveryVerification::dispatchedUnverified;
    case TextInjectionOutcome::blockedSecureField:
    case TextInjectionOutcome::clipboardReady:
    case TextInjectionOutcome::skippedEmptyTranscript:
        // Breaks rather than returns, so that unlisted values also reach the shared fallback
        // below.
        break;
    }
    return TextDeliveryVerification::notVerified;
}

} // namespace orvane
