#pragma once

#include "concurrency/Task.h"
#include "orvane/records/TranscriptionIssue.h"
#include "platform/network/HttpAsync.h"

#include <cstddef>
#include <expected>
#include <string>
#include <variant>

namespace orvane {

// Why a bounded read gave no body: the transfer's own error, or TranscriptionClientError::invalidResponse for a reply
// past the limit.
using BoundedBodyFailure = std::variant<platform::HttpError, TranscriptionClientError>;

// Reads a reply body to its end into one buffer (the smaller of `limit` and 64 KiB reserved up front). A body of
// exactly `limit` bytes is accepted; one byte more throws TranscriptionClientError::invalidResponse without reading
// further. Stream errors are thrown unchanged. The caller stops the transfer.
concurrency::Task<std::string> readBoundedBody(platform::HttpByteStream& stream, std::size_t limit);

// Sends `request` once (its redirects decided by `delegate` when it asks) and reads the answer with readBoundedBody:
// no reply of the backend is ever read whole before its size is known to be acceptable. The transfer is stopped on
// every way out; the status is not looked at.
concurrency::Task<platform::HttpDataResponse> fetchWithBodyLimit(platform::HttpSession& session,
                                                                 platform::HttpRequest request,
                                                                 platform::HttpTaskDelegate delegate,
                                                                 std::size_t limit);
// fetchWithBodyLimit with its failure as a value, for a request whose failure is an ordinary outcome (a keep-alive
// ping while offline): it raises no exception.
concurrency::Task<std::expected<platform::HttpDataResponse, BoundedBodyFailure>>
fetchWithBodyLimitResult(platform::HttpSession& session, platform::HttpRequest request,
                         platform::HttpTaskDelegate delegate, std::size_t limit);

// A brief text of the failure: the held error's what().
std::string boundedBodyFailureText(const BoundedBodyFailure& failure);

} // namespace orvane
