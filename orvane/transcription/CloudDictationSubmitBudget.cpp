/*
 * Each call first hops onto the shared serial queue, so checks and increments of the count from
 * racing attempts run one at a time.
 */
#include "orvane/transcription/CloudDictationSubmitBudget.h"

#include "concurrency/Cancellation.h"

namespace orvane {

CloudDictationWire::SubmitBudget::SubmitBudget(std::shared_ptr<concurrency::SerialQueue> queue)
    : queue_(std::move(queue)) {}

concurrency::Task<int> CloudDictationWire::SubmitBudget::reserve() {
    co_await concurrency::hopTo(*queue_);
    if (count_ >= kPlaces || concurrency::isCancelled()) {
        throw Failure::finished();
    }
    // Pre-increment: the first place returns 1.
    co_return ++count_;
}

concurrency::Task<int> CloudDictationWire::SubmitBudget::count() {
    co_await concurrency::hopTo(*queue_);
    co_return count_;
}

} // namespace orvane
