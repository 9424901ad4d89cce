#include "orvane/providers/RealtimeVivoraSession.h"

#include "concurrency/Cancellation.h"
#include "concurrency/Sleep.h"
#include "orvane/providers/RealtimeVivoraWire.h"
#include "platform/network/WebSocket.h"
#include "platform/network/WebSocketAsync.h"

namespace orvane {
namespace {

namespace wire = realtime_vivora_wire;

RealtimeVivoraError realtimeFailure(RealtimeVivoraErrorCode code) {
    return RealtimeVivoraError(code);
}

// A stored failure keeps its own kind when it is ours; anything else (a socket or serialisation error, a cancelled
// send) counts as a broken connection.
RealtimeVivoraError asRealtimeFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const RealtimeVivoraError& error) {
        return error;
    } catch (...) {
        return realtimeFailure(RealtimeVivoraErrorCode::connectionFailed);
    }
}

} // namespace

std::shared_ptr<RealtimeVivoraSession> RealtimeVivoraSession::make(RealtimeVivoraSessionConfiguration configuration,
                                                                   platform::WebSocketClient& client,
                                                                   std::shared_ptr<concurrency::SerialQueue> queue,
                                                                   concurrency::ServiceScope& scope) {
    return std::make_shared<RealtimeVivoraSession>(std::move(configuration), client, std::move(queue), scope);
}

RealtimeVivoraSession::RealtimeVivoraSession(RealtimeVivoraSessionConfiguration configuration,
                                             platform::WebSocketClient& client,
                                             std::shared_ptr<concurrency::SerialQueue> queue,
                                             concurrency::ServiceScope& scope)
    : configuration_(std::move(configuration)), client_(client), queue_(std::move(queue)), scope_(scope) {}

// A session dropped while its socket is still open (after a terminal error, say) still says goodbye.
RealtimeVivoraSession::~RealtimeVivoraSession() {
    if (socket_)
        socket_->close(platform::WebSocketCloseCode::normalClosure);
}

std::expected<std::string, RealtimeVivoraError> RealtimeVivoraSession::resolveAudioFormat(double sampleRate) {
    auto rate = wire::roundedSupportedRate(sampleRate);
    if (!rate)
        return std::unexpected(rate.error());
    std::string format(*wire::pcmFormat(*rate));
    // One session speaks one rate: the session configuration named it.
    if (audioFormat_ && *audioFormat_ != format)
        return std::unexpected(realtimeFailure(RealtimeVivoraErrorCode::unsupportedSampleRate));
    audioFormat_ = format;
    resolvedSampleRate_ = *rate;
    return format;
}

