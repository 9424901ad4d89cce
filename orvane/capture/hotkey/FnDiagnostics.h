#pragma once

#include "orvane/capture/hotkey/HotkeyDiagnosticCodingError.h"
#include "orvane/diagnostics/journal/HotkeyMonitorDiagnosticEvent.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <optional>

namespace orvane {
namespace platform {
class KeyboardEvents;
struct KeyEvent;
} // namespace platform

// The user's system setting for what the Fn key does, when known.
struct FnDiagnosticContext {
    std::optional<std::int64_t> appleFnUsageType;

    friend bool operator==(const FnDiagnosticContext&, const FnDiagnosticContext&) = default;
};

inline constexpr std::int64_t kFnSampleDelayCeilingMS = 120'000;

// Takes the Fn key's state from every road at once: the flags and key code of the event's low-level form, and the
// session's and the hardware's flag and key state now. `nowUptime` is the sampling moment in seconds since start-up.
FnDiagnosticObservation sampleFnDiagnosticObservation(const platform::KeyEvent& event,
                                                      const platform::KeyboardEvents& keyboard, double nowUptime);

// Milliseconds from the event to the sampling: cut toward zero, 0 when negative, the ceiling when larger or not finite.
std::int64_t fnSampleDelayMilliseconds(double delaySeconds);

nlohmann::json fnDiagnosticObservationJson(const FnDiagnosticObservation& observation);
[[nodiscard]] std::expected<FnDiagnosticObservation, HotkeyDiagnosticCodingError>
decodeFnDiagnosticObservation(const nlohmann::json& json);

nlohmann::json fnDiagnosticContextJson(const FnDiagnosticContext& context);
[[nodiscard]] std::expected<FnDiagnosticContext, HotkeyDiagnosticCodingError>
decodeFnDiagnosticContext(const nlohmann::json& json);

} // namespace orvane
