/*
 * Runs the loopback server through which a browser page carries out an e-mail code sign-in. make
 * checks the options and draws the secret, start opens the listener and returns the address to
 * open, and stop closes it. Each connection goes from acceptConnection to receiveMore and
 * readRequest, which gather bytes on the queue until the header ends. readRequest then hands GET /
 * to handleGet and everything else to handlePost, which admits a parsed step through beginRequest.
 * runStep then calls the callbacks on the step executor, updates the flags under lock_, and
 * replies through send on the queue.
 */
#include "orvane/account/BrowserEmailOTPServer.h"

#include "concurrency/Cancellation.h"
#include "concurrency/ServiceScope.h"
#include "orvane/account/BrowserSignInPage.h"
#include "orvane/account/LoopbackHttpText.h"
#include "orvane/account/LoopbackListenerReadiness.h"
#include "orvane/foundation/TextChecks.h"
#include "platform/Crypto.h"
#include "platform/network/HttpUrl.h"

#include <array>

namespace orvane {
namespace {

using ServerCode = BrowserEmailOTPServerErrorCode;
using StepKind = BrowserEmailOTPRequest::Action::Kind;

// The entry address must end exactly with this path; its length is cut off below to leave the
// origin.
constexpr std::string_view kHostedEntryPath = "/account/connect/";
constexpr std::string_view kStepHeaderEnd = "\r\n\r\n";

// The hosted page's origin when `entry` is an acceptable address of it: the website over https without a port, or
// (test builds) the joint test entry on 127.0.0.1:59433; exactly the page's path; no user, query or fragment.
std::optional<std::string> hostedPageOrigin(const std::string& entry, const std::string& websiteHost,
                                            bool allowsJointTestEntry) {
    // Requiring toString() to reproduce entry exactly refuses any spelling that does not
    // round-trip through HttpUrl unchanged, so the origin cut below is the text as given.
    const std::optional<platform::HttpUrl> url = platform::HttpUrl::parse(entry);
    if (!url || url->toString() != entry || url->userInfo || url->query || url->fragment ||
        url->path != kHostedEntryPath) {
        return std::nullopt;
    }
    // The website form needs https, the configured host and no explicit port; an empty websiteHost
    // never matches.
    const bool website = url->scheme == "https" && !websiteHost.empty() && url->host == websiteHost && !url->port;
    const bool jointTest = allowsJointTestEntry && url->scheme == "http" && url->host == "127.0.0.1" &&
                           url->port == BrowserEmailOTPServer::kJointTestEntryPort;
    if (!website && !jointTest) {
        return std::nullopt;
    }
    return entry.substr(0, entry.size() - kHostedEntryPath.size());
}

// Fills the handler slot: it takes no step, so every action is answered as not taken.
concurrency::Task<bool> declineBrowserStep(BrowserEmailOTPRequest::Action) {
    co_return false;
}

concurrency::Task<bool> declineBrowserQuestion() {
    co_return false;
}

} // namespace

BrowserEmailOTPServerCallbacks BrowserEmailOTPServerCallbacks::decliningAll() {
    // The same declining coroutine answers all three questions.
    return {declineBrowserStep, declineBrowserQuestion, declineBrowserQuestion, declineBrowserQuestion};
}

std::shared_ptr<BrowserEmailOTPServer> BrowserEmailOTPServer::make(concurrency::Runtime& runtime,
                                                                   platform::LoopbackListenerFactory& listeners,
                                                                   platform::Crypto& crypto, platform::Logger logger,
                                                                   Options options,
                                                                   BrowserEmailOTPServerCallbacks callbacks) {
    std::optional<std::string> hostedOrigin;
    if (options.hostedEntryURL) {
        hostedOrigin = hostedPageOrigin(*options.hostedEntryURL, options.websiteHost, options.allowsJointTestEntry);
        if (!hostedOrigin) {
            throw BrowserEmailOTPServerError(ServerCode::unavailable, "the hosted sign-in page address is refused");
        }
    }
    // A ticket travels only in the hosted page's fragment, so without a hosted entry it has
    // nowhere to go.
    if (options.browserSession && !options.hostedEntryURL) {
        throw BrowserEmailOTPServerError(ServerCode::unavailable, "an app-session ticket needs the hosted page");
    }
    // The 32 random bytes become a 64-character lower-case hex secret that every step must echo in
    // its state field.
    std::array<std::uint8_t, 32> bytes{};
    if (!crypto.randomBytes(bytes)) {
        throw BrowserEmailOTPServerError(ServerCode::randomFailure, "no random bytes for the server's secret");
    }
    return std::make_shared<BrowserEmailOTPServer>(Token{}, runtime, listeners, crypto, std::move(logger),
                                                   std::move(options), std::move(callbacks),
                                                   platform::toLowerHex(bytes), std::move(hostedOrigin));
}

// Public so std::make_shared can call it; the Token parameter, a private type, ties construction
// to make.
BrowserEmailOTPServer::BrowserEmailOTPServer(Token, concurrency::Runtime& runtime,
                                             platform::LoopbackListenerFactory& listeners, platform::Crypto& crypto,
                                             platform::Logger logger, Options options,
                                             BrowserEmailOTPServerCallbacks callbacks, std::string secret,
                                             std::optional<std::string> hostedOrigin)
    : queue_(runtime.makeSerialQueue("com.varnel.dictation.email-otp-loopback")), stepExecutor_(runtime.main()),
      scope_(runtime.scope()), listeners_(listeners), crypto_(crypto), logger_(std::move(logger)),
      secret_(std::move(secret)), hostedEntryURL_(std::move(options.hostedEntryURL)),
      browserSession_(std::move(options.browserSession)), hostedOrigin_(std::move(hostedOrigin)),
      callbacks_(std::move(callbacks)) {}

// stop may run any number of times, so an earlier stop makes this harmless.
BrowserEmailOTPServer::~BrowserEmailOTPServer() {
    stop();
}

// Read under lock_ because the queue and the step executor both call it.
std::uint16_t BrowserEmailOTPServer::port() const {
    std::lock_guard guard(lock_);
    return port_;
}

bool BrowserEmailOTPServer::isRunning() const {
    std::lock_guard guard(lock_);
    return running_;
}

// ---- Start and stop.

concurrency::Task<std::string> BrowserEmailOTPServer::start(std::string initialStage) {
    if (initialStage != "email" && initialStage != "success") {
        throw BrowserEmailOTPServerError(ServerCode::unavailable, "unknown starting stage");
    }
    // Passes 0; the real port is read only after the listener is ready, and 0 then counts as
    // failure.
    auto made = listeners_.makeListener(0);
    if (!made) {
        throw made.error();
    }
    std::shared_ptr<platform::LoopbackListener> listener = *made;
    const bool ready = co_await startLoopbackListenerWhenReady(listener, *queue_, kReadyTimeout);
    const std::uint16_t port = listener->port();
    // A timeout, cancellation of this coroutine or an unbound port each cancels the listener
    // before throwing, so it is not left open without an owner.
    if (!ready || concurrency::isCancelled() || port == 0) {
        listener->cancel();
        throw BrowserEmailOTPServerError(ServerCode::unavailable, "the loopback listener did not become ready");
    }
    bool installed = false;
    {
        std::lock_guard guard(lock_);
        // closed_ stays set after stop, so a start during or after stop is refused; a set
        // listener_ means start already succeeded once.
        if (!closed_ && !listener_) {
            listener_ = listener;
            port_ = port;
            running_ = true;
            installed = true;
        }
    }
    if (!installed) { // stopped meanwhile, or started twice
        listener->cancel();
        throw BrowserEmailOTPServerError(ServerCode::unavailable, "the server was stopped or is running already");
    }
    // Handlers and the timer hold only a weak pointer, so they do not keep the server alive; new
    // connections after it is gone are cancelled in acceptConnection.
    const std::weak_ptr<BrowserEmailOTPServer> weak = weak_from_this();
    listener->setStateHandler([](platform::LoopbackListenerState, std::optional<platform::LoopbackError>) {});
    listener->setNewConnectionHandler([weak](Connection connection) { acceptConnection(weak, std::move(connection)); });
    (void)queue_->postAfter(kLifetime, [weak] {
        if (const auto self = weak.lock()) {
            self->stop();
        }
    });
    // Hosted mode opens the hosted page with the initial stage in its fragment; local mode opens
    // the served page with the secret alone as fragment.
    if (std::optional<std::string> hosted = hostedStageURL(initialStage)) {
        co_return std::move(*hosted);
    }
    co_return "http://127.0.0.1:" + std::to_string(port) + "/#" + secret_;
}

// Flags change under the lock and the listener is cancelled outside it; swapping listener_ out
// means a second call finds nothing to cancel.
void BrowserEmailOTPServer::stop() {
    std::shared_ptr<platform::LoopbackListener> listener;
    {
        std::lock_guard guard(lock_);
        running_ = false;
        closed_ = true;
        listener.swap(listener_);
    }
    if (listener) {
        listener->cancel();
    }
}

// ---- Reading requests (on the queue).

void BrowserEmailOTPServer::acceptConnection(const std::weak_ptr<BrowserEmailOTPServer>& weak, Connection connection) {
    const std::shared_ptr<BrowserEmailOTPServer> self = weak.lock();
    if (!self) {
        connection->cancel();
        return;
    }
    // Cancels the connection kReadDeadline (10 s) after acceptance unless a handler cancels the
    // timer first; it is shared so every read step and handler can reach it.
    auto deadline = std::make_shared<concurrency::Cancellable>(
        self->queue_->postAfter(kReadDeadline, [connection] { connection->cancel(); }));
    receiveMore(weak, std::move(connection), {}, std::move(deadline));
}

void BrowserEmailOTPServer::receiveMore(std::weak_ptr<BrowserEmailOTPServer> weak, Connection connection,
                                        std::string buffer, Deadline deadline) {
    platform::LoopbackConnection& receiving = *connection;
    // Asks for up to kRequestLimitBytes + 1 bytes, so one over-long read is enough to exceed the
    // limit in readRequest.
    receiving.receive(1, kRequestLimitBytes + 1,
                      [weak = std::move(weak), connection = std::move(connection), buffer = std::move(buffer),
                       deadline = std::move(deadline)](platform::LoopbackReceiveResult received) mutable {
                          readRequest(weak, std::move(connection), std::move(buffer), std::move(deadline),
                                      std::move(received));
                      });
}

void BrowserEmailOTPServer::readRequest(const std::weak_ptr<BrowserEmailOTPServer>& weak, Connection connection,
                                        std::string buffer, Deadline deadline,
                                        platform::LoopbackReceiveResult received) {
    const std::shared_ptr<BrowserEmailOTPServer> self = weak.lock();
    // A stopped server closes open connections at their next read; a receive error closes too.
    if (!self || !self->isRunning() || received.error) {
        connection->cancel();
        return;
    }
    buffer += received.bytes;
    // Example: 4000 buffered bytes plus a 200-byte read make 4200 > 4096, and the connection
    // closes without a reply.
    if (buffer.size() > kRequestLimitBytes) {
        connection->cancel();
        return;
    }
    const auto found = buffer.find(kStepHeaderEnd);
    // Without a complete header, or with one that is not UTF-8, reading goes on until the peer
    // finishes, the limit is passed or the deadline fires.
    if (found == std::string::npos || !isValidUtf8(std::string_view(buffer).substr(0, found))) {
        if (received.isComplete) {
            connection->cancel();
        } else {
            receiveMore(weak, std::move(connection), std::move(buffer), std::move(deadline));
        }
        return;
    }
    // headerEnd is the offset of the body's first byte.
    const std::size_t headerEnd = found + kStepHeaderEnd.size();
    const std::string_view header = std::string_view(buffer).substr(0, found);
    // Only this exact request line serves the page; any other request, including GET on another
    // path, goes to handlePost, where parse refuses it.
    if (header.starts_with("GET / HTTP/1.1\r\n")) {
        self->handleGet(connection, header, headerEnd, buffer.size(), deadline);
    } else {
        self->handlePost(connection, std::move(buffer), headerEnd, received.isComplete, deadline);
    }
}

void BrowserEmailOTPServer::handleGet(const Connection& connection, std::string_view header, std::size_t headerEnd,
                                      std::size_t size, const Deadline& deadline) {
    const std::vector<std::string_view> lines = loopbackHeaderLines(header);
    std::vector<std::string> hosts;
    bool chunked = false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (const std::optional<LoopbackHeaderField> field = loopbackHeaderField(lines[i])) {
            if (field->name == "host") {
                hosts.push_back(field->value);
            }
            chunked = chunked || field->name == "transfer-encoding";
        }
    }
    if (size != headerEnd || hosts.size() != 1 || hosts.front() != "127.0.0.1:" + std::to_string(port()) || chunked) {
        connection->cancel(); // a page request has no body and names this listener once
        return;
    }
    // The deadline is cancelled only once a reply is certain.
    deadline->cancel();
    send(connection, BrowserSignInPage::response(crypto_));
}

