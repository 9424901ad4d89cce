#pragma once

#include "platform/network/HttpSession.h"

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane::platform {

struct HttpDataResponse {
    HttpResponse response;
    std::string body;
};

// The body limit of a fetch that names none: every byte of a fetched body is held in memory at once, so a server
// must not be able to make that unbounded. Callers that expect more say so.
inline constexpr std::size_t kDefaultHttpFetchBodyLimit = 16 * 1024 * 1024;

struct HttpFetchOptions {
    // A longer body stops the transfer and fails with `dataLengthExceedsMaximum`; a body of exactly this size passes.
    // Absent: `kDefaultHttpFetchBodyLimit`.
    std::optional<std::size_t> maximumBodyBytes;
    HttpTaskDelegate delegate;
};

using HttpFetchCompletion = std::move_only_function<void(std::expected<HttpDataResponse, HttpError>)>;

// Runs one request to its end and collects the whole body. The completion runs once, on `executor`. Keep the
// returned task while waiting: cancelling it, or dropping it, ends the fetch with `cancelled`.
std::shared_ptr<HttpTask> fetchHttp(HttpSession& session, HttpRequest request, concurrency::Executor& executor,
                                    HttpFetchOptions options, HttpFetchCompletion completion);

} // namespace orvane::platform
