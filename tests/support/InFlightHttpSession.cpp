#include "tests/support/InFlightHttpSession.h"

namespace orvane::testsupport {
namespace {

// Counted open from its start until the caller has seen its end or let it go. A cancelled exchange stays open until its
// cancellation has reached the caller: that may come back from the network's thread a moment later, and until then the
// caller's work is still waiting on it.
class InFlightHttpTask final : public platform::HttpTask {
public:
    InFlightHttpTask(std::shared_ptr<platform::HttpTask> inner, std::shared_ptr<InFlightHttpSession::State> state)
        : inner_(std::move(inner)), ending_(std::make_shared<Ending>(std::move(state))) {}
    ~InFlightHttpTask() override { ending_->end(); }

    std::uint64_t identifier() const override { return inner_->identifier(); }
    const platform::HttpRequest& originalRequest() const override { return inner_->originalRequest(); }
    void cancel() override { inner_->cancel(); }
    void receiveResponse(platform::HttpResponseHandler handler) override {
        inner_->receiveResponse([ending = ending_, handler = std::move(handler)](
                                    std::expected<platform::HttpResponse, platform::HttpError> response) mutable {
            const bool failed = !response.has_value();
            handler(std::move(response));
            if (failed) {
                ending->end();
            }
        });
    }
    void read(platform::HttpReadHandler handler) override {
        inner_->read([ending = ending_, handler = std::move(handler)](platform::HttpReadResult piece) mutable {
            const bool last = !piece.has_value() || !piece->has_value();
            handler(std::move(piece));
            if (last) {
                ending->end();
            }
        });
    }

private:
    struct Ending {
        explicit Ending(std::shared_ptr<InFlightHttpSession::State> state) : state(std::move(state)) {
            ++this->state->open;
        }
        void end() {
            if (!ended.exchange(true)) {
                --state->open;
            }
        }
        std::shared_ptr<InFlightHttpSession::State> state;
        std::atomic<bool> ended{false};
    };

    std::shared_ptr<platform::HttpTask> inner_;
    std::shared_ptr<Ending> ending_;
};

} // namespace

InFlightHttpSession::InFlightHttpSession(std::shared_ptr<platform::HttpSession> inner) : inner_(std::move(inner)) {}

std::shared_ptr<platform::HttpTask> InFlightHttpSession::startTask(platform::HttpRequest request,
                                                                   concurrency::Executor& executor,
                                                                   platform::HttpTaskDelegate delegate) {
    return std::make_shared<InFlightHttpTask>(inner_->startTask(std::move(request), executor, std::move(delegate)),
                                              state_);
}

} // namespace orvane::testsupport
