#pragma once

#include "concurrency/SerialQueue.h"
#include "concurrency/Task.h"
#include "orvane/transcription/CloudDictationWire.h"

#include <memory>

namespace orvane {

// The two places that the submit attempts of one delivery share, so that at most two submit requests of a dictation
// reach the network. An actor: reservations run one after the other on its own serial queue, so two attempts racing
// each other never get the same number. Created with each delivery and dropped with it.
class CloudDictationWire::SubmitBudget {
public:
    static constexpr int kPlaces = 2;

    explicit SubmitBudget(std::shared_ptr<concurrency::SerialQueue> queue);

    // The attempt number (1 or 2) of a newly reserved place. Throws Failure::finished when both places are taken or
    // the calling task is cancelled; a refusal leaves the count as it was, and a place once taken stays taken.
    concurrency::Task<int> reserve();
    // How many places are taken.
    concurrency::Task<int> count();

private:
    std::shared_ptr<concurrency::SerialQueue> queue_;
    int count_ = 0; // touched only on queue_
};

} // namespace orvane
