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
    struct State {
        std::atomic<std::size_t> open{0};
    };

    explicit InFlightHttpSession(std::shared_ptr<platform::HttpSession> inner);
    // Counts into `shared`, the count of every session one factory made.
    InFlightHttpSession(std::shared_ptr<platform::HttpSession> inner, std::shared_ptr<State> shared);

    std::size_t inFlight() const { return state_->open.load(); }

    const platform::HttpSessionConfiguration& configuration() const override { return inner_->configuration(); }
    std::shared_ptr<platform::HttpTask> startTask(platform::HttpRequest request, concurrency::Executor& executor,
                                                  platform::HttpTaskDelegate delegate = {}) override;
    void finishTasksAndInvalidate() override { inner_->finishTasksAndInvalidate(); }
    void invalidateAndCancel() override { inner_->invalidateAndCancel(); }
    bool isInvalidated() const override { return inner_->isInvalidated(); }

private:
    std::shared_ptr<platform::HttpSession> inner_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Makes every session of `inner` an in-flight one counting into one total: a world that holds a whole application
// moves its virtual clock only while none of the application's exchanges is open.
class InFlightHttpSessionFactory final : public platform::HttpSessionFactory {
public:
    explicit InFlightHttpSessionFactory(platform::HttpSessionFactory& inner) : inner_(inner) {}

    std::shared_ptr<platform::HttpSession> makeSession(platform::HttpSessionConfiguration configuration) override {
        return std::make_shared<InFlightHttpSession>(inner_.makeSession(std::move(configuration)), state_);
    }
    std::size_t inFlight() const { return state_->open.load(); }

private:
    platform::HttpSessionFactory& inner_;
    std::shared_ptr<InFlightHttpSession::State> state_ = std::make_shared<InFlightHttpSession::State>();
};

} // namespace orvane::testsupport
