#pragma once

#include "concurrency/Task.h"
#include "orvane/shell/runtime/ClientCrashDiagnosticReporter.h"
#include "platform/Log.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane {
namespace platform {
class HttpSession;
struct HttpRequest;
} // namespace platform

// One crash diagnostic's way to the backend: POST of its envelope to "/v1/diagnostics/crash" on the endpoint the
// provider names, with its bearer. Best effort and stored nowhere: at most three sends, 1 s and then 2 s apart, for a
// transport failure or a status that is neither 2xx nor 4xx; a 4xx is final. Every logged value is private.
class CrashDiagnosticUploader {
public:
    static constexpr const char* kPath = "/v1/diagnostics/crash";
    static constexpr int kMaximumAttempts = 3;
    static constexpr auto kRequestTimeout = std::chrono::seconds(10);

    struct Dependencies {
        std::shared_ptr<platform::HttpSession> session;
        ClientCrashDiagnosticReporter::EndpointProvider endpointProvider;
        // Asked right before the first send; a refused request is dropped.
        std::function<bool(const platform::HttpRequest&)> acceptancePolicyAllows;
        platform::Logger logger; // category "app"
    };

    explicit CrashDiagnosticUploader(Dependencies dependencies) : deps_(std::move(dependencies)) {}

    // Runs on the caller's executor; the waits between sends are on its clock. Ends early, without a further send,
    // when its task is cancelled (the application quits). Never throws.
    concurrency::Task<void> upload(std::string envelope, std::string diagnosticID) const;

    // The endpoint's scheme, host and port with the crash path, without query or fragment; none when the base is not
    // an absolute URL.
    static std::optional<std::string> crashURL(const std::string& baseURL);

private:
    enum class SendOutcome { delivered, final, retry };
    concurrency::Task<SendOutcome> send(const platform::HttpRequest& request, const std::string& diagnosticID,
                                        int attempt) const;

    Dependencies deps_;
};

} // namespace orvane
