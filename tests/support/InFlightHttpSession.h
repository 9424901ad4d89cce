#pragma once

#include "platform/network/HttpSession.h"

#include <atomic>
#include <cstddef>
#include <memory>

namespace orvane::testsupport {

// A session around a real one that counts the exchanges still open as their caller sees them: started, and not yet
// delivered their last piece, their failure or their cancellation on the caller's executor. A test on virtual time
// moves the clock only while none is open, so a wait on the real network never runs into a virtual deadline.
class InFlightHttpSession final : public platform::HttpSession {
public:
    explicit InFlightHttpSession(std::shared_ptr<platform::HttpSession> inner);

    std::size_t inFlight() const { return state_->open.load(); }

    const platform::HttpSessionConfiguration& configuration() const override { return inner_->configuration(); }
    std::shared_ptr<platform::HttpTask> startTask(platform::HttpRequest request, concurrency::Executor& executor,
                                                  platform::HttpTaskDelegate delegate = {}) override;
    void finishTasksAndInvalidate() override { inner_->finishTasksAndInvalidate(); }
    void invalidateAndCancel() override { inner_->invalidateAndCancel(); }
    bool isInvalidated() const override { return inner_->isInvalidated(); }

    struct State {
        std::atomic<std::size_t> open{0};
    };

private:
    std::shared_ptr<platform::HttpSession> inner_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace orvane::testsupport
