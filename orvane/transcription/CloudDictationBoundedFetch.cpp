/*
 * Wraps the size-bounded fetch with the dictation's checks after the reply is read. A
 * cancellation, or less than one millisecond of deadline left, turns even a complete answer into
 * an exception, so a late reply is thrown away.
 */
#include "concurrency/Cancellation.h"
#include "orvane/records/TranscriptionIssue.h"
#include "orvane/transcription/BoundedBodyReader.h"
#include "orvane/transcription/CloudDictationWire.h"

namespace orvane {

concurrency::Task<platform::HttpDataResponse>
CloudDictationWire::fetchBounded(platform::HttpSession& session, platform::HttpRequest request,
                                 platform::HttpTaskDelegate delegate, std::size_t limit,
                                 CloudDictationDeadline deadline, const concurrency::Clocks& clocks) {
    auto answer = co_await fetchWithBodyLimit(session, std::move(request), std::move(delegate), limit);
    concurrency::throwIfCancelled();
    if (deadline.remainingMilliseconds(clocks) < 1) {
        throw CloudDictationDeadlineExceeded();
    }
    co_return answer;
}

} // namespace orvane
