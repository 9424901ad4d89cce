#pragma once

#include "platform/network/LoopbackListener.h"

namespace orvane::platform::linux_host {

// Loopback listeners on POSIX sockets. Each listener has one small thread that polls its listening socket and the
// connections it accepted; completions are handed to the executor given to `start`. The thread ends once the
// listener is cancelled and its last connection is gone.
class LinuxLoopbackListenerFactory final : public LoopbackListenerFactory {
public:
    [[nodiscard]] std::expected<std::shared_ptr<LoopbackListener>, LoopbackError>
    makeListener(std::uint16_t port = 0) override;
};

} // namespace orvane::platform::linux_host
