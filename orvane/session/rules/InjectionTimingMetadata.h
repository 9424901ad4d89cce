#pragma once

#include "orvane/diagnostics/trace/DiagnosticFields.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/TextInjectionResult.h"
#include "orvane/records/DictationTelemetry.h"
#include "orvane/session/rules/DeliveryTelemetryTimings.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// Everything the "injection_timing" trace event of one delivery is made of, read when the injection has returned.
struct InjectionTimingFacts {
    const TextInjectionResult& result;
    // The delivery's target (none: manual delivery).
    const std::optional<FocusedElementCapture>& target;
    std::string_view transcript;
    DeliveryTelemetryTimings timings;
    bool anchorIsPress = false;
    // The target application's short version, "n/a" without one.
    std::string_view versionToken;
    std::string_view clientBuild;
    const DictationClientAttribution& attribution;
    const std::optional<std::string>& anchorDecision;
    // The stop telemetry of the delivered session; none when the last stop was another session's.
    const std::map<std::string, std::string>* sessionStopTelemetry = nullptr;
    // The paste verification fields under their journal names.
    DiagnosticFields supportPasteFields;
};

// The verification word: "verified", "dispatched_unverified", "not_verified".
std::string_view deliveryVerificationWord(TextDeliveryVerification verification);
// "press" for the press anchor, else "fresh".
std::string_view deliveryAnchorWord(bool anchorIsPress);

// The metadata of "injection_timing": seventeen base entries, the build attribution, the target version, the anchor
// decision, then the result's and the session's maps merged over them in a fixed order (a later map's key wins).
DiagnosticFields injectionTimingMetadata(const InjectionTimingFacts& facts);

} // namespace orvane
