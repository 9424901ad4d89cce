#pragma once

#include "concurrency/Subscription.h"
#include "concurrency/Task.h"
#include "platform/Log.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane {
namespace platform {
class Crypto;
class CrashPayloads;
class HttpSession;
class Process;
} // namespace platform

// Forwards the platform's crash and hang diagnostics of earlier runs. Exists only when crash reporting is switched on
// (isClientCrashReportingEnabled); once subscribed, each payload becomes an upload envelope with a fresh identifier,
// and a payload that cannot be wrapped is dropped with a log line. Main thread.
class ClientCrashDiagnosticReporter {
public:
    struct Endpoint {
        std::string baseURL;
        std::string bearerToken;
    };
    // Resolves the backend and its credential at upload time; none means no backend.
    using EndpointProvider = std::function<concurrency::Task<std::optional<Endpoint>>()>;
    // Receives each envelope's bytes and its diagnostic identifier (for the upload to the backend's crash-diagnostics
    // path).
    using EnvelopeHandler = std::function<void(std::string envelope, std::string diagnosticID)>;

    // Reads the bundle identifier and the "CFBundleShortVersionString" and "CFBundleVersion" Info values; each missing
    // or non-text value is "unknown".
    ClientCrashDiagnosticReporter(const platform::Process& bundle, std::shared_ptr<platform::HttpSession> session,
                                  EndpointProvider endpointProvider, platform::Logger appLogger);
    // The subscription's handler points back at the reporter, which therefore stays where it was made.
    ClientCrashDiagnosticReporter(const ClientCrashDiagnosticReporter&) = delete;
    ClientCrashDiagnosticReporter& operator=(const ClientCrashDiagnosticReporter&) = delete;

    // Listens to the platform's payloads; false when the platform has none to offer (logged, nothing else changes).
    bool subscribe(platform::CrashPayloads& payloads, platform::Crypto& crypto, EnvelopeHandler onEnvelope);

    const std::string& bundleID() const { return bundleID_; }
    const std::string& appVersion() const { return appVersion_; }
    const std::string& clientBuild() const { return clientBuild_; }
    bool subscribed() const { return subscribed_; }
    const EndpointProvider& endpointProvider() const { return endpointProvider_; }
    const std::shared_ptr<platform::HttpSession>& session() const { return session_; }

private:
    void receive(const std::vector<std::uint8_t>& payload, platform::Crypto& crypto,
                 const EnvelopeHandler& onEnvelope) const;

    EndpointProvider endpointProvider_;
    std::shared_ptr<platform::HttpSession> session_;
    std::string bundleID_;
    std::string appVersion_;
    std::string clientBuild_;
    platform::Logger logger_;
    bool subscribed_ = false;
    concurrency::Subscription subscription_;
};

} // namespace orvane
