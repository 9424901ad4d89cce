#pragma once

#include "concurrency/Cancellable.h"
#include "concurrency/SerialQueue.h"
#include "orvane/shell/memory/MemorySupervisorAppCallbacks.h"
#include "platform/Log.h"
#include "platform/ipc/IpcPorts.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvane {
namespace concurrency {
class Runtime;
}
namespace platform {
class Crypto;
class Process;
} // namespace platform

// The application's side of the conversation with its memory supervisor helper. It opens one connection per process,
// hands the helper its task (the bind), then proves every 5 s that its main thread is alive (the heartbeat: sent
// from the main thread, in its wake for the responsiveness probe, so a blocked main thread stops the heartbeats; the
// Linux connection reads the helper's prompt answer in that same wake). The
// helper's pressure levels, health events and termination requests reach the handlers on the main thread
// (MemorySupervisorAppCallbacks). Any failure (no helper, a helper that is not ours, a rejected bind or heartbeat, a
// lost connection) ends the client for the rest of the process with one call of the failure handler; it never
// reconnects. All connection state lives on the client's serial queue.
class PublicReleaseMemorySupervisorClient : public std::enable_shared_from_this<PublicReleaseMemorySupervisorClient> {
public:
    using FailureHandler = std::function<void()>;

    static constexpr const char* kQueueLabel = "TAVRIN_EXTERNAL_MEMORY_SUPERVISOR_V1";
    static constexpr const char* kLogSubsystem = "com.varnel.dictation.memory-supervisor.client";
    static constexpr const char* kLogCategory = "qualification";
    static constexpr auto kHeartbeatInterval = std::chrono::seconds(5);
    static constexpr std::size_t kMaximumBuildIdentifierLength = 128;

    struct Dependencies {
        concurrency::Runtime& runtime;
        platform::Process& process;
        platform::IpcPorts ipc;
        platform::Crypto& crypto;
        platform::Log& log;
    };

    struct Handlers {
        MemorySupervisorAppCallbacks::PressureHandler pressure;
        MemorySupervisorAppCallbacks::FinalizationHandler finalization;
        FailureHandler failure;
        MemorySupervisorAppCallbacks::HealthHandler health; // may be empty
    };

    // Whether each announcement was made: the helper accepted the bind, then a heartbeat.
    struct ConnectionEvidence {
        bool bound = false;
        bool heartbeatAcknowledged = false;
    };

    // None when the main bundle has no identifier, is not a build the helper serves, or has no usable build
    // identifier (empty or longer than 128 characters).
    static std::shared_ptr<PublicReleaseMemorySupervisorClient> make(Dependencies dependencies, Handlers handlers);

    // Info "TavrinSourceGitSHA" when it is text, else "CFBundleVersion" when it is text, else none.
    static std::optional<std::string> buildIdentifier(const platform::Process& process);

    // Connects and binds (once, after the memory watch has started).
    void activate();
    // Ends the client at quit: no failure is reported for a regular quit.
    void shutdown();

    const std::string& generation() const { return generation_; }
    const std::string& launchNonce() const { return launchNonce_; }

    PublicReleaseMemorySupervisorClient(Dependencies dependencies, Handlers handlers, std::string bundleIdentifier,
                                        std::string buildIdentifier, std::string generation, std::string launchNonce);

private:
    void connect();
    void handleBindReply(const std::string& reply);
    void startHeartbeat();
    void heartbeatTick(); // main thread
    void handleHeartbeatAccepted();
    void becomeUnavailable();
    void endConnection();
    void onMain(std::function<void()> work);
    void onQueue(void (PublicReleaseMemorySupervisorClient::*step)());

    concurrency::Runtime& runtime_;
    platform::IpcPorts ipc_;
    const std::shared_ptr<concurrency::SerialQueue> queue_;
    const platform::Logger logger_;
    const std::string generation_;
    const std::string launchNonce_;
    const std::string bundleIdentifier_;
    const std::string buildIdentifier_;
    const Handlers handlers_;

    // Queue only.
    std::shared_ptr<platform::SupervisorClientConnection> connection_;
    std::shared_ptr<MemorySupervisorAppCallbacks> callbacks_;
    std::optional<concurrency::ScopedCancellable> heartbeatTimer_;
    bool terminal_ = false;
    ConnectionEvidence connectionEvidence_;
    // Set on the queue once the first-heartbeat step can change nothing more (acknowledged or terminal): the
    // connection's thread then answers later heartbeats' replies itself instead of waking the queue for nothing.
    std::atomic<bool> firstHeartbeatSettled_{false};
    // Main thread and queue: the helper's service while the connection lasts (set once the bind is accepted), and
    // the last heartbeat's ordinal. The main thread sends the beats; the queue ends the connection.
    std::mutex beatMutex_;
    std::shared_ptr<platform::SupervisorService> beatService_;
    std::uint64_t heartbeatOrdinal_ = 0;
};

} // namespace orvane
