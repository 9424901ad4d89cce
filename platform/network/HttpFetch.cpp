/*
 * Turns an HTTP task into a single completion that carries the whole body. fetchHttp starts the
 * task and waits for the head, and FetchState then reads pieces one at a time, appending each to
 * the body until the end, a failure or the size limit. Each pending callback holds the shared
 * state, while the state holds the task only weakly, so the two do not own each other.
 */
#include "platform/network/HttpFetch.h"

namespace orvane::platform {

namespace {

// Owns the read loop of one fetch; the task's handlers keep it alive until the completion has run.
struct FetchState : std::enable_shared_from_this<FetchState> {
    std::weak_ptr<HttpTask> task;
    std::size_t limit = kDefaultHttpFetchBodyLimit;
    HttpFetchCompletion completion;
    HttpDataResponse result;

    // Runs the completion at most once: it is moved out and cleared before it is called, so any
    // later outcome finds nothing to call.
    void complete(std::expected<HttpDataResponse, HttpError> outcome) {
        if (!completion)
            return;
        auto done = std::move(completion);
        completion = nullptr;
        done(std::move(outcome));
    }

    void readNext(HttpTask& running) {
        running.read([self = shared_from_this()](HttpReadResult piece) { self->consume(std::move(piece)); });
    }

    void consume(HttpReadResult piece) {
        if (!piece) {
            complete(std::unexpected(piece.error()));
            return;
        }
        if (!*piece) {
            complete(std::move(result));
            return;
        }
        // With a limit of 1000 and a body of 900 bytes, a 200-byte piece makes 1100, so the
        // transfer is cancelled and fails with dataLengthExceedsMaximum; a body of exactly 1000
        // bytes is accepted.
        if (result.body.size() + (*piece)->size() > limit) {
            if (auto running = task.lock())
                running->cancel();
            complete(std::unexpected(
                HttpError::urlLoading(HttpErrorCode::dataLengthExceedsMaximum,
                                      "response body larger than " + std::to_string(limit) + " bytes")));
            return;
        }
        result.body += **piece;
        // The next read is asked for only while the task still exists; once it is gone, the fetch
        // ends as cancelled.
        if (auto running = task.lock())
            readNext(*running);
        else
            complete(std::unexpected(HttpError::cancelledError()));
    }
};

} // namespace

std::shared_ptr<HttpTask> fetchHttp(HttpSession& session, HttpRequest request, concurrency::Executor& executor,
                                    HttpFetchOptions options, HttpFetchCompletion completion) {
    auto state = std::make_shared<FetchState>();
    // Without maximumBodyBytes, the default limit applies.
    state->limit = options.maximumBodyBytes.value_or(kDefaultHttpFetchBodyLimit);
    state->completion = std::move(completion);
    auto task = session.startTask(std::move(request), executor, std::move(options.delegate));
    state->task = task;
    task->receiveResponse([state](std::expected<HttpResponse, HttpError> head) {
        // A failed head completes the fetch without reading any of the body.
        if (!head) {
            state->complete(std::unexpected(head.error()));
            return;
        }
        state->result.response = std::move(*head);
        if (auto running = state->task.lock())
            state->readNext(*running);
        else
            state->complete(std::unexpected(HttpError::cancelledError()));
    });
    // The task is returned so that the caller can cancel it; the outcome still arrives only
    // through the completion.
    return task;
}

} // namespace orvane::platform
