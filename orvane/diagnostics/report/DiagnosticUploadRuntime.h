#pragma once

#include <functional>
#include <memory>

namespace orvane {
namespace concurrency {
class MainExecutor;
class SerialQueue;
class ServiceScope;
} // namespace concurrency
namespace platform {
class Crypto;
struct HttpRequest;
} // namespace platform

// What the diagnostic uploaders run on, made once by the runtime: the main thread they live on, the scope their tasks
// belong to (the graph's: its stop cancels and awaits an upload under way), a queue that builds upload bodies off the
// main thread, the random source of their identifiers, and the acceptance build's check of each request.
struct DiagnosticUploadRuntime {
    static constexpr const char* kBackgroundQueueLabel = "com.varnel.dictation.diagnostic-upload";

    concurrency::MainExecutor& main;
    concurrency::ServiceScope& scope;
    std::shared_ptr<concurrency::SerialQueue> background;
    platform::Crypto& crypto;
    // Whether the build lets a request leave the machine; a refused request is never sent. Empty: every request may.
    std::function<bool(const platform::HttpRequest&)> acceptancePolicyAllows;
};

} // namespace orvane
