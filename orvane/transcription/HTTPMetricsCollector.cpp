/*
 * Gathers one HTTP attempt's transport callbacks and turns them into a snapshot that is fixed once
 * taken. taskDelegate wraps recordUploadProgress, recordMetrics and decideRedirect in closures
 * that own the collector. Metrics and progress samples are stored under metricsLock_.
 * metricsMetadata builds raw http_* fields from the stored metrics, the progress record and the
 * outcome, filters them through sanitizeHTTPAttemptMetadata and caches the result in
 * terminalSnapshot_. After that, progress samples are dropped, but recordMetrics still replaces
 * the stored metrics, which changes timingBreakdown and transactionCount but not the cached
 * snapshot.
 */
#include "orvane/transcription/HTTPMetricsCollector.h"

#include "orvane/diagnostics/trace/HTTPAttemptMetadataAllowList.h"

namespace orvane {

namespace {

// Metadata values are strings, so flags are written as the words "true" and "false".
std::string collectorFlag(bool value) {
    return value ? "true" : "false";
}

// An absent value leaves the key unset rather than writing an empty string, so a missing phase
// shows up only through its phase word.
void setIfPresent(DiagnosticFields& metadata, std::string_view key, const std::optional<std::int64_t>& value) {
    if (value) {
        metadata[std::string(key)] = std::to_string(*value);
    }
}

// The per-transaction keys of the last transaction.
void writeTransaction(DiagnosticFields& metadata, const platform::HttpTransactionMetrics& last) {
    metadata["http_network_protocol"] = normalizeNetworkProtocol(last.networkProtocolName);
    metadata["http_connection_reused"] = collectorFlag(last.reusedConnection);
    metadata["http_proxy_connection"] = collectorFlag(last.proxyConnection);
    metadata["http_cellular"] = collectorFlag(last.cellular);
    metadata["http_expensive"] = collectorFlag(last.expensive);
    metadata["http_constrained"] = collectorFlag(last.constrained);
    // The phase words say which instant was missing when the matching *_ms value is absent:
    // "started" has only a start, "end_only" has only an end.
    metadata["http_dns_phase"] = classifyTimingPhase(last.domainLookupStart, last.domainLookupEnd);
    metadata["http_connect_phase"] = classifyTimingPhase(last.connectStart, last.connectEnd);
    metadata["http_tls_phase"] = classifyTimingPhase(last.secureConnectionStart, last.secureConnectionEnd);
    metadata["http_request_phase"] = classifyTimingPhase(last.requestStart, last.requestEnd);
    metadata["http_response_phase"] = classifyTimingPhase(last.responseStart, last.responseEnd);
}

// Only these five phases go into the attempt metadata; upload time and the task total are carried
// in snapshot.timing instead.
void writeTiming(DiagnosticFields& metadata, const HTTPTimingBreakdown& timing) {
    setIfPresent(metadata, "http_dns_ms", timing.dnsMs);
    setIfPresent(metadata, "http_tcp_ms", timing.tcpMs);
    setIfPresent(metadata, "http_tls_ms", timing.tlsMs);
    setIfPresent(metadata, "http_wait_ms", timing.serverWaitMs);
    setIfPresent(metadata, "http_download_ms", timing.downloadMs);
}

} // namespace

// taskDelegate calls shared_from_this, so the collector must be owned by a shared_ptr before that
// call; make_shared guarantees this.
std::shared_ptr<HTTPMetricsCollector> HTTPMetricsCollector::make(const concurrency::Clocks& clocks,
                                                                 std::uint64_t dispatchUptimeNs,
                                                                 bool allowBodyRedirects,
                                                                 AcceptanceRedirectDelegate redirects) {
    return std::make_shared<HTTPMetricsCollector>(clocks, dispatchUptimeNs, allowBodyRedirects, redirects);
}

// clocks_ is a reference, so the Clocks object must outlive the collector and every delegate copy
// that keeps it alive.
HTTPMetricsCollector::HTTPMetricsCollector(const concurrency::Clocks& clocks, std::uint64_t dispatchUptimeNs,
                                           bool allowBodyRedirects, AcceptanceRedirectDelegate redirects)
    : clocks_(clocks), allowBodyRedirects_(allowBodyRedirects), redirects_(redirects) {
    uploadProgress_.dispatchUptimeNs = dispatchUptimeNs;
}

// This is the raw tick count of uptime() converted to unsigned; it is nanoseconds because the
// uptime clock counts in them.
std::uint64_t HTTPMetricsCollector::uptimeNanoseconds(const concurrency::Clocks& clocks) {
    return static_cast<std::uint64_t>(clocks.uptime().time_since_epoch().count());
}

platform::HttpTaskDelegate HTTPMetricsCollector::taskDelegate() {
    // Each closure holds a strong reference, so the collector lives as long as any copy of the
    // delegate does.
    auto self = shared_from_this();
    platform::HttpTaskDelegate delegate;
    delegate.didSendBodyData = [self](std::int64_t sent, std::int64_t expected) {
        self->recordUploadProgress(sent, expected);
    };
    delegate.didFinishCollectingMetrics = [self](const platform::HttpTaskMetrics& metrics) {
        self->recordMetrics(metrics);
    };
    delegate.willPerformRedirection = [self](const platform::HttpRedirect& redirect,
                                             platform::HttpRedirectDecision decision) {
        self->decideRedirect(redirect, std::move(decision));
    };
    return delegate;
}

void HTTPMetricsCollector::recordMetrics(const platform::HttpTaskMetrics& metrics) {
    // The copy is made before locking, so the lock covers only a pointer swap, and readers holding
    // the old pointer keep a consistent object.
    auto stored = std::make_shared<const platform::HttpTaskMetrics>(metrics);
    std::lock_guard lock(metricsLock_);
    storedMetrics_ = std::move(stored);
}

void HTTPMetricsCollector::recordUploadProgress(std::int64_t totalBytesSent, std::int64_t totalBytesExpected) {
    // The clock is read before taking the lock, so a sample may carry an instant slightly earlier
    // than one read by a concurrent caller.
    const std::uint64_t now = uptimeNanoseconds(clocks_);
    std::lock_guard lock(metricsLock_);
    // Once the snapshot is frozen, samples are dropped so the progress record stays exactly as the
    // snapshot reported it.
    if (terminalSnapshot_) {
        return;
    }
    uploadProgress_.record(totalBytesSent, totalBytesExpected, now);
}

void HTTPMetricsCollector::decideRedirect(const platform::HttpRedirect& redirect,
                                          platform::HttpRedirectDecision decision) const {
    // No lock is needed here, since only const members are read. Answering none makes the 3xx
    // response the attempt's result.
    if (!allowBodyRedirects_) {
        decision(std::nullopt);
        return;
    }
    redirects_.redirectDecision(redirect, std::move(decision));
}

// The lock is taken here, and a shared copy of the pointer is returned, so callers read the
// metrics outside the lock even if recordMetrics swaps in newer ones.
std::shared_ptr<const platform::HttpTaskMetrics> HTTPMetricsCollector::storedMetricsLocked() const {
    std::lock_guard lock(metricsLock_);
    return storedMetrics_;
}

// Only the last transaction is used, and earlier hops of a redirect chain are ignored. The result
// is none both before any metrics arrive and when they list no transaction.
std::optional<HTTPTimingBreakdown> HTTPMetricsCollector::timingBreakdown() const {
    const auto metrics = storedMetricsLocked();
    if (!metrics || metrics->transactions.empty()) {
        return std::nullopt;
    }
    return HTTPTimingBreakdown::fromTransaction(metrics->transactions.back(), metrics->taskDuration);
}

// Metrics that arrived with an empty transaction list give 0, not none.
std::optional<int> HTTPMetricsCollector::transactionCount() const {
    const auto metrics = storedMetricsLocked();
    if (!metrics) {
        return std::nullopt;
    }
    return static_cast<int>(metrics->transactions.size());
}

HTTPAttemptMetricsSnapshot HTTPMetricsCollector::metricsMetadata(ClientHTTPAttemptDiagnostic::Outcome outcome,
                                                                 const std::exception_ptr& error) {
    // Held from the check to the freeze, so that no progress sample lands between the snapshot and the freeze.
    std::lock_guard lock(metricsLock_);
    // A cached snapshot is returned as a copy, whatever outcome and error later calls pass.
    if (terminalSnapshot_) {
        return *terminalSnapshot_;
    }
    const std::uint64_t now = uptimeNanoseconds(clocks_);
    // The pointer into storedMetrics_ stays valid because the lock is held until return, so
    // recordMetrics cannot swap the metrics meanwhile.
    const platform::HttpTransactionMetrics* last =
        storedMetrics_ && !storedMetrics_->transactions.empty() ? &storedMetrics_->transactions.back() : nullptr;

    HTTPAttemptMetricsSnapshot snapshot;
    if (last) {
        snapshot.timing = HTTPTimingBreakdown::fromTransaction(*last, storedMetrics_->taskDuration);
    }
    DiagnosticFields raw;
    raw["http_transport"] = "url_session";
    raw["http_metrics_state"] = storedMetrics_ ? "available" : "unavailable";
    raw["http_error_class"] = classifyHTTPErrorClass(outcome, error);
    uploadProgress_.writeMetadata(raw, now);
    // This can be "0" when metrics were delivered without transactions.
    if (storedMetrics_) {
        raw["http_transaction_count"] = std::to_string(storedMetrics_->transactions.size());
    }
    if (last) {
        writeTransaction(raw, *last);
        // snapshot.timing was set exactly when last is non-null, so dereferencing it here is
        // valid.
        writeTiming(raw, *snapshot.timing);
    }
    // Keys outside the allow-list are removed before the snapshot is stored.
    snapshot.metadata = sanitizeHTTPAttemptMetadata(raw);
    terminalSnapshot_ = snapshot;
    return snapshot;
}

} // namespace orvane
