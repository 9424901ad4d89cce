#include "concurrency/Cancellation.h"
#include "concurrency/Sleep.h"
#include "orvane/records/CloudDictationTimeoutPolicyStore.h"
#include "orvane/transcription/BoundedBodyReader.h"
#include "orvane/transcription/OpenAITranscriptionClient.h"
#include "platform/network/HttpAsync.h"

#include <array>
#include <cstring>

namespace orvane {

concurrency::Task<void> OpenAITranscriptionClient::startKeepAlive() {
    co_await concurrency::hopTo(*environment_.queue);
    if (!keepAliveURL_ || keepAliveTask_) {
        co_return;
    }
    keepAliveTask_ = environment_.scope->spawnWeak(
        weak_from_this(), *environment_.queue,
        [](std::shared_ptr<OpenAITranscriptionClient> client) { return client->keepAliveTick(); });
    installWakeObserver();
    environment_.logger.info("Keep-alive ping loop started — interval",
                             {{"seconds", static_cast<std::int64_t>(kKeepAliveIntervalSeconds)}});
}

concurrency::Task<void> OpenAITranscriptionClient::stopKeepAlive() {
    co_await concurrency::hopTo(*environment_.queue);
    removeWakeObserver();
    if (!keepAliveTask_) {
        co_return;
    }
    const auto loop = std::move(*keepAliveTask_);
    keepAliveTask_.reset();
    loop.cancel();
    // A ping in flight ends only once its cancelled transfer has answered on this queue. The loop holds the client:
    // returning before it has ended would let a stop that drains the queues and then goes on leave it suspended for
    // good, and the client with it.
    co_await loop.finished();
}

concurrency::Task<void> OpenAITranscriptionClient::keepAliveTick() {
    co_await sendKeepAlivePing();
    while (!concurrency::isCancelled()) {
        // 24 s to 36 s, so that many clients do not ping in step.
        std::array<std::uint8_t, 8> bytes{};
        std::uint64_t bits = 0;
        if (environment_.crypto->randomBytes(bytes)) {
            std::memcpy(&bits, bytes.data(), sizeof bits);
        }
        const double unit = static_cast<double>(bits >> 11) / static_cast<double>(1ULL << 53);
        const double factor = 0.8 + 0.4 * unit;
        const auto wait = std::chrono::duration_cast<concurrency::Duration>(
            std::chrono::duration<double>(static_cast<double>(kKeepAliveIntervalSeconds) * factor));
        try {
            co_await concurrency::sleepFor(wait);
        } catch (const concurrency::CancellationError&) {
            // The loop ends at the check above; the ping below sees the cancellation and records nothing.
        }
        co_await sendKeepAlivePing();
    }
}

concurrency::Task<void> OpenAITranscriptionClient::sendKeepAlivePing() {
    co_await concurrency::hopTo(*environment_.queue);
    if (!keepAliveURL_ || inFlightTranscribes_ >= 1) {
        co_return;
    }
    platform::HttpRequest request;
    request.method = "GET";
    request.url = *keepAliveURL_;
    request.timeout = kKeepAliveTimeout;
    request.redirectPolicy = platform::HttpRedirectPolicy::ask;
    if (!environment_.requestPolicy(request)) {
        co_return;
    }
    auto session = connection_->session();
    std::optional<platform::HttpDataResponse> answer;
    std::optional<std::string> failure;
    try {
        // No more of the health answer than the timeout policy store would ever look at. A ping without network is
        // the usual case offline, so its failure comes back as a value: an exception every half minute would keep
        // the unwind tables resident.
        auto fetched = co_await fetchWithBodyLimitResult(*session, std::move(request),
                                                         environment_.redirects.taskDelegate(), kHealthReplyLimit);
        if (fetched) {
            answer = std::move(*fetched);
        } else {
            failure = boundedBodyFailureText(fetched.error());
        }
    } catch (const std::exception& error) {
        failure = error.what();
    }
    co_await concurrency::hopTo(*environment_.queue);
    if (failure) {
        // A ping that fails changes nothing; the next dictation finds out for itself.
        environment_.logger.debug("keep_alive_ping_failed", {{"error", *failure}});
        co_return;
    }
    if (!answer || concurrency::isCancelled() || !answer->response.isSuccess()) {
        co_return;
    }
    if (environment_.policyStore) {
        environment_.policyStore->recordHealth(answer->body, endpoint_);
    }
    lastPingSuccessUptimeMs_ = uptimeMillisecondsRounded();
}

concurrency::Task<void> OpenAITranscriptionClient::handleSystemWake() {
    co_await concurrency::hopTo(*environment_.queue);
    environment_.logger.info("System woke from sleep — re-warming connection via immediate ping");
    co_await sendKeepAlivePing();
}

void OpenAITranscriptionClient::installWakeObserver() {
    if (!environment_.workspace || !environment_.mainExecutor) {
        return;
    }
    auto* workspace = environment_.workspace;
    auto holder = wakeObserverHolder_;
    auto queue = environment_.queue;
    std::weak_ptr<OpenAITranscriptionClient> weak = weak_from_this();
    environment_.mainExecutor->post([workspace, holder, queue, weak] {
        if (holder->has_value()) {
            return;
        }
        *holder = workspace->addObserver(
            platform::WorkspaceEvent::didWake, [queue, weak](const platform::WorkspaceNotification&) {
                // The ping runs in the client's scope, so a quit during it cancels it and waits for it to end.
                const auto client = weak.lock();
                if (!client) {
                    return;
                }
                client->environment_.scope->spawnWeak(
                    weak, *queue,
                    [](std::shared_ptr<OpenAITranscriptionClient> kept) { return kept->handleSystemWake(); });
            });
    });
}

void OpenAITranscriptionClient::removeWakeObserver() {
    if (!environment_.mainExecutor) {
        return;
    }
    auto holder = wakeObserverHolder_;
    environment_.mainExecutor->post([holder] { holder->reset(); });
}

} // namespace orvane
