#pragma once

#include "orvane/diagnostics/trace/DiagnosticFields.h"
#include "orvane/injection/targeting/InjectionRecords.h"
#include "orvane/records/DictationTelemetry.h"

#include <optional>
#include <string>

namespace orvane {

// Everything a producer may add beyond the four required values.
struct TextInjectionResultDetails {
    // Absent: derived from the outcome.
    std::optional<TextDeliveryVerification> deliveryVerification = std::nullopt;
    std::optional<DiagnosticFields> verificationTrace = std::nullopt;
    std::optional<DiagnosticFields> electronDiag = std::nullopt;
    std::optional<DiagnosticFields> captureDiag = std::nullopt;
    bool copyOnlyManualRecovery = false;
    bool anchorDriftAborted = false;
    std::optional<DiagnosticFields> electronLanding = std::nullopt;
    std::optional<ElectronLandingRepasteArm> electronLandingRepasteArm = std::nullopt;
    std::optional<UnknownHostBlindPasteRepasteArm> unknownHostBlindRepasteArm = std::nullopt;
};

// The result of one call of the injection service: the route, what happened, and the diagnostics of the delivery.
struct TextInjectionResult {
    using Details = TextInjectionResultDetails;

    // Resolution stage `unknown` and no latency ledger: the service sets both afterwards.
    TextInjectionResult(TextInjectionMethod method, TextInjectionOutcome outcome, std::string statusDescription,
                        std::string debugDescription, Details details = {});

    TextInjectionMethod method;
    TextInjectionOutcome outcome;
    std::string statusDescription; // short human status
    std::string debugDescription;  // detailed diagnostic text
    TextDeliveryVerification deliveryVerification;
    // True when the producer gave the verification, false when it was derived from the outcome.
    bool deliveryVerificationWasExplicit;
    TextInjectionResolutionStage resolutionStage = TextInjectionResolutionStage::unknown;
    std::optional<DiagnosticFields> verificationTrace;
    std::optional<DiagnosticFields> electronDiag;
    std::optional<DiagnosticFields> captureDiag;
    bool copyOnlyManualRecovery;
    bool anchorDriftAborted;
    std::optional<DiagnosticFields> electronLanding;
    std::optional<ElectronLandingRepasteArm> electronLandingRepasteArm;
    std::optional<UnknownHostBlindPasteRepasteArm> unknownHostBlindRepasteArm;
    std::optional<DiagnosticFields> latencyLedger;

    // What an outcome proves about the landing when the producer says nothing.
    static TextDeliveryVerification verificationFromOutcome(TextInjectionOutcome outcome);

    friend bool operator==(const TextInjectionResult&, const TextInjectionResult&) = default;
};

} // namespace orvane
