#pragma once

#include "platform/Uuid.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvane {
namespace platform {
class PreferencesSuite;
class Process;
} // namespace platform

inline constexpr std::size_t kCrashPayloadByteLimit = 921'600;
inline constexpr std::size_t kCrashEnvelopeByteLimit = 1'048'576;

// Whether crash diagnostics are forwarded at all, read once per launch: the Boolean "clientCrashReportingEnabled" of
// the channel defaults, else the Info value "OVClientCrashReportingDefaultEnabled", else off. A value of another type
// counts as absent.
bool isClientCrashReportingEnabled(const platform::PreferencesSuite& defaults, const platform::Process& process);

// Wraps one platform diagnostic payload (a JSON object) for upload: {"diagnostic_id", "bundle_id" (first 128
// characters), "app_version" and "client_build" (first 64 each), "metric_kit_payload" (the payload itself)}. None
// when the payload is over 921,600 bytes, is not a JSON object, or the envelope would exceed 1,048,576 bytes: the
// caller drops that payload. Pure; any thread.
std::optional<std::string> makeCrashDiagnosticEnvelope(std::span<const std::uint8_t> payloadJson,
                                                       const platform::Uuid& diagnosticID, std::string_view bundleID,
                                                       std::string_view appVersion, std::string_view clientBuild);

} // namespace orvane