void BrowserEmailOTPServer::handlePost(const Connection& connection, std::string buffer, std::size_t headerEnd,
                                       bool peerFinished, const Deadline& deadline) {
    // headerEnd includes the blank line, so removing its four bytes leaves the header text alone.
    const std::vector<std::string_view> lines =
        loopbackHeaderLines(std::string_view(buffer).substr(0, headerEnd - kStepHeaderEnd.size()));
    std::vector<std::string> lengths;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (const std::optional<LoopbackHeaderField> field = loopbackHeaderField(lines[i]);
            field && field->name == "content-length") {
            lengths.push_back(field->value);
        }
    }
    // The declared length is compared with the room left after the header, never added to anything: a length that
    // does not fit, or that would pass the request limit, ends the connection without a reply.
    const std::optional<std::size_t> length =
        lengths.size() == 1 ? loopbackContentLength(lengths.front()) : std::nullopt;
    // Example: with headerEnd at 300, at most 3796 body bytes may be declared.
    if (!length || *length > kRequestLimitBytes - headerEnd) {
        connection->cancel();
        return;
    }
    // Body still short: reading continues with the same buffer and deadline unless the peer has
    // finished sending.
    if (buffer.size() - headerEnd < *length) {
        if (peerFinished) {
            connection->cancel();
        } else {
            receiveMore(weak_from_this(), connection, std::move(buffer), deadline);
        }
        return;
    }
    deadline->cancel();
    const std::optional<BrowserEmailOTPRequest::Action> action =
        BrowserEmailOTPRequest::parse(buffer, port(), secret_, hostedOrigin_);
    // An unparsable or refused step gets 400 with ok false in both modes; a refusal by
    // beginRequest changes no flag.
    if (!action || !beginRequest(action->kind)) {
        respond(connection, false, false, false);
        return;
    }
    (void)scope_.spawn(stepExecutor_, runStep(shared_from_this(), *action, connection));
}

