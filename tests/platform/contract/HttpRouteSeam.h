#pragma once

// The far side of the HTTP contract: one scripted route, played either by the simulated network on virtual time or
// by a real loopback server that the Beast sessions reach over TCP.

#include "concurrency/VirtualTime.h"
#include "platform/linux/network/BeastHttpSession.h"
#include "platform/network/HttpSession.h"
#include "platform/sim/SimHttpNetwork.h"
#include "platform/sim/SimHttpSession.h"
#include "tests/platform/contract/ContractTesting.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestThreadExecutor.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::testsupport {

// One answer, written once for both far sides.
struct ScriptedReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers = {};
    std::string body = {};
    std::size_t pieceSize = 0;                          // the body in pieces of this size (0: at once)
    bool neverAnswer = false;                           // the request arrives; no answer ever comes
    std::optional<std::size_t> dropAfterBodyBytes = {}; // the connection goes away after this much of the body
};

// A request as the far side received it.
struct SeenRequest {
    std::string method;
    std::string path;
    platform::HttpHeaders headers;
    std::string body;
};

class SimHttpSeam {
public:
    static constexpr std::string_view kName = "Sim";

    void route(std::string method, std::string path, const ScriptedReply& reply);
    std::string url(std::string_view path) const { return "http://contract.test" + std::string(path); }
    platform::HttpSessionFactory& sessions() { return factory_; }
    concurrency::Executor& executor() { return time_.main(); }
    std::vector<SeenRequest> requests() const;

    bool runUntil(const std::function<bool()>& done) { return runVirtualTimeUntil(time_, done); }
    bool waitForRequests(std::size_t count) {
        return runUntil([&] { return network_.requestCount() >= count; });
    }

private:
    concurrency::VirtualTime time_;
    platform::sim::SimHttpNetwork network_;
    platform::sim::SimHttpSessionFactory factory_{network_};
};

class LoopbackHttpSeam {
public:
    static constexpr std::string_view kName = "Linux";

    void route(std::string method, std::string path, const ScriptedReply& reply);
    std::string url(std::string_view path) const { return server_.url(path); }
    platform::HttpSessionFactory& sessions() { return factory_; }
    concurrency::Executor& executor() { return executor_; }
    std::vector<SeenRequest> requests() const;

    bool runUntil(const std::function<bool()>& done) { return executor_.runUntil(done, kRealWaitLimit); }
    bool waitForRequests(std::size_t count) { return server_.waitForRequests(count, kRealWaitLimit); }

private:
    TestThreadExecutor executor_;
    LoopbackHttpServer server_;
    platform::linux_host::BeastHttpSessionFactory factory_{executor_.clocks()};
};

} // namespace orvane::testsupport
