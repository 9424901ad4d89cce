#include "orvane/transcription/BoundedBodyReader.h"

#include "orvane/records/TranscriptionIssue.h"

#include <algorithm>

namespace orvane {

namespace {
constexpr std::size_t kReservedBytes = 65'536;
}

concurrency::Task<std::string> readBoundedBody(platform::HttpByteStream& stream, std::size_t limit) {
    std::string body;
    body.reserve(std::min(limit, kReservedBytes));
    while (auto piece = co_await stream.next()) {
        if (piece->size() > limit - body.size()) {
            throw TranscriptionClientError::invalidResponse();
        }
        body += *piece;
    }
    co_return body;
}

concurrency::Task<platform::HttpDataResponse> fetchWithBodyLimit(platform::HttpSession& session,
                                                                 platform::HttpRequest request,
                                                                 platform::HttpTaskDelegate delegate,
                                                                 std::size_t limit) {
    auto streaming = co_await platform::openStream(session, std::move(request), std::move(delegate));
    platform::HttpDataResponse answer;
    answer.response = std::move(streaming.response);
    try {
        answer.body = co_await readBoundedBody(streaming.body, limit);
    } catch (...) {
        streaming.body.cancel();
        throw;
    }
    // The transfer is complete; cancelling releases it.
    streaming.body.cancel();
    co_return answer;
}

} // namespace orvane
