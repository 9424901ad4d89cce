#pragma once

#include "concurrency/Clocks.h"
#include "platform/linux/network/HttpProxySettings.h"
#include "platform/network/HttpSession.h"

#include <cstdint>
#include <memory>

namespace orvane::platform {
class HttpTaskChannel;
} // namespace orvane::platform

namespace orvane::platform::linux_host {

class HostLookupFailures;
class HttpNetworkThread;

// The network side of one session: its transfers, its pool of connections and its name cache, all on the factory's
// network thread. Every call but `configuration` is made on that thread.
class HttpSessionCore {
public:
    struct NewTransfer {
        std::uint64_t identifier = 0;
        HttpRequest request;
        std::shared_ptr<HttpTaskChannel> channel;
        concurrency::ContinuousInstant taskStart;
        concurrency::ContinuousInstant deadline;
    };

    static std::shared_ptr<HttpSessionCore> make(HttpNetworkThread& thread, HttpSessionConfiguration configuration,
                                                 std::shared_ptr<HostLookupFailures> lookupFailures,
                                                 HttpProxySettings proxies);
    virtual ~HttpSessionCore() = default;

    virtual const HttpSessionConfiguration& configuration() const = 0;

    virtual void open() = 0;
    virtual void addTransfer(NewTransfer transfer) = 0;
    virtual void cancelTransfer(std::uint64_t identifier) = 0;
    // The consumer caught up with a paused transfer.
    virtual void resumeReading(std::uint64_t identifier) = 0;
    virtual void invalidate(bool cancelRunning) = 0;
};

} // namespace orvane::platform::linux_host
