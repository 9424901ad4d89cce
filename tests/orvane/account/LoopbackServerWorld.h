#pragma once

#include "concurrency/RealClocks.h"
#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"
#include "platform/linux/network/BeastHttpSession.h"
#include "platform/linux/network/LinuxLoopbackListener.h"
#include "platform/network/HttpAsync.h"
#include "tests/support/RawLoopbackClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace orvane::testsupport {

// A loopback server under test on the real listener of 127.0.0.1 with its timers on virtual time, and two real
// clients: the HTTP port (Beast) for well-formed requests and a raw socket for everything a browser would not send.
// Network events arrive on their own; `pump` runs virtual work while waiting for them.
class LoopbackServerWorld {
public:
    // What an HTTP request came back with: a response, or the transport's error (a connection closed unanswered).
    struct Answer {
        std::optional<platform::HttpDataResponse> response;
        std::optional<platform::HttpError> error;
        int status() const { return response ? response->response.statusCode : 0; }
    };

    ~LoopbackServerWorld() { time.runUntilIdle(); }

    template <class Done>
    bool pump(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            if (time.runUntilIdle() == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        time.runUntilIdle();
        return true;
    }

    template <class T>
    bool pumpTask(const concurrency::TaskHandle<T>& handle) {
        return pump([&] { return handle.isDone(); });
    }

    Answer fetch(platform::HttpRequest request) {
        request.redirectPolicy = platform::HttpRedirectPolicy::refuse;
        request.timeout = std::chrono::seconds(5);
        auto handle = concurrency::spawn(time.main(), platform::fetch(*http, std::move(request)));
        EXPECT_TRUE(pumpTask(handle));
        Answer answer;
        try {
            answer.response = handle.get();
        } catch (const platform::HttpError& error) {
            answer.error = error;
        }
        return answer;
    }

    // Sends `bytes` on a fresh raw connection and waits until the server closes it; what came back.
    std::optional<std::string> sendRaw(std::uint16_t port, std::string_view bytes, bool finishSending = false) {
        RawLoopbackClient client(port);
        EXPECT_TRUE(client.connected());
        EXPECT_TRUE(client.send(bytes));
        if (finishSending) {
            client.finishSending();
        }
        if (!pump([&] { return client.poll(); })) {
            return std::nullopt;
        }
        return client.received();
    }

    concurrency::VirtualTime time;
    platform::linux_host::LinuxLoopbackListenerFactory listeners;
    concurrency::RealClocks realClocks;
    std::shared_ptr<platform::linux_host::BeastHttpSessionFactory> httpFactory =
        std::make_shared<platform::linux_host::BeastHttpSessionFactory>(realClocks);
    std::shared_ptr<platform::HttpSession> http = httpFactory->makeSession({});
};

} // namespace orvane::testsupport
