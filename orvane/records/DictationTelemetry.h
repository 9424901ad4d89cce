#pragma once

#include "orvane/records/RecordJson.h"
#include "platform/PropertyValue.h"
#include "platform/Uuid.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// Content-free telemetry of one dictation. Every dictionary that leaves the process passes fixed allow-lists:
// unknown keys are dropped, strings come from closed vocabularies or are short tokens, numbers lie in fixed ranges or
// are clamped into them. No text of the user, no path and no free-form string passes.

inline constexpr std::int64_t kTelemetrySchemaVersion = 2;
inline constexpr std::string_view kInjectionPolicyVersion = "2026-07-23.1";

enum class DictationTelemetryPhase { pipeline, network, insertionFinal };
std::string_view rawValue(DictationTelemetryPhase phase);
std::optional<DictationTelemetryPhase> dictationTelemetryPhaseFromRaw(std::string_view raw);

// How the final injection target was resolved. Owned here because the stage telemetry carries it; the injection
// area sets it.
enum class TextInjectionResolutionStage {
    none,
    directFocused,
    captureRescue,
    delayedReprobe,
    browserDirectReprobe,
    browserWindowRescue,
    browserWebAreaRescue,
    hostFocusRescue,
    guardedFinal,
    copyOnly,
    unknown
};
std::string_view rawValue(TextInjectionResolutionStage stage);
// Every case, in declaration order.
const std::array<TextInjectionResolutionStage, 11>& allTextInjectionResolutionStages();
std::optional<TextInjectionResolutionStage> textInjectionResolutionStageFromRaw(std::string_view raw);

// The endpoint selector's routing state when a request was dispatched.
struct RoutingTelemetrySnapshot {
    platform::Uuid selectorID;
    std::uint64_t networkGeneration = 0;
    std::uint64_t routingRevision = 0;
    std::string pathKind;
    std::optional<bool> pathSatisfied;
    std::string dispatchReason;
    std::optional<platform::Uuid> probeID;
    std::optional<std::string> probeOutcome;
    std::optional<std::string> probeReason;
    std::optional<std::int64_t> probeAgeMS;
    std::optional<std::int64_t> probeDurationMS;
    std::optional<std::int64_t> probeStatus;
    std::optional<bool> probeApplied;
    std::optional<bool> probeCurrentRevision;

    // The routing dictionary after the routing filter; an empty object when the filter rejects it.
    Json telemetryDictionary() const;
    // "hetzner-direct"/"hetzner_direct", "cloud-run"/"cloud_run", "singular_override", else "unknown".
    static std::string_view normalizedRouteLabel(std::string_view label);

    friend bool operator==(const RoutingTelemetrySnapshot&, const RoutingTelemetrySnapshot&) = default;
};

struct DictationStageTelemetryFields {
    enum class InjectionPath { none, accessibility, clipboard, manualPaste, guardedBlindPaste, keystroke };
    enum class InjectionReason {
        none,
        verified,
        dispatchedUnverified,
        noWritableTarget,
        secureInput,
        focusChanged,
        clipboardUnavailable,
        clipboardUnsafe,
        cancelled,
        emptyTranscript,
        dispatchFailed,
        verificationFailed,
        unknown
    };
    enum class HUDReason {
        none,
        manualPaste,
        dispatchUnverified,
        secureField,
        focusChanged,
        clipboardUnsafe,
        silenceSuppressed,
        cancelled,
        injectionFailed,
        unknown
    };

    std::optional<DictationTelemetryPhase> phase;
    std::optional<std::string> targetAppVersion;
    std::optional<std::string> endpointLabel;
    std::optional<std::int64_t> attemptCount;
    std::optional<std::int64_t> axPreDispatchTotalMs;
    std::optional<std::int64_t> axReadCount;
    std::optional<std::int64_t> axReadMaxMs;
    std::optional<InjectionPath> injectionPath;
    std::optional<TextInjectionResolutionStage> injectionResolutionStage;
    std::optional<InjectionReason> injectionReason;
    std::optional<std::int64_t> dispatchMs;
    std::optional<std::int64_t> postPasteTailMs;
    std::optional<bool> hudShown;
    std::optional<HUDReason> hudReason;
    std::optional<RoutingTelemetrySnapshot> routingSnapshot;

    // One entry per present field, already within the limits the stage filter enforces.
    Json telemetryDictionary() const;

    friend bool operator==(const DictationStageTelemetryFields&, const DictationStageTelemetryFields&) = default;
};

std::string_view rawValue(DictationStageTelemetryFields::InjectionPath path);
std::string_view rawValue(DictationStageTelemetryFields::InjectionReason reason);
std::string_view rawValue(DictationStageTelemetryFields::HUDReason reason);
std::optional<DictationStageTelemetryFields::InjectionPath> injectionPathFromRaw(std::string_view raw);
std::optional<DictationStageTelemetryFields::InjectionReason> injectionReasonFromRaw(std::string_view raw);
std::optional<DictationStageTelemetryFields::HUDReason> hudReasonFromRaw(std::string_view raw);

// Which build of the client sent the telemetry.
struct DictationClientAttribution {
    std::optional<std::string> appVersion;
    std::optional<std::string> buildNumber;
    std::optional<std::string> sourceRevision;
    std::optional<std::string> devBuildID;

    // From the bundle's Info values: version and build (tokens of at most 64 characters) and the source revision
    // (at most 80); anything missing or not a token stays empty.
    static DictationClientAttribution fromInfoDictionary(const platform::PropertyValue::Dictionary& info);
    // Schema and policy versions always, then the present fields.
    Json telemetryDictionary() const;

    friend bool operator==(const DictationClientAttribution&, const DictationClientAttribution&) = default;
};

// A non-empty string of at most `maximumCharacters` user-perceived characters that starts with a letter, mark or digit
// and holds only those and ".", "_", "+", "-"; none otherwise (also for any value that is not a string).
std::optional<std::string> telemetryToken(const Json& value, std::size_t maximumCharacters);
std::optional<std::string> telemetryTextToken(std::string_view value, std::size_t maximumCharacters);

// The stage filter over a whole telemetry payload: only the known keys with values that pass their rule.
Json sanitizeStageTelemetry(const Json& payload);
// The routing filter: the filtered routing dictionary, or none when the value cannot be a routing snapshot.
std::optional<Json> sanitizeRoutingSnapshot(const Json& value);

} // namespace orvane
