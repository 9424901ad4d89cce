#pragma once

#include "concurrency/Clocks.h"
#include "orvane/foundation/AcceptanceRedirectDelegate.h"
#include "orvane/transcription/ClientHTTPAttemptDiagnostic.h"
#include "orvane/transcription/HTTPAttemptMetrics.h"
#include "platform/network/HttpSession.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace orvane {

// The measuring delegate of one HTTP attempt, never reused: it keeps the task metrics the transport delivers, samples
// the request body's upload progress and decides every redirect of the attempt. Once the attempt is over, the first
// metricsMetadata call freezes a snapshot (timing and allow-listed http_* metadata) that later calls return unchanged.
//
// The transport calls the delegate on the task's executor while the attempt's code reads from its own task, so the
// mutable state sits behind one lock that is never held while anything is called back.
class HTTPMetricsCollector : public std::enable_shared_from_this<HTTPMetricsCollector> {
public:
    // `dispatchUptimeNs` is read by the caller just before the request starts. Without `allowBodyRedirects` no
    // redirect is followed; with it, the backend's redirect rule decides each one (within the request's own origin
    // only, and none at all in the acceptance build).
    static std::shared_ptr<HTTPMetricsCollector> make(const concurrency::Clocks& clocks, std::uint64_t dispatchUptimeNs,
                                                      bool allowBodyRedirects, AcceptanceRedirectDelegate redirects);
    // The uptime in nanoseconds, the clock of every reading of an attempt.
    static std::uint64_t uptimeNanoseconds(const concurrency::Clocks& clocks);

    // A task delegate that feeds this collector; it keeps the collector alive as long as the task holds it. The
    // request must use HttpRedirectPolicy::ask for its redirects to be decided here.
    platform::HttpTaskDelegate taskDelegate();

    // ---- Delegate callbacks.
    // Replaces any metrics delivered before, also after the snapshot was taken.
    void recordMetrics(const platform::HttpTaskMetrics& metrics);
    void recordUploadProgress(std::int64_t totalBytesSent, std::int64_t totalBytesExpected);
    // Answers exactly once, before returning: the proposed request, or none to make the 3xx the attempt's answer.
    void decideRedirect(const platform::HttpRedirect& redirect, platform::HttpRedirectDecision decision) const;

    // ---- Results.
    std::optional<HTTPTimingBreakdown> timingBreakdown() const;
    std::optional<int> transactionCount() const;
    // The attempt's terminal snapshot; the first call fixes it, and the arguments of later calls are ignored.
    HTTPAttemptMetricsSnapshot metricsMetadata(ClientHTTPAttemptDiagnostic::Outcome outcome,
                                               const std::exception_ptr& error);

    HTTPMetricsCollector(const concurrency::Clocks& clocks, std::uint64_t dispatchUptimeNs, bool allowBodyRedirects,
                         AcceptanceRedirectDelegate redirects);

private:
    std::shared_ptr<const platform::HttpTaskMetrics> storedMetricsLocked() const;

    const concurrency::Clocks& clocks_;
    const bool allowBodyRedirects_;
    const AcceptanceRedirectDelegate redirects_;
    mutable std::mutex metricsLock_;
    std::shared_ptr<const platform::HttpTaskMetrics> storedMetrics_; // immutable once stored
    HTTPUploadProgress uploadProgress_;
    std::optional<HTTPAttemptMetricsSnapshot> terminalSnapshot_;
};

} // namespace orvane
