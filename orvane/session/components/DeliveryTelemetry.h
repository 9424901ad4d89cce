#pragma once

#include "orvane/diagnostics/trace/DiagnosticFields.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/HostAppVersionLookup.h"
#include "orvane/injection/targeting/TextInjectionResult.h"
#include "orvane/records/ClientInjectionTelemetryFields.h"
#include "orvane/records/DictationTelemetry.h"
#include "orvane/session/rules/DeliveryTelemetryTimings.h"
#include "platform/Log.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {
namespace concurrency {
class Runtime;
}
namespace platform {
class Process;
class Workspace;
} // namespace platform

class TranscriptionManager;

// What every delivery reports of itself, from the hotkey release to the end of the injection: the "injection_timing"
// trace event, the "ordinary_injection" line of the diagnostics log, and the client injection telemetry the
// transcription client sends to the backend. Diagnostic only: it changes nothing the user sees. The blind paste's
// telemetry correction after a re-paste goes out the same way.
//
// Main-thread confined. Keeps the host-version lookup (one read per launched application) and the build attribution
// (read once). The coordinator owns it.
class DeliveryTelemetry {
public:
    // Records a trace event of the delivered session with empty details and this metadata.
    using Trace = std::function<void(std::string_view event, const platform::Uuid& sessionID, DiagnosticFields)>;

    struct Dependencies {
        concurrency::Runtime& runtime;
        const platform::Workspace& workspace;
        const platform::Process& process;
        // The "injection" category's logger.
        platform::Logger injectionLogger;
        // None: nothing is reported to the backend.
        std::shared_ptr<TranscriptionManager> transcriptionManager;
        Trace trace;
        // The bundle's build number every "injection_timing" reports ("n/a" without one).
        std::string clientBuild;
    };

    // One delivery as the injection left it.
    struct Delivery {
        platform::Uuid sessionID;
        const TextInjectionResult& result;
        const std::optional<FocusedElementCapture>& target;
        std::string_view transcript;
        std::int64_t injectStartUptimeMillis = 0;
        // When the Command-V went out, as the injection's callback stamped it.
        std::optional<std::int64_t> pasteDispatchedUptimeMillis;
        // 0 or less: unknown.
        std::int64_t releaseUptimeMillis = 0;
        bool anchorIsPress = false;
        const std::optional<std::string>& anchorDecision;
        // The stop telemetry of this session; none when the last stop was another session's.
        const std::map<std::string, std::string>* sessionStopTelemetry = nullptr;
    };

    // What step one measured, for step two.
    struct Measured {
        DeliveryTelemetryTimings timings;
        // The target application's short version ("nil" without one).
        std::string versionToken;
    };

    explicit DeliveryTelemetry(Dependencies dependencies);

    // Step one, right after the injection returned at `nowUptimeMillis`: the timings, the log line and the trace.
    Measured record(const Delivery& delivery, std::int64_t nowUptimeMillis);
    // Step two, after the follow-ups were armed: the client report, only with a known release time (at least 1 ms
    // from release to the end). `plannerMetadata`: what the planner reported; `cancelledForUndo`: Escape stopped the
    // delivery before anything went out.
    void report(const Delivery& delivery, const Measured& measured,
                const std::optional<std::map<std::string, std::string>>& plannerMetadata, bool cancelledForUndo);
    // The user pasted again after a blind paste into an unknown host: the backend hears "repaste_within_10s".
    void reportBlindRepaste(const platform::Uuid& sessionID, std::int64_t clientTotalMilliseconds);

    const std::string& clientBuild() const { return dependencies_.clientBuild; }
    const DictationClientAttribution& attribution() const { return attribution_; }

private:
    std::string versionTokenOf(const std::optional<FocusedElementCapture>& target);
    void sendToClient(const platform::Uuid& requestID, std::int64_t clientTotalMilliseconds,
                      std::map<std::string, std::int64_t> timings, ClientInjectionTelemetryFields fields);
    // The diagnostics log's line of one delivery, and the paste verification fields under their journal names.
    void logOrdinaryInjectionLine(const Delivery& delivery, const DeliveryTelemetryTimings& timings);
    static DiagnosticFields supportPasteFieldsOf(const std::optional<DiagnosticFields>& verificationTrace);

    Dependencies dependencies_;
    HostAppVersionLookup versions_;
    DictationClientAttribution attribution_;
};

} // namespace orvane
