#pragma once

#include "platform/ipc/CodeIdentity.h"
#include "platform/ipc/SupervisorIpc.h"
#include "platform/linux/ipc/DetachedLaunch.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvane::platform::linux_host {

class SupervisorThreadCount;

// The supervisor connection on Linux. There is no named endpoint to race for: the application starts the helper
// itself, from its own bundle, in a session of its own (so the helper outlives it), and hands it one end of a
// socketpair(AF_UNIX, SOCK_SEQPACKET) as the inherited descriptor 3; the helper's listener offers that one connection.
// Both ends accept messages only from a sender of their own user; the application only from the helper it started,
// the helper only from the process that made the pair (the application).
class LinuxSupervisorIpc final : public SupervisorIpc {
public:
    static constexpr std::chrono::microseconds kHeartbeatReplyReading{2000};

    struct Options {
        // The helper started for the service: by default "brannoch" beside this executable.
        std::filesystem::path helperExecutable = {};
        std::string serviceName = std::string(kMemorySupervisorServiceName);
        // Where the helper finds its connection.
        int inheritedDescriptor = kInheritedDescriptorNumber;
        // The user both ends must run as: by default this process's own (tests name another to see a refusal).
        std::optional<std::uint32_t> acceptedUid = std::nullopt;
        // Starts the helper with the given descriptor as its connection; gives its pid or an errno. By default a
        // detached launch of `helperExecutable`.
        std::function<std::expected<std::int32_t, int>(int descriptor)> startHelper = {};
        // How long the thread that sends a heartbeat (the application's main thread, in its wake for the
        // responsiveness probe) reads the helper's answer itself. The helper answers within a fraction of a
        // millisecond when it is not starved, so the answer usually wakes no thread of ours; one that comes later is
        // delivered by the connection's reader thread as any other message.
        std::chrono::microseconds heartbeatReplyReading = kHeartbeatReplyReading;
    };

    explicit LinuxSupervisorIpc(CodeIdentity& codeIdentity) : LinuxSupervisorIpc(codeIdentity, Options{}) {}
    LinuxSupervisorIpc(CodeIdentity& codeIdentity, Options options);
    ~LinuxSupervisorIpc() override;

    [[nodiscard]] std::expected<std::shared_ptr<SupervisorClientConnection>, SupervisorIpcError>
    connectToService(std::string_view serviceName) override;
    [[nodiscard]] std::expected<void, SupervisorIpcError> resumeListener(AcceptHandler shouldAccept) override;

    // Waits (at most `limit`) until every connection made here has ended and delivered its end.
    bool waitUntilConnectionsEnded(std::chrono::milliseconds limit);

private:
    CodeIdentity& codeIdentity_;
    Options options_;
    std::shared_ptr<SupervisorThreadCount> threads_;
    std::mutex mutex_;
    bool listening_ = false;
};

} // namespace orvane::platform::linux_host
