#pragma once

#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/TextInjectionResult.h"
#include "orvane/records/ClientInjectionTelemetryFields.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The telemetry the transcription client reports to the backend after a delivery: how the text went in, why, and
// whether the HUD had to ask the user for something.
struct ClientInjectionReportFacts {
    const TextInjectionResult& result;
    const std::optional<FocusedElementCapture>& target;
    bool anchorIsPress = false;
    std::string_view versionToken;
    // The insertion planner's metadata the injection reported, if any.
    const std::optional<std::map<std::string, std::string>>& plannerMetadata;
    // Escape stopped the delivery before anything went out and the text waits for «Вернуть».
    bool cancelledForUndo = false;
};

struct InjectionReasonAndHUD {
    DictationStageTelemetryFields::InjectionReason reason = DictationStageTelemetryFields::InjectionReason::none;
    bool hudShown = false;
    DictationStageTelemetryFields::HUDReason hudReason = DictationStageTelemetryFields::HUDReason::none;

    friend bool operator==(const InjectionReasonAndHUD&, const InjectionReasonAndHUD&) = default;
};

// Which road the text took, by the delivery method.
DictationStageTelemetryFields::InjectionPath injectionPathOf(TextInjectionMethod method);
// Why the delivery ended as it did, and the HUD it left: the undo banner after Escape, else the reason follows the
// verification (for an unverified result, the outcome) and the HUD follows the outcome. The HUD is shown exactly for
// the outcomes that end in the manual-paste HUD or the secure-field error.
InjectionReasonAndHUD injectionReasonAndHUD(const TextInjectionResult& result, bool cancelledForUndo);
// The record the client reports, with the stage telemetry of the final insertion.
ClientInjectionTelemetryFields clientInjectionTelemetryFields(const ClientInjectionReportFacts& facts,
                                                              std::int64_t injectTotalMs);

} // namespace orvane