// Admits one step at a time: a single e-mail step (email or existingEmail), then code only after
// emailConfirmed_ and only while codeStarted_ is clear. Nothing is admitted once completed_ is
// set.
bool BrowserEmailOTPServer::beginRequest(StepKind kind) {
    std::lock_guard guard(lock_);
    if (!running_ || inFlight_ || completed_) {
        return false;
    }
    if (kind == StepKind::code) {
        if (!emailConfirmed_ || codeStarted_) {
            return false;
        }
        codeStarted_ = true;
    } else {
        if (emailStarted_) {
            return false; // one e-mail step per server
        }
        emailStarted_ = true;
    }
    inFlight_ = true;
    return true;
}

// ---- Steps (on the step executor).

concurrency::Task<bool> BrowserEmailOTPServer::ask(const std::function<concurrency::Task<bool>()>& question,
                                                   std::string_view name) {
    // An empty question counts as no.
    if (!question) {
        co_return false;
    }
    try {
        co_return co_await question();
    } catch (const std::exception& error) {
        // A question that cannot be answered counts as "no": the step is reported as not taken.
        logger_.error("browser_email_otp_callback_failed",
                      {{"callback", name, platform::Privacy::publicValue}, {"error", error.what()}});
        co_return false;
    }
}

concurrency::Task<void> BrowserEmailOTPServer::runStep(std::shared_ptr<BrowserEmailOTPServer> self,
                                                       BrowserEmailOTPRequest::Action action, Connection connection) {
    const StepKind kind = action.kind;
    bool taken = false;
    // An empty handler or one that throws leaves taken false, so the step counts as not taken.
    if (self->callbacks_.handler) {
        try {
            taken = co_await self->callbacks_.handler(std::move(action));
        } catch (const std::exception& error) {
            self->logger_.error("browser_email_otp_callback_failed",
                                {{"callback", "handler", platform::Privacy::publicValue}, {"error", error.what()}});
        }
    }
    bool conflict = false;
    bool retry = false;
    // Only a failed step asks a follow-up: an email step asks about a conflict, a code step
    // whether another code may be tried, and existingEmail asks neither.
    if (!taken && kind == StepKind::email) {
        conflict = co_await self->ask(self->callbacks_.confirmedEmailConflict, "confirmedEmailConflict");
    } else if (!taken && kind == StepKind::code) {
        retry = co_await self->ask(self->callbacks_.retryableCodeRejection, "retryableCodeRejection");
    }
    bool success = false;
    bool running = false;
    {
        // inFlight_ is cleared whatever happened; a server stopped while the step ran records
        // nothing.
        std::lock_guard guard(self->lock_);
        self->inFlight_ = false;
        running = self->running_;
        if (running && taken) {
            (kind == StepKind::code ? self->completed_ : self->emailConfirmed_) = true;
            success = true;
        } else if (kind == StepKind::code && retry && running) {
            // A refused e-mail step is never reopened, since emailStarted_ stays set.
            self->codeStarted_ = false; // another code may be tried
        }
    }
    if (!self->hostedOrigin_) {
        // Local mode answers with a JSON status; retry and conflict count only while the server
        // still runs.
        self->respond(connection, success, retry && running, conflict && running);
        co_return;
    }
    // Asked after every hosted step, taken or not, to choose the -existing stage words.
    const bool existing = co_await self->ask(self->callbacks_.existingAccountMode, "existingAccountMode");
    std::string_view stage;
    if (success) {
        // Example: a taken email step with existingAccountMode yes goes to "code-existing"; a
        // refused code with retry yes and existing no goes to "rejected"; a refusal with no retry
        // or conflict goes to "unknown".
        stage = kind == StepKind::code ? "success" : existing ? "code-existing" : "code";
    } else {
        stage = conflict ? "conflict" : retry && existing ? "rejected-existing" : retry ? "rejected" : "unknown";
    }
    self->redirectToStage(connection, stage);
}

