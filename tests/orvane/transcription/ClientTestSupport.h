#pragma once

#include "concurrency/ServiceScope.h"
#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"
#include "orvane/foundation/AccessTokenClaims.h"
#include "orvane/foundation/Base64.h"
#include "orvane/transcription/OpenAITranscriptionClient.h"
#include "platform/sim/SimCrypto.h"
#include "platform/sim/SimHttpNetwork.h"
#include "platform/sim/SimHttpSession.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimProcess.h"
#include "tests/support/AccessTokenWithSubject.h"

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane::clienttest {

inline const std::string kClientEndpoint = "https://relay.test/v1/audio/transcriptions";
inline const std::string kClientHealthURL = "https://relay.test/health";

// Stands in for the account session service: hands out a fixed token, or fails like a refused session.
class FakeBearerResolver final : public BackendBearerResolving {
public:
    std::optional<std::string> token = "resolved-token";
    int calls = 0;

    concurrency::Task<std::string> resolve() override {
        ++calls;
        if (!token) {
            throw std::runtime_error("sign-in needs attention");
        }
        co_return *token;
    }
};

// A JSON Web Token whose payload carries `subject` (unsigned; only the subject is read).
inline std::string clientTestToken(const std::string& subject) {
    return testsupport::accessTokenWithPayload(R"({"sub":")" + subject + R"("})");
}

// The history namespace the tests give a token: "ns-" and its subject, none without one.
inline std::optional<std::string> clientTestNamespaceOf(std::string_view token) {
    const auto claims = AccessTokenClaims::read(token);
    if (!claims || !claims->subject) {
        return std::nullopt;
    }
    return "ns-" + *claims->subject;
}

// The environment every client of a test runs on: the redirect rule of an ordinary build, an outgoing-request policy
// that allows everything and the namespace above.
inline OpenAITranscriptionClient::Environment clientTestEnvironment(platform::Logger logger,
                                                                    const platform::Process& process) {
    return OpenAITranscriptionClient::Environment(
        std::move(logger), AcceptanceRedirectDelegate(process), [](const platform::HttpRequest&) { return true; },
        [](std::string_view token) { return clientTestNamespaceOf(token); });
}

inline TranscriptionRequest clientTestRequest() {
    TranscriptionRequest request;
    request.requestID = *platform::Uuid::parse("6F0E6A1C-2B1D-4E0A-9C57-1D2E3F405162");
    request.audioData = {'O', 'g', 'g', 'S', 1, 2, 3, 4};
    request.audioDurationSeconds = 2.0;
    request.fileName = "audio.ogg";
    request.mimeType = "audio/ogg";
    request.language = "ru";
    return request;
}

inline platform::sim::SimHttpReply clientTestReply(int status, std::string body) {
    platform::sim::SimHttpReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.headers.set("Content-Type", "application/json");
    return reply;
}

template <class E>
std::optional<E> clientErrorOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const E& typed) {
        return typed;
    } catch (...) {
        return std::nullopt;
    }
}

// A client on virtual time over the simulated network, with its log kept for the test.
class ClientRig : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    platform::sim::SimHttpNetwork network;
    std::shared_ptr<platform::sim::SimHttpSessionFactory> sessions =
        std::make_shared<platform::sim::SimHttpSessionFactory>(network);
    platform::sim::SimLog log;
    platform::sim::SimCrypto crypto;
    platform::sim::SimProcess process;
    std::shared_ptr<concurrency::SerialQueue> queue = time.makeSerialQueue("transcription-client");
    // The client's owner: its stop is the quit.
    concurrency::ServiceScope owner{time};
    std::shared_ptr<FakeBearerResolver> resolver = std::make_shared<FakeBearerResolver>();
    std::vector<ClientHTTPAttemptDiagnostic> attempts;

    ~ClientRig() override { time.runUntilIdle(); }

    OpenAITranscriptionClient::Environment environment() {
        auto env = clientTestEnvironment(platform::Logger(log, "orvane", "cloud"), process);
        env.queue = queue;
        env.scope = &owner;
        env.clocks = &time;
        env.sessionFactory = sessions;
        env.crypto = &crypto;
        return env;
    }

    OpenAITranscriptionClient::Options relayOptions(std::string endpoint = kClientEndpoint) {
        OpenAITranscriptionClient::Options options;
        options.apiKey = "static-key";
        options.model = "tavrin-v1";
        options.endpoint = std::move(endpoint);
        options.bearerResolver = resolver;
        options.backendRelayFeaturesEnabled = true;
        return options;
    }

    std::shared_ptr<OpenAITranscriptionClient> makeClient(OpenAITranscriptionClient::Options options) {
        return OpenAITranscriptionClient::make(environment(), std::move(options));
    }

    TranscriptionRequest observedRequest() {
        auto request = clientTestRequest();
        request.onHTTPAttempt = [this](const ClientHTTPAttemptDiagnostic& diagnostic) {
            attempts.push_back(diagnostic);
        };
        return request;
    }

    template <class T>
    concurrency::TaskHandle<T> start(concurrency::Task<T> task) {
        return concurrency::spawn(time.main(), std::move(task));
    }

    // Runs the task until nothing is due and returns its value; fails the test when it did not finish.
    template <class T>
    T run(concurrency::Task<T> task) {
        auto handle = start(std::move(task));
        time.runUntilIdle();
        if (!handle.isDone()) {
            throw std::logic_error("the task did not finish");
        }
        return handle.get();
    }

    // The error the task ended with.
    template <class T>
    std::exception_ptr failureOf(concurrency::Task<T> task) {
        try {
            (void)run(std::move(task));
        } catch (...) {
            return std::current_exception();
        }
        ADD_FAILURE() << "the task succeeded";
        return nullptr;
    }

    std::vector<platform::sim::SimHttpRecordedRequest> sentTo(std::string_view url) const {
        std::vector<platform::sim::SimHttpRecordedRequest> found;
        for (auto& sent : network.requests()) {
            const auto& target = sent.request.url;
            if (target.substr(0, target.find('?')) == url) {
                found.push_back(sent);
            }
        }
        return found;
    }
};

template <>
inline void ClientRig::run<void>(concurrency::Task<void> task) {
    auto handle = start(std::move(task));
    time.runUntilIdle();
    if (!handle.isDone()) {
        throw std::logic_error("the task did not finish");
    }
    handle.get();
}

} // namespace orvane::clienttest
