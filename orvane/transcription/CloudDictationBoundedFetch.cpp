#include "concurrency/Cancellation.h"
#include "orvane/records/TranscriptionIssue.h"
#include "orvane/transcription/BoundedBodyReader.h"
#include "orvane/transcription/CloudDictationWire.h"
#include "platform/network/HttpAsync.h"

namespace orvane {

concurrency::Task<platform::HttpDataResponse>
CloudDictationWire::fetchBounded(platform::HttpSession& session, platform::HttpRequest request,
                                 platform::HttpTaskDelegate delegate, std::size_t limit,
                                 CloudDictationDeadline deadline, const concurrency::Clocks& clocks) {
    auto streaming = co_await platform::openStream(session, std::move(request), std::move(delegate));
    platform::HttpDataResponse answer;
    answer.response = std::move(streaming.response);
    try {
        answer.body = co_await readBoundedBody(streaming.body, limit);
    } catch (...) {
        streaming.body.cancel();
        throw;
    }
    // The transfer is complete; cancelling releases it whichever way this ends.
    streaming.body.cancel();
    concurrency::throwIfCancelled();
    if (deadline.remainingMilliseconds(clocks) < 1) {
        throw CloudDictationDeadlineExceeded();
    }
    co_return answer;
}

} // namespace orvane
