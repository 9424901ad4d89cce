#pragma once

#include "concurrency/Task.h"
#include "platform/network/HttpFetch.h"
#include "platform/network/HttpSession.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace orvane::platform {

// The coroutine face of the HTTP port, for code running in a Task. Deliveries come back on the awaiting task's
// executor. Every await is cancellable: when the awaiting task is cancelled, the transfer is stopped at once and the
// await throws HttpError with the `cancelled` code (as the platform's URL loading does). Failures throw HttpError.

// Runs the request to its end and returns the head and the whole body (bounded by `maximumBodyBytes`).
concurrency::Task<HttpDataResponse> fetch(HttpSession& session, HttpRequest request, HttpFetchOptions options = {});

// A response body read piece by piece. Dropping the stream (or cancelling it) stops the transfer, so a caller can
// stop reading after a few bytes without receiving the rest.
class HttpByteStream {
public:
    explicit HttpByteStream(std::shared_ptr<HttpTask> task) : task_(std::move(task)) {}
    HttpByteStream(HttpByteStream&&) = default;
    HttpByteStream& operator=(HttpByteStream&&) = default;

    // The next piece (never empty), or none at the end of the body.
    concurrency::Task<std::optional<std::string>> next();
    // next() with its failure as a value.
    concurrency::Task<HttpReadResult> nextResult();
    void cancel() { task_->cancel(); }
    HttpTask& task() { return *task_; }

private:
    std::shared_ptr<HttpTask> task_;
};

struct HttpStreamingResponse {
    HttpResponse response;
    HttpByteStream body;
};

// Sends the request and returns once the head has arrived; the body is then read from the stream.
concurrency::Task<HttpStreamingResponse> openStream(HttpSession& session, HttpRequest request,
                                                    HttpTaskDelegate delegate = {});
// openStream with its failure (cancellation included) as a value, for callers to whom a failed request is an
// ordinary outcome, such as a periodic ping while there is no network: no exception is raised on the way.
concurrency::Task<std::expected<HttpStreamingResponse, HttpError>>
openStreamResult(HttpSession& session, HttpRequest request, HttpTaskDelegate delegate = {});

} // namespace orvane::platform