// ---- Replies.

std::optional<std::string> BrowserEmailOTPServer::hostedStageURL(std::string_view stage) const {
    if (!hostedEntryURL_) {
        return std::nullopt;
    }
    // Example with port 53122 and stage "code": "v1:53122:<secret>:code"; with a ticket, v2 adds
    // the attempt and the web capability after the stage.
    std::string fragment = "v1:" + std::to_string(port()) + ":" + secret_ + ":" + std::string(stage);
    if (browserSession_) {
        fragment = "v2:" + std::to_string(port()) + ":" + secret_ + ":" + std::string(stage) + ":" +
                   browserSession_->attemptID + ":" + browserSession_->webCapability;
    }
    return *hostedEntryURL_ + "#" + fragment; // the entry has no fragment of its own (checked at creation)
}

void BrowserEmailOTPServer::respond(const Connection& connection, bool success, bool rejected, bool conflict) {
    std::string_view status = "400 Bad Request";
    // Precedence: success gives 200, then conflict 409, then a retryable rejection 422, otherwise
    // 400; the body says only ok true or false.
    if (rejected && !success && !conflict) {
        status = "422 Unprocessable Entity";
    } else if (success) {
        status = "200 OK";
    } else if (conflict) {
        status = "409 Conflict";
    }
    const std::string_view body = success ? R"({"ok":true})" : R"({"ok":false})";
    send(connection, "HTTP/1.1 " + std::string(status) +
                         "\r\nContent-Type: application/json\r\n"
                         "Cache-Control: no-store\r\n"
                         "X-Content-Type-Options: nosniff\r\n"
                         "Referrer-Policy: no-referrer\r\n"
                         "Content-Length: " +
                         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body));
}

void BrowserEmailOTPServer::redirectToStage(const Connection& connection, std::string_view stage) {
    const std::optional<std::string> location = hostedStageURL(stage);
    // Without a hosted entry there is no address to send, so the connection is cancelled on the
    // queue with no reply.
    if (!location) {
        queue_->post([connection] { connection->cancel(); });
        return;
    }
    send(connection, "HTTP/1.1 303 See Other\r\nLocation: " + *location +
                         "\r\nCache-Control: no-store\r\n"
                         "Referrer-Policy: no-referrer\r\n"
                         "Content-Length: 0\r\n"
                         "Connection: close\r\n\r\n");
}

// Every reply goes out whole, from the server's queue; the connection is closed once it has been handed over.
void BrowserEmailOTPServer::send(const Connection& connection, std::string bytes) {
    // Posting to queue_ keeps every connection call on the server's queue even when called from
    // the step executor; the completion cancels the connection whether or not the send failed.
    queue_->post([connection, bytes = std::move(bytes)]() mutable {
        connection->send(std::move(bytes),
                         [connection](std::optional<platform::LoopbackError>) { connection->cancel(); });
    });
}

} // namespace orvane
