/*
 * Turns the callback-based HTTP tasks into awaitable Tasks. Each function takes the awaiting
 * task's executor, installs a cancellation handler that cancels the transfer, and suspends through
 * withContinuation until the task's callback resumes it with the outcome. openStreamResult starts
 * the task before awaiting, whereas fetch receives its task from fetchHttp only inside the start
 * callback, so a CancelLink holds any cancellation that comes first. next and openStream throw
 * what their ...Result forms return as values.
 */
#include "platform/network/HttpAsync.h"

#include "concurrency/Cancellation.h"
#include "concurrency/Continuation.h"
#include "concurrency/ValueOrThrown.h"

#include <mutex>

namespace orvane::platform {

namespace {

// Joins the awaiting task's cancellation to a transfer that may not exist yet when the cancellation comes.
class CancelLink {
public:
    // A cancellation recorded before the task existed is applied as soon as the task is attached.
    void attach(std::shared_ptr<HttpTask> task) {
        std::lock_guard lock(mutex_);
        task_ = std::move(task);
        if (cancelled_)
            task_->cancel();
    }
    // The flag keeps a cancellation that comes before attach, and the mutex orders the two calls
    // so that neither one misses the other.
    void cancel() {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        if (task_)
            task_->cancel();
    }

private:
    std::mutex mutex_;
    std::shared_ptr<HttpTask> task_;
    bool cancelled_ = false;
};

// The start callbacks given to withContinuation capture by reference only: GCC 12 destroys the captures of an
// awaiter's callable twice, which would drop a shared reference too many.

concurrency::Executor& awaitingExecutor() {
    // Deliveries are scheduled on this executor, so awaiting outside a task throws before anything
    // is sent.
    auto* executor = concurrency::currentExecutor();
    if (executor == nullptr)
        throw std::logic_error("the HTTP coroutine face must be awaited inside a task");
    return *executor;
}

template <class T>
T valueOrThrow(std::expected<T, HttpError> result) {
    if (!result)
        throw result.error();
    return std::move(*result);
}

// A task cancelled before its request starts sends nothing.
void throwIfAlreadyCancelled() {
    if (concurrency::isCancelled())
        throw HttpError::cancelledError();
}

} // namespace

concurrency::Task<HttpDataResponse> fetch(HttpSession& session, HttpRequest request, HttpFetchOptions options) {
    // The executor is read first, before any suspension.
    concurrency::Executor& executor = awaitingExecutor();
    throwIfAlreadyCancelled();
    // The handler and the start callback each hold the link through the shared pointer, so it
    // outlives whichever of them finishes first.
    auto link = std::make_shared<CancelLink>();
    concurrency::CancellationHandlerScope onCancel([link] { link->cancel(); });
    auto result = co_await concurrency::withContinuation<std::expected<HttpDataResponse, HttpError>>(
        [&](concurrency::Continuation<std::expected<HttpDataResponse, HttpError>> continuation) {
            // fetchHttp returns the task only after its handlers are registered; attach then
            // cancels it at once if the cancellation has already come.
            link->attach(fetchHttp(session, std::move(request), executor, std::move(options),
                                   [continuation](std::expected<HttpDataResponse, HttpError> outcome) {
                                       continuation.resume(std::move(outcome));
                                   }));
        });
    co_return valueOrThrow(std::move(result));
}

concurrency::Task<std::optional<std::string>> HttpByteStream::next() {
    return concurrency::valueOrThrown(nextResult());
}

concurrency::Task<HttpReadResult> HttpByteStream::nextResult() {
    // The local copy is what the start callback captures by reference, while the cancellation
    // handler keeps its own copy.
    auto task = task_;
    concurrency::CancellationHandlerScope onCancel([task] { task->cancel(); });
    auto piece = co_await concurrency::withContinuation<HttpReadResult>(
        [&task](concurrency::Continuation<HttpReadResult> continuation) {
            // One read per await, resumed with a piece, the end of the body, or a failure.
            task->read([continuation](HttpReadResult result) { continuation.resume(std::move(result)); });
        });
    co_return piece;
}

concurrency::Task<HttpStreamingResponse> openStream(HttpSession& session, HttpRequest request,
                                                    HttpTaskDelegate delegate) {
    return concurrency::valueOrThrown(openStreamResult(session, std::move(request), std::move(delegate)));
}

concurrency::Task<std::expected<HttpStreamingResponse, HttpError>>
openStreamResult(HttpSession& session, HttpRequest request, HttpTaskDelegate delegate) {
    concurrency::Executor& executor = awaitingExecutor();
    // The cancellation is returned as a value, so the caller does not receive an exception.
    if (concurrency::isCancelled()) {
        co_return std::unexpected(HttpError::cancelledError()); // a task cancelled before its request sends nothing
    }
    auto task = session.startTask(std::move(request), executor, std::move(delegate));
    // The task already exists when the handler is installed, so no link is needed here.
    concurrency::CancellationHandlerScope onCancel([task] { task->cancel(); });
    auto head = co_await concurrency::withContinuation<std::expected<HttpResponse, HttpError>>(
        [&task](concurrency::Continuation<std::expected<HttpResponse, HttpError>> continuation) {
            task->receiveResponse([continuation](std::expected<HttpResponse, HttpError> result) {
                continuation.resume(std::move(result));
            });
        });
    // A failed head is returned and the task is left unwrapped.
    if (!head) {
        co_return std::unexpected(std::move(head.error()));
    }
    co_return HttpStreamingResponse{std::move(*head), HttpByteStream(task)};
}

} // namespace orvane::platform
