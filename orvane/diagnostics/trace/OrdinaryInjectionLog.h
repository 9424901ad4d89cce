#pragma once

#include "orvane/records/DictationTelemetry.h"
#include "platform/Log.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane {

// What one ordinary delivery reports to the log after it ended. The method and outcome are the case names of the
// injection vocabulary ("clipboardPaste", "dispatchedUnverified", ...), which lives above the diagnostics.
struct OrdinaryInjectionLogLine {
    platform::Uuid requestID;
    std::optional<std::string_view> targetBundleIdentifier;
    std::string_view injectionMethod;
    std::string_view injectionOutcome;
    TextInjectionResolutionStage resolutionStage = TextInjectionResolutionStage::none;
    std::int64_t textLength = 0;
    std::int64_t injectDispatchedMs = 0;
    std::int64_t injectTotalMs = 0;
    std::int64_t releaseToPasteMs = 0;
};

// Writes the "ordinary_injection" line at informational level, every value public: the request identifier in upper
// case, the target's bundle identifier through the redaction rule (an absent one is "redacted_unknown"), the method,
// the outcome, the resolution stage's raw value and the four numbers unchanged. `injection` is the "injection"
// category's logger.
void logOrdinaryInjection(const platform::Logger& injection, const OrdinaryInjectionLogLine& line);

} // namespace orvane
