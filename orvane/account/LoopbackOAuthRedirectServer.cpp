/*
 * Runs a one-shot HTTP callback endpoint on 127.0.0.1. start binds a listener, then each
 * connection is read on the server's queue through accept, read and answer. The first request that
 * passes answer's checks reaches finish with its full address. finish is the single end point,
 * shared with cancel and the destructor: it closes the listener and either resumes the waiter or
 * parks the result in pendingResult_ for a later redirect call. lock_ guards the started,
 * finished, port, listener, waiter and pending-result state, and continuations are resumed outside
 * it.
 */
#include "orvane/account/LoopbackOAuthRedirectServer.h"

#include "concurrency/Cancellation.h"
#include "orvane/account/LoopbackHttpText.h"
#include "orvane/account/LoopbackListenerReadiness.h"

#include <algorithm>

namespace orvane {
namespace {

using RedirectCode = LoopbackOAuthRedirectErrorCode;

// Marks the end of the header block; a request must end exactly here.
constexpr std::string_view kRedirectHeaderEnd = "\r\n\r\n";

// The page the browser shows once the sign-in has come back; the redirect's address (which carries the grant) is
// never passed on as a referrer.
std::string redirectDonePage() {
    const std::string body =
        "<!doctype html><html lang=\"ru\"><head><meta charset=\"utf-8\"><title>Вход в Tavrin</title>"
        "</head><body><p>Вход завершён. Вернитесь в Tavrin.</p></body></html>";
    // no-store keeps the response out of caches, and the Content-Security-Policy forbids loading
    // anything and being framed.
    return "HTTP/1.1 200 OK\r\n"
           "Content-Type: text/html; charset=utf-8\r\n"
           "Cache-Control: no-store\r\n"
           "Referrer-Policy: no-referrer\r\n"
           "X-Content-Type-Options: nosniff\r\n"
           "Content-Security-Policy: default-src 'none'; frame-ancestors 'none'\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

constexpr std::string_view kRedirectRefusal = "HTTP/1.1 400 Bad Request\r\n"
                                              "Cache-Control: no-store\r\n"
                                              "Content-Length: 0\r\n"
                                              "Connection: close\r\n\r\n";

void sendRedirectReplyAndClose(const std::shared_ptr<platform::LoopbackConnection>& connection, std::string bytes) {
    // The connection is cancelled once the send completes, whether it succeeded or failed; the
    // lambda's copy of the pointer keeps the connection alive until then.
    connection->send(std::move(bytes), [connection](std::optional<platform::LoopbackError>) { connection->cancel(); });
}

} // namespace

LoopbackOAuthRedirectServer::LoopbackOAuthRedirectServer(concurrency::Runtime& runtime,
                                                         platform::LoopbackListenerFactory& listeners,
                                                         std::string callbackState)
    : callbackState_(std::move(callbackState)), queue_(runtime.makeSerialQueue("com.varnel.dictation.oauth-loopback")),
      listeners_(listeners) {}

LoopbackOAuthRedirectServer::~LoopbackOAuthRedirectServer() {
    // Goes through finish, so a listener that is still open is closed; does nothing once the
    // server has already ended.
    cancel();
}

std::uint16_t LoopbackOAuthRedirectServer::boundPort() const {
    std::lock_guard guard(lock_);
    return boundPort_;
}

bool LoopbackOAuthRedirectServer::isFinished() const {
    std::lock_guard guard(lock_);
    return finished_;
}

concurrency::Task<std::string> LoopbackOAuthRedirectServer::start() {
    {
        std::lock_guard guard(lock_);
        // started_ is set under the lock before any await, so a second or concurrent start fails
        // at once, as does a start after cancel.
        if (started_ || finished_) {
            throw LoopbackOAuthRedirectError(RedirectCode::unavailable, "the redirect server was already started");
        }
        started_ = true;
    }
    // Port 0 lets the system pick a free port; the real port is read once the listener is ready.
    auto made = listeners_.makeListener(0);
    if (!made) {
        throw LoopbackOAuthRedirectError(RedirectCode::unavailable,
                                         "no loopback listener: " + std::string(made.error().what()));
    }
    std::shared_ptr<platform::LoopbackListener> listener = *made;
    const bool ready = co_await startLoopbackListenerWhenReady(listener, *queue_, kReadyTimeout);
    const std::uint16_t port = listener->port();
    bool installed = false;
    // A cancel that arrives while readiness is awaited sets finished_, and the listener is then
    // discarded instead of installed; a port of 0 after readiness also counts as failure.
    if (ready && !concurrency::isCancelled() && port != 0) {
        std::lock_guard guard(lock_);
        if (!finished_) {
            listener_ = listener;
            boundPort_ = port;
            installed = true;
        }
    }
    if (!installed) {
        listener->cancel();
        throw LoopbackOAuthRedirectError(RedirectCode::unavailable, "the loopback listener did not become ready");
    }
    // Replaces the readiness handler so later state changes no longer reach its one-shot answer.
    listener->setStateHandler([](platform::LoopbackListenerState, std::optional<platform::LoopbackError>) {});
    const std::weak_ptr<LoopbackOAuthRedirectServer> weak = weak_from_this();
    // Holds the server weakly so the listener does not keep it alive; connections that arrive
    // after the server is gone are cancelled.
    listener->setNewConnectionHandler([weak](std::shared_ptr<platform::LoopbackConnection> connection) {
        if (const auto self = weak.lock()) {
            self->accept(std::move(connection));
        } else {
            connection->cancel();
        }
    });
    co_return "http://127.0.0.1:" + std::to_string(port) + std::string(kCallbackPath);
}

concurrency::Task<std::string> LoopbackOAuthRedirectServer::redirect() {
    // The strong reference keeps the server alive while the caller waits.
    const std::shared_ptr<LoopbackOAuthRedirectServer> self = shared_from_this();
    auto wait = [self](concurrency::Continuation<std::string> waiter) { self->waitFor(std::move(waiter)); };
    co_return co_await concurrency::withContinuation<std::string>(wait);
}

void LoopbackOAuthRedirectServer::waitFor(concurrency::Continuation<std::string> waiter) {
    std::optional<Result> result;
    bool refused = false;
    {
        std::lock_guard guard(lock_);
        // A redirect that finished before anyone waited is handed over once; the slot is emptied,
        // so a later call is refused as cancelled.
        if (pendingResult_) {
            result.swap(pendingResult_);
        } else if (continuation_ || finished_) {
            refused = true; // one waiter; an ended server whose result was taken has nothing more to give
        } else {
            continuation_.emplace(std::move(waiter));
            return;
        }
    }
    if (refused) {
        waiter.resumeThrowing(LoopbackOAuthRedirectError(RedirectCode::cancelled, "no redirect will come"));
    } else if (auto* url = std::get_if<std::string>(&*result)) {
        waiter.resume(std::move(*url));
    } else {
        waiter.resumeThrowing(std::get<std::exception_ptr>(*result));
    }
}

void LoopbackOAuthRedirectServer::cancel() {
    finish(std::make_exception_ptr(
        LoopbackOAuthRedirectError(RedirectCode::cancelled, "the redirect server was cancelled")));
}

void LoopbackOAuthRedirectServer::finish(Result result) {
    std::optional<concurrency::Continuation<std::string>> waiter;
    std::shared_ptr<platform::LoopbackListener> listener;
    {
        std::lock_guard guard(lock_);
        if (finished_) {
            return;
        }
        // The first finish wins; later results, including a cancel after success, are dropped.
        finished_ = true;
        waiter.swap(continuation_);
        listener.swap(listener_);
        // With no waiter, the result is kept for redirect to collect.
        if (!waiter) {
            pendingResult_ = std::move(result);
        }
    }
    // Cancelling the listener and resuming the waiter happen after the lock is released, so a
    // resumed waiter that calls back into the server does not block on lock_.
    if (listener) {
        listener->cancel();
    }
    if (waiter) {
        if (auto* url = std::get_if<std::string>(&result)) {
            waiter->resume(std::move(*url));
        } else {
            waiter->resumeThrowing(std::get<std::exception_ptr>(result));
        }
    }
}

// ---- Connections (on the queue).

void LoopbackOAuthRedirectServer::accept(std::shared_ptr<platform::LoopbackConnection> connection) {
    if (isFinished()) {
        connection->cancel();
        return;
    }
    // A connection that has not delivered a full header within kReadDeadline is cancelled; the
    // shared handle lets read stop this timer once the header is complete.
    auto deadline = std::make_shared<concurrency::Cancellable>(
        queue_->postAfter(kReadDeadline, [connection] { connection->cancel(); }));
    const std::weak_ptr<LoopbackOAuthRedirectServer> weak = weak_from_this();
    connection->receive(1, kRequestLimitBytes + 1,
                        [weak, connection, deadline](platform::LoopbackReceiveResult received) {
                            if (const auto self = weak.lock()) {
                                self->read(connection, {}, deadline, std::move(received));
                            } else {
                                connection->cancel();
                            }
                        });
}

void LoopbackOAuthRedirectServer::read(std::shared_ptr<platform::LoopbackConnection> connection, std::string buffer,
                                       std::shared_ptr<concurrency::Cancellable> deadline,
                                       platform::LoopbackReceiveResult received) {
    // A receive error, or a server that ended meanwhile, drops the connection without a reply.
    if (received.error || isFinished()) {
        connection->cancel();
        return;
    }
    buffer += received.bytes;
    // Checked after appending and before searching, so the accumulated request never passes the
    // limit across reads.
    if (buffer.size() > kRequestLimitBytes) {
        connection->cancel();
        return;
    }
    const auto headerEnd = buffer.find(kRedirectHeaderEnd);
    if (headerEnd == std::string::npos) {
        // The peer stopped sending without ever ending the header block.
        if (received.isComplete) {
            connection->cancel();
            return;
        }
        const std::weak_ptr<LoopbackOAuthRedirectServer> weak = weak_from_this();
        // The buffer moves into the next callback, so the bytes read so far carry across reads.
        auto next = [weak, connection, buffer = std::move(buffer),
                     deadline](platform::LoopbackReceiveResult more) mutable {
            if (const auto self = weak.lock()) {
                self->read(connection, std::move(buffer), deadline, std::move(more));
            } else {
                connection->cancel();
            }
        };
        connection->receive(1, kRequestLimitBytes + 1, std::move(next));
        return;
    }
    deadline->cancel();
    // Any bytes after the blank line, including a second pipelined request, drop the connection
    // without a reply.
    if (headerEnd + kRedirectHeaderEnd.size() != buffer.size()) {
        connection->cancel(); // a redirect carries no body
        return;
    }
    answer(connection, std::string_view(buffer).substr(0, headerEnd));
}

void LoopbackOAuthRedirectServer::answer(const std::shared_ptr<platform::LoopbackConnection>& connection,
                                         std::string_view header) {
    const std::vector<std::string_view> lines = loopbackHeaderLines(header);
    // lines always holds at least the request line, even for an empty header.
    const std::string_view requestLine = lines.front();
    const std::string port = std::to_string(boundPort());
    int hosts = 0;
    bool hostMatches = false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::optional<LoopbackHeaderField> field = loopbackHeaderField(lines[i]);
        if (field && field->name == "host") {
            ++hosts;
            hostMatches = field->value == "127.0.0.1:" + port;
        }
    }
    constexpr std::string_view kMethod = "GET ";
    constexpr std::string_view kVersion = " HTTP/1.1";
    bool accepted = false;
    std::string target;
    if (hosts == 1 && hostMatches && requestLine.starts_with(kMethod) && requestLine.ends_with(kVersion)) {
        // "GET /callback?state=s HTTP/1.1" gives the target "/callback?state=s".
        target = requestLine.substr(kMethod.size(), requestLine.size() - kMethod.size() - kVersion.size());
        if (target.empty() || !std::all_of(target.begin(), target.end(), [](char c) { return c > ' ' && c < 0x7f; })) {
            target.clear(); // becomes part of the result's address: printable ASCII only
        }
        const auto mark = target.find('?');
        const std::optional<LoopbackQueryItems> items =
            mark == std::string::npos ? std::nullopt : loopbackQueryItems(std::string_view(target).substr(mark + 1));
        if (std::string_view(target).substr(0, mark) == kCallbackPath && items) {
            int states = 0;
            bool stateMatches = false;
            for (const auto& [name, value] : *items) {
                if (name == "state") {
                    ++states;
                    // A state item without a value never matches.
                    stateMatches = value && loopbackSecretsEqual(*value, callbackState_);
                }
            }
            // Exactly one state item must match; an empty expected state never accepts, so a
            // server made without a state cannot be finished by a request.
            accepted = states == 1 && stateMatches && !callbackState_.empty();
        }
    }
    if (!accepted) {
        // A refused request gets 400 and the listener keeps waiting for the real redirect.
        sendRedirectReplyAndClose(connection, std::string(kRedirectRefusal));
        return;
    }
    sendRedirectReplyAndClose(connection, redirectDonePage());
    finish("http://127.0.0.1:" + port + target);
}

} // namespace orvane
