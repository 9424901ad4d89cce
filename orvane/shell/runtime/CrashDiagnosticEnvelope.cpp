/*
 * Decides whether crash forwarding is on, and builds the upload envelope for one payload. The
 * switch reads the stored preference first and the Info default second. The envelope function
 * checks the raw size, parses without exceptions, and wraps the parsed object with trimmed
 * identity fields. It then checks the encoded size again.
 */
#include "orvane/shell/runtime/CrashDiagnosticEnvelope.h"

#include "orvane/foundation/JsonWriter.h"
#include "orvane/records/UnicodeText.h"
#include "platform/Preferences.h"
#include "platform/Process.h"

#include <nlohmann/json.hpp>

namespace orvane {
namespace {

constexpr const char* kCrashReportingKey = "clientCrashReportingEnabled";
constexpr const char* kCrashReportingInfoKey = "OVClientCrashReportingDefaultEnabled";

} // namespace

bool isClientCrashReportingEnabled(const platform::PreferencesSuite& defaults, const platform::Process& process) {
    // A stored Boolean wins over the Info default, even when it is false; only an absent
    // preference falls through to the Info value.
    if (auto stored = defaults.boolValue(kCrashReportingKey))
        return *stored;
    return process.infoBool(kCrashReportingInfoKey).value_or(false);
}

std::optional<std::string> makeCrashDiagnosticEnvelope(std::span<const std::uint8_t> payloadJson,
                                                       const platform::Uuid& diagnosticID, std::string_view bundleID,
                                                       std::string_view appVersion, std::string_view clientBuild) {
    // Checked before parsing, so an oversized payload is never parsed at all.
    if (payloadJson.size() > kCrashPayloadByteLimit)
        return std::nullopt;
    // With exceptions off, malformed input yields a discarded value, which is not an object; the
    // check below therefore rejects bad JSON as well as arrays and scalars.
    nlohmann::ordered_json payload = nlohmann::ordered_json::parse(payloadJson.begin(), payloadJson.end(), nullptr,
                                                                   /*allow_exceptions=*/false);
    if (!payload.is_object())
        return std::nullopt;

    // The ordered object keeps its keys in insertion order: diagnostic_id, bundle_id, app_version,
    // client_build, metric_kit_payload.
    nlohmann::ordered_json envelope = nlohmann::ordered_json::object();
    envelope["diagnostic_id"] = diagnosticID.upperString();
    envelope["bundle_id"] = unicode::graphemePrefix(bundleID, 128);
    envelope["app_version"] = unicode::graphemePrefix(appVersion, 64);
    envelope["client_build"] = unicode::graphemePrefix(clientBuild, 64);
    envelope["metric_kit_payload"] = std::move(payload);

    auto bytes = JsonWriter(JsonWriterOptions::defaultEncoder()).write(envelope);
    // A failed write and an oversized envelope both drop the payload; a payload under its own
    // limit can still fail here once the identity fields and encoding are added.
    if (!bytes || bytes->size() > kCrashEnvelopeByteLimit)
        return std::nullopt;
    return std::move(*bytes);
}

} // namespace orvane
