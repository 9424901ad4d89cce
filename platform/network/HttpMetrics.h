#pragma once

#include "concurrency/Clocks.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::platform {

// One request/response exchange of a task: a task that followed a redirect has one transaction per hop. Instants are
// readings of the continuous clock; an instant the transport did not observe (no DNS lookup for an IP literal, no
// connect or TLS handshake on a reused connection, no response after a failure) is absent.
struct HttpTransactionMetrics {
    std::string method;
    std::string url;
    std::optional<int> statusCode;

    std::optional<concurrency::ContinuousInstant> fetchStart;
    std::optional<concurrency::ContinuousInstant> domainLookupStart;
    std::optional<concurrency::ContinuousInstant> domainLookupEnd;
    std::optional<concurrency::ContinuousInstant> connectStart;
    std::optional<concurrency::ContinuousInstant> connectEnd; // after the TLS handshake, when there is one
    std::optional<concurrency::ContinuousInstant> secureConnectionStart;
    std::optional<concurrency::ContinuousInstant> secureConnectionEnd;
    std::optional<concurrency::ContinuousInstant> requestStart;
    std::optional<concurrency::ContinuousInstant> requestEnd;
    std::optional<concurrency::ContinuousInstant> responseStart;
    std::optional<concurrency::ContinuousInstant> responseEnd;

    std::optional<std::string> networkProtocolName; // "http/1.0", "http/1.1", "h2", "h3"
    bool reusedConnection = false;
    bool proxyConnection = false;
    bool cellular = false;
    bool expensive = false;
    bool constrained = false;

    std::int64_t requestHeaderBytesSent = -1; // -1: unknown
    std::int64_t requestBodyBytesSent = -1;
    std::int64_t responseHeaderBytesReceived = -1;
    std::int64_t responseBodyBytesReceived = -1;

    std::optional<std::string> remoteAddress;
    std::optional<std::uint16_t> remotePort;
    std::optional<std::string> localAddress;
    std::optional<std::uint16_t> localPort;
};

// Everything measured for one task, delivered once when it ends (successfully or not).
struct HttpTaskMetrics {
    concurrency::ContinuousInstant taskStart;
    concurrency::Duration taskDuration{0};
    // Redirections followed or put to a redirect handler (one it declined counts; one the request's policy refuses
    // outright, or one that would change the method of a request that is not safe to repeat as a GET, does not).
    int redirectCount = 0;
    std::vector<HttpTransactionMetrics> transactions;
};

} // namespace orvane::platform
