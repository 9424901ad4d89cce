/*
 * Turns crash payloads delivered by the platform into diagnostic envelopes tagged with this
 * bundle's identifier, short version and build. Each envelope goes to a callback together with a
 * fresh diagnostic identifier. subscribe must succeed before anything arrives; each payload then
 * goes through receive, which drops payloads the envelope builder rejects.
 */
#include "orvane/shell/runtime/ClientCrashDiagnosticReporter.h"

#include "orvane/shell/runtime/CrashDiagnosticEnvelope.h"
#include "platform/CrashPayloads.h"
#include "platform/Crypto.h"
#include "platform/Process.h"

namespace orvane {
namespace {

constexpr const char* kUnknownBundleValue = "unknown";

} // namespace

// Missing bundle values become "unknown", so every envelope carries all three fields.
ClientCrashDiagnosticReporter::ClientCrashDiagnosticReporter(const platform::Process& bundle,
                                                             std::shared_ptr<platform::HttpSession> session,
                                                             EndpointProvider endpointProvider,
                                                             platform::Logger appLogger)
    : endpointProvider_(std::move(endpointProvider)), session_(std::move(session)),
      bundleID_(bundle.bundleIdentifier().value_or(kUnknownBundleValue)),
      appVersion_(bundle.infoString("CFBundleShortVersionString").value_or(kUnknownBundleValue)),
      clientBuild_(bundle.infoString("CFBundleVersion").value_or(kUnknownBundleValue)), logger_(std::move(appLogger)) {}

bool ClientCrashDiagnosticReporter::subscribe(platform::CrashPayloads& payloads, platform::Crypto& crypto,
                                              EnvelopeHandler onEnvelope) {
    // The callback captures `this` and `crypto` by reference, so both must outlive the
    // subscription kept in subscription_.
    auto subscription =
        payloads.subscribe([this, &crypto, onEnvelope = std::move(onEnvelope)](std::vector<std::uint8_t> payload) {
            receive(payload, crypto, onEnvelope);
        });
    // On failure nothing is stored, subscribed_ stays as it was, and only the reason is logged.
    if (!subscription) {
        logger_.notice("client_crash_reporting unavailable",
                       {{"reason", subscription.error().message(), platform::Privacy::publicValue}});
        return false;
    }
    subscription_ = std::move(*subscription);
    subscribed_ = true;
    logger_.info("client_crash_reporting subscribed", {{"source", "metric_kit", platform::Privacy::publicValue}});
    return true;
}

void ClientCrashDiagnosticReporter::receive(const std::vector<std::uint8_t>& payload, platform::Crypto& crypto,
                                            const EnvelopeHandler& onEnvelope) const {
    // A new identifier for every payload; its upper-case string goes to the handler with the
    // envelope.
    const platform::Uuid diagnosticID = crypto.randomUuid();
    auto envelope = makeCrashDiagnosticEnvelope(payload, diagnosticID, bundleID_, appVersion_, clientBuild_);
    if (!envelope) {
        // The reason is logged as public and the payload size as private.
        logger_.notice("client_crash_diagnostic dropped",
                       {{"reason", "invalid_or_oversize", platform::Privacy::publicValue},
                        {"bytes", static_cast<std::int64_t>(payload.size()), platform::Privacy::privateValue}});
        return;
    }
    // Without a handler, a valid envelope is built and then discarded.
    if (onEnvelope)
        onEnvelope(std::move(*envelope), diagnosticID.upperString());
}

} // namespace orvane
