/*
 * Answers HTTP tasks in memory for the report snapshots. startTask makes one task per request,
 * numbered in order, and either lets it answer at once or, while the backend is held, queues a
 * weak callback for release. A task answers only once it has both a response handler and leave to
 * answer. The answer is a 200 JSON head posted on the caller's executor; read then returns a body
 * that echoes the request's X-Request-ID as report_id, followed by the end of the stream.
 */
#include "ui/qt/snapshots/SnapshotReportBackend.h"

#include <optional>
#include <string>
#include <utility>

namespace orvane::ui {

namespace {

// One exchange: its head when asked for (or once released), then its body in one piece and its end.
class SnapshotReportTask final : public platform::HttpTask, public std::enable_shared_from_this<SnapshotReportTask> {
public:
    SnapshotReportTask(std::uint64_t identifier, platform::HttpRequest request, concurrency::Executor& executor)
        : identifier_(identifier), request_(std::move(request)), executor_(executor) {
        // A request without X-Request-ID gets an empty report_id.
        body_ = R"({"ok":true,"report_id":")" + request_.headers.get("X-Request-ID").value_or("") + R"("})";
    }

    std::uint64_t identifier() const override { return identifier_; }
    const platform::HttpRequest& originalRequest() const override { return request_; }
    void cancel() override { cancelled_ = true; }
    void receiveResponse(platform::HttpResponseHandler handler) override {
        responseHandler_ = std::move(handler);
        if (answerable_)
            answer();
    }
    // Cancellation takes precedence. The first read gets the whole body, and every later read gets
    // an empty optional, which marks the end.
    void read(platform::HttpReadHandler handler) override {
        executor_.post([self = shared_from_this(), handler = std::move(handler)]() mutable {
            if (self->cancelled_) {
                handler(std::unexpected(platform::HttpError::cancelledError()));
                return;
            }
            if (self->bodyDelivered_) {
                handler(std::optional<std::string>());
                return;
            }
            self->bodyDelivered_ = true;
            handler(std::optional<std::string>(self->body_));
        });
    }

    // The backend lets the answer go.
    void makeAnswerable() {
        answerable_ = true;
        if (responseHandler_)
            answer();
    }

private:
    void answer() {
        executor_.post([self = shared_from_this()]() mutable {
            // The handler is taken out, so only one posted answer can reach it and any later one
            // returns at once.
            auto handler = std::exchange(self->responseHandler_, nullptr);
            if (!handler)
                return;
            if (self->cancelled_) {
                handler(std::unexpected(platform::HttpError::cancelledError()));
                return;
            }
            platform::HttpResponse response;
            response.statusCode = 200;
            response.url = self->request_.url;
            response.httpVersion = "http/1.1";
            response.headers.set("Content-Type", "application/json");
            handler(std::move(response));
        });
    }

    std::uint64_t identifier_;
    platform::HttpRequest request_;
    concurrency::Executor& executor_;
    std::string body_;
    platform::HttpResponseHandler responseHandler_;
    bool answerable_ = false;
    bool bodyDelivered_ = false;
    bool cancelled_ = false;
};

} // namespace

std::shared_ptr<platform::HttpTask> SnapshotReportBackend::startTask(platform::HttpRequest request,
                                                                     concurrency::Executor& executor,
                                                                     platform::HttpTaskDelegate) {
    auto task = std::make_shared<SnapshotReportTask>(nextTask_++, std::move(request), executor);
    if (held_)
        heldAnswers_.push_back([weak = std::weak_ptr<SnapshotReportTask>(task)] {
            if (auto task = weak.lock())
                task->makeAnswerable();
        });
    else
        task->makeAnswerable();
    return task;
}

void SnapshotReportBackend::release() {
    held_ = false;
    // The queue is swapped out before the callbacks run, so none of them runs twice and the queue
    // ends empty.
    for (auto& answer : std::exchange(heldAnswers_, {}))
        answer();
}

} // namespace orvane::ui