concurrency::Task<void> RealtimeVivoraSession::start() {
    co_await concurrency::hopTo(*queue_);
    if (isStarted_ || terminalError_ || isCancelled_)
        co_return;
    // The format comes with the first chunk, which arrives through `append` while this waits.
    const auto began = queue_->clocks().uptime();
    while (!audioFormat_ && !terminalError_ && !isCancelled_ && !concurrency::isCancelled() &&
           queue_->clocks().uptime() - began < kFormatWait)
        co_await concurrency::sleepForIgnoringCancellation(kFormatPoll);
    if (terminalError_ || isCancelled_)
        co_return;
    if (!audioFormat_) {
        terminalError_ = realtimeFailure(RealtimeVivoraErrorCode::connectionFailed);
        co_return;
    }
    std::exception_ptr failure;
    try {
        co_await connectAndStream();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        storeFailure(failure);
}

concurrency::Task<void> RealtimeVivoraSession::connectAndStream() {
    auto url = wire::webSocketURL(configuration_.relayEndpoint);
    if (!url)
        throw url.error();
    platform::WebSocketRequest request;
    request.url = std::move(*url);
    request.headers.set("Authorization", "Bearer " + configuration_.backendBearer);
    request.timeout = kConnectTimeout;
    auto socket = client_.connect(std::move(request), *queue_);
    socket_ = socket;

    co_await sendSessionConfig(*audioFormat_);
    if (socket_ != socket) // cancelled while the connection opened
        throw realtimeFailure(RealtimeVivoraErrorCode::connectionFailed);
    isStarted_ = true;
    receiveTask_ = scope_.spawn(*queue_, receiveLoop(weak_from_this(), socket, queue_));

    // The whole start-up buffer becomes PCM before anything is sent, so a chunk appended during the sends below
    // lands behind it.
    auto buffered = std::exchange(bufferedChunks_, {});
    bufferedFrames_ = 0;
    for (const auto& chunk : buffered) {
        auto format = resolveAudioFormat(chunk.sampleRate);
        if (!format)
            throw format.error();
        wire::appendPCM16(pendingPCM_, chunk.samples);
    }
    co_await sendPendingPieces();
}

concurrency::Task<void> RealtimeVivoraSession::append(std::vector<float> samples, double sampleRate) {
    co_await concurrency::hopTo(*queue_);
    if (samples.empty() || isFinishing_ || isCancelled_ || terminalError_)
        co_return;
    auto format = resolveAudioFormat(sampleRate);
    if (!format) {
        terminalError_ = format.error();
        co_return;
    }
    if (isStarted_) {
        std::exception_ptr failure;
        try {
            co_await sendSamples(std::move(samples), sampleRate);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            storeFailure(failure);
        co_return;
    }
    // A relay that never answers must not let the buffer grow without bound.
    if (bufferedFrames_ + samples.size() > kStartupBufferFrames) {
        bufferedChunks_.clear();
        bufferedFrames_ = 0;
        terminalError_ = realtimeFailure(RealtimeVivoraErrorCode::startupBufferExceeded);
        co_return;
    }
    bufferedFrames_ += samples.size();
    bufferedChunks_.push_back({std::move(samples), sampleRate});
}

concurrency::Task<void> RealtimeVivoraSession::sendSamples(std::vector<float> samples, double sampleRate) {
    auto format = resolveAudioFormat(sampleRate);
    if (!format)
        throw format.error();
    if (!socket_)
        throw realtimeFailure(RealtimeVivoraErrorCode::connectionFailed);
    wire::appendPCM16(pendingPCM_, samples);
    co_await sendPendingPieces();
}

// Cuts whole pieces off the pending PCM; each becomes the held piece and the one held before it goes out. Every
// cut and its send happen in one step on the queue, so pieces reach the socket in the order they were cut even when
// several of these loops are suspended at once.
concurrency::Task<void> RealtimeVivoraSession::sendPendingPieces() {
    while (resolvedSampleRate_ && pendingPCM_.size() >= wire::pieceBytes(*resolvedSampleRate_)) {
        const auto size = wire::pieceBytes(*resolvedSampleRate_);
        std::string piece = pendingPCM_.substr(0, size);
        pendingPCM_.erase(0, size);
        auto previous = std::exchange(heldPCMChunk_, std::move(piece));
        if (previous)
            co_await sendAudioChunk(std::move(*previous), false);
    }
}

concurrency::Task<void> RealtimeVivoraSession::sendSessionConfig(std::string audioFormat) {
    auto text =
        wire::sessionConfigMessage({configuration_.requestID, std::move(audioFormat), configuration_.languageCode,
                                    configuration_.textProcessingMode, configuration_.clientAppBundleID});
    if (!text)
        throw text.error();
    auto socket = socket_;
    if (!socket)
        throw realtimeFailure(RealtimeVivoraErrorCode::connectionFailed);
    bool sent = true;
    try {
        co_await platform::send(socket, platform::WebSocketMessage::text(std::move(*text)));
    } catch (const platform::WebSocketError&) {
        sent = false;
    }
    if (!sent)
        throw realtimeFailure(RealtimeVivoraErrorCode::connectionFailed);
}

concurrency::Task<void> RealtimeVivoraSession::sendAudioChunk(std::string pcm, bool commit) {
    auto text = wire::audioChunkMessage(pcm, commit);
    if (!text)
        throw text.error();
    auto socket = socket_;
    if (!socket)
        throw realtimeFailure(RealtimeVivoraErrorCode::connectionFailed);
    bool sent = true;
    try {
        co_await platform::send(socket, platform::WebSocketMessage::text(std::move(*text)));
    } catch (const platform::WebSocketError&) {
        sent = false;
    }
    if (!sent)
        throw realtimeFailure(RealtimeVivoraErrorCode::connectionFailed);
}

// The last message carries "commit": the held piece when nothing follows it, else the remainder after it. Pieces
// still pending from a send loop that has not caught up go out whole before the remainder.
concurrency::Task<void> RealtimeVivoraSession::commitFinalAudio() {
    auto held = std::exchange(heldPCMChunk_, std::nullopt);
    auto pending = std::exchange(pendingPCM_, {});
    if (pending.empty()) {
        if (!held)
            throw realtimeFailure(RealtimeVivoraErrorCode::emptyTranscript);
        co_await sendAudioChunk(std::move(*held), true);
        co_return;
    }
    if (held)
        co_await sendAudioChunk(std::move(*held), false);
    const auto size = wire::pieceBytes(resolvedSampleRate_.value_or(0));
    while (pending.size() > size) {
        co_await sendAudioChunk(pending.substr(0, size), false);
        pending.erase(0, size);
    }
    co_await sendAudioChunk(std::move(pending), true);
}

concurrency::Task<RealtimeVivoraResult> RealtimeVivoraSession::finish(concurrency::Duration timeout) {
    co_await concurrency::hopTo(*queue_);
    isFinishing_ = true;
    if (terminalError_)
        throw *terminalError_;
    if (!isStarted_ || !socket_)
        throw realtimeFailure(RealtimeVivoraErrorCode::connectionFailed);
    co_await commitFinalAudio();

    const auto committedAt = queue_->clocks().uptime();
    while (true) {
        if (queue_->clocks().uptime() - committedAt >= timeout) {
            closeSocket();
            throw realtimeFailure(RealtimeVivoraErrorCode::timedOut);
        }
        // A failure reported by the relay leaves the socket to the caller's cancel.
        if (terminalError_)
            throw *terminalError_;
        if (committedResult_) {
            auto result = *committedResult_;
            closeSocket();
            co_return result;
        }
        co_await concurrency::sleepFor(kFinishPoll);
    }
}

concurrency::Task<void> RealtimeVivoraSession::cancel() {
    co_await concurrency::hopTo(*queue_);
    isCancelled_ = true;
    closeSocket();
}

concurrency::Task<std::optional<RealtimeVivoraSession::ServerClose>> RealtimeVivoraSession::serverClose() {
    co_await concurrency::hopTo(*queue_);
    co_return serverClose_;
}

// The receive loop is not cancelled as a task, which would drop the connection at once: the close handshake ends its
// pending receive, and a loop whose socket is no longer the session's stops.
void RealtimeVivoraSession::closeSocket() {
    receiveTask_ = {};
    if (auto socket = std::exchange(socket_, nullptr))
        socket->close(platform::WebSocketCloseCode::normalClosure);
}

void RealtimeVivoraSession::storeFailure(const std::exception_ptr& failure) {
    if (!terminalError_)
        terminalError_ = asRealtimeFailure(failure);
}

concurrency::Task<void>
RealtimeVivoraSession::receiveLoop(std::weak_ptr<RealtimeVivoraSession> weakSession,
                                   std::shared_ptr<platform::WebSocketConnection> socket,
                                   [[maybe_unused]] std::shared_ptr<concurrency::SerialQueue> queue) {
    while (true) {
        std::string frame;
        bool received = true;
        try {
            frame = (co_await platform::receive(socket)).data;
        } catch (...) {
            received = false; // whatever ended the receive ended the connection for us
        }
        auto session = weakSession.lock();
        if (!session || session->socket_ != socket)
            co_return;
        if (!received) {
            session->receiveFailed();
            co_return;
        }
        if (!session->handleServerFrame(frame))
            co_return;
    }
}

bool RealtimeVivoraSession::handleServerFrame(const std::string& frame) {
    auto event = wire::readServerMessage(frame);
    switch (event.kind) {
    case wire::ServerEvent::Kind::ignored:
        return true;
    case wire::ServerEvent::Kind::committed:
        committedResult_ = std::move(event.committed);
        return true;
    case wire::ServerEvent::Kind::rejected:
        if (!terminalError_)
            terminalError_ = realtimeFailure(RealtimeVivoraErrorCode::providerRejected);
        return false;
    }
    return true;
}

// A socket that ends while the session is finishing is no failure by itself: the wait for the transcript decides.
// The relay's close code and reason, when it sent them, are kept for diagnostics.
void RealtimeVivoraSession::receiveFailed() {
    if (auto code = socket_->peerCloseCode())
        serverClose_ = ServerClose{*code, socket_->peerCloseReason()};
    if (!isFinishing_ && !terminalError_)
        terminalError_ = realtimeFailure(RealtimeVivoraErrorCode::connectionFailed);
}

} // namespace orvane
