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

} // namespace orvane
