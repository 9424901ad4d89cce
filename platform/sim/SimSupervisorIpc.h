#pragma once

#include "concurrency/Executor.h"
#include "platform/ipc/SupervisorIpc.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace orvane::platform::sim {

class SimSupervisionWorld;

// One simulated connection between a client (index 0, the application) and a helper (index 1). Messages travel
// through each side's delivery context; the checks of the real connection (same user, the requirement on the
// sender's running code) run on every delivery. Internal to the simulated IPC ports.
class SimSupervisorChannel : public std::enable_shared_from_this<SimSupervisorChannel> {
public:
    static constexpr int kClient = 0;
    static constexpr int kHelper = 1;

    // How a channel ends, and what each side hears.
    enum class Ending {
        localInvalidation,  // `side` invalidated: it hears an invalidation, the other an interruption and invalidation
        peerRefused,        // `side` refused its peer: the same as a local invalidation of `side`
        processExit,        // the process of `side` ended: it hears nothing, the other an interruption and invalidation
        systemInvalidation, // both hear only an invalidation
        systemInterruption, // both hear an interruption and an invalidation
    };

    SimSupervisorChannel(SimSupervisionWorld& world, std::int32_t clientPid, std::int32_t helperPid);

    std::int32_t pid(int side) const { return sides_[side].pid; }
    bool involves(std::int32_t pid) const;
    bool isOpen() const;

    void setExportedApp(std::shared_ptr<SupervisorApp> object);
    void setExportedService(std::shared_ptr<SupervisorService> object);
    void setInterruptionHandler(int side, SupervisorConnection::Handler handler);
    void setInvalidationHandler(int side, SupervisorConnection::Handler handler);
    void setPeerRequirement(int side, CodeRequirement requirement);
    void activate(int side);
    std::optional<SupervisorPeer> peer(int side) const;

    // A call from `side` to its peer. `deliver` runs on the peer's context, after the checks, with the call's id; the
    // reply it gives goes back through `resolve`. Exactly one of that reply or `onError` ends the call.
    using Delivery = std::function<void(SimSupervisorChannel& channel, std::uint64_t callId)>;
    void call(int side, Delivery deliver, SupervisorConnection::ErrorHandler onError);

    void end(int side, Ending ending);
    // Drops everything the channel holds (the world is going away); nothing more is delivered.
    void abandon();

    // Used by deliveries: the exported objects of a side, and the resolution of a call of `side`.
    std::shared_ptr<SupervisorApp> exportedApp() const;
    std::shared_ptr<SupervisorService> exportedService() const;
    void resolve(int side, std::uint64_t callId, std::function<void()> deliverReply);

private:
    struct PendingCall {
        SupervisorConnection::ErrorHandler onError;
    };
    struct Side {
        std::int32_t pid = 0;
        SupervisorConnection::Handler onInterruption;
        SupervisorConnection::Handler onInvalidation;
        std::optional<CodeRequirement> requirement;
        bool activated = false;
        bool ended = false;
        std::shared_ptr<concurrency::Executor> context;
        std::map<std::uint64_t, PendingCall> pending;
        // Messages to this side that arrived before it was activated.
        std::vector<std::function<void()>> held;
    };

    void post(int side, std::function<void()> work);
    bool passesChecks(int receiver);

    SimSupervisionWorld& world_;
    mutable std::mutex mutex_;
    std::array<Side, 2> sides_;
    std::shared_ptr<SupervisorApp> exportedApp_;
    std::shared_ptr<SupervisorService> exportedService_;
    std::uint64_t nextCall_ = 1;
};

// The simulated supervisor IPC as the process `pid` of the world sees it.
class SimSupervisorIpc final : public SupervisorIpc {
public:
    SimSupervisorIpc(SimSupervisionWorld& world, std::int32_t pid) : world_(world), pid_(pid) {}

    [[nodiscard]] std::expected<std::shared_ptr<SupervisorClientConnection>, SupervisorIpcError>
    connectToService(std::string_view serviceName) override;
    [[nodiscard]] std::expected<void, SupervisorIpcError> resumeListener(AcceptHandler shouldAccept) override;

    // The world offers a new connection to this process's listener (held until it is resumed).
    void offer(std::shared_ptr<SimSupervisorChannel> channel);

private:
    void offerNow(std::shared_ptr<SimSupervisorChannel> channel);

    SimSupervisionWorld& world_;
    const std::int32_t pid_;
    std::mutex mutex_;
    std::shared_ptr<AcceptHandler> listener_;
    std::shared_ptr<concurrency::Executor> listenerContext_;
    std::vector<std::shared_ptr<SimSupervisorChannel>> offers_;
};

} // namespace orvane::platform::sim
