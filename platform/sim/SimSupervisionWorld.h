#pragma once

#include "concurrency/SerialQueue.h"
#include "concurrency/VirtualTime.h"
#include "platform/ipc/CodeIdentity.h"
#include "platform/ipc/SupervisorIpc.h"
#include "platform/ipc/TaskControl.h"
#include "platform/sim/SimCodeIdentity.h"
#include "platform/sim/SimForeignThread.h"
#include "platform/sim/SimSupervisorIpc.h"
#include "platform/sim/SimTaskControl.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvane::platform::sim {

// A process of the supervision world. Every process has a serial number of its own, so a task of an ended process
// never names a later process that got the same pid.
struct SimSupervisedProcess {
    std::int32_t pid = 0;
    std::uint32_t uid = 501;
    std::uint64_t serial = 0;
    std::filesystem::path executable = {};
    // The code it runs, fixed at its start: a later change of the file on disk does not change it.
    std::optional<SigningInfo> runningCode = std::nullopt;
    // Its executable was replaced or removed on disk since it started (its code can no longer be read).
    bool executableDeleted = false;
    bool alive = true;
    // None: the footprint query fails.
    std::optional<std::uint64_t> footprint = 100ull << 20;
    bool exitsOnTerminationSignal = true;
    // False: the process survives task termination (the platform failed to end it).
    bool exitsOnTerminate = true;
    int terminationSignals = 0;
    int terminations = 0;
};

// What the next launch of checked code does.
struct SimLaunchScript {
    enum class Outcome { started, failed, neverCompletes };
    Outcome outcome = Outcome::started;
    // The new process's pid (started).
    std::int32_t pid = 0;
    // When the completion runs, after the launch was asked for.
    concurrency::Duration delay = std::chrono::milliseconds(200);
    // What happens to the started process between its start and the completion (it ends at once, say).
    std::function<void(std::int32_t pid)> beforeCompletion = {};
};

struct SimLaunchRecord {
    SigningInfo code;
    std::optional<std::int32_t> pid;
};

// Where the simulated connections deliver: a virtual-time serial queue per connection end (deterministic, the
// default), or a real thread of the world's own (to exercise callers against deliveries from another thread).
enum class SimSupervisorDelivery { virtualQueue, foreignThread };

// The processes, code on disk and supervisor connections of a simulated machine, behind the three supervision ports:
// code identity (one for the machine), task control and supervisor IPC (one per process). A test describes both
// executables and drives them:
//
//     SimSupervisionWorld world(time);
//     world.installCode(applicationInfo);
//     world.installCode(helperInfo);
//     world.startProcess({.pid = 4242, .executable = applicationInfo.executable});
//     world.startProcess({.pid = 4300, .executable = helperInfo.executable});
//     world.registerService(std::string(kMemorySupervisorServiceName), 4300);
//     auto connection = world.supervisorIpc(4242).connectToService(kMemorySupervisorServiceName);
//
// Thread-safe: deliveries may come from the world's foreign thread while the test calls in.
class SimSupervisionWorld {
public:
    struct ProcessSpec {
        std::int32_t pid = 0;
        std::filesystem::path executable = {};
        // None: the world's user.
        std::optional<std::uint32_t> uid = std::nullopt;
    };

    explicit SimSupervisionWorld(concurrency::VirtualTime& time, std::uint32_t uid = 501);
    ~SimSupervisionWorld();
    SimSupervisionWorld(const SimSupervisionWorld&) = delete;
    SimSupervisionWorld& operator=(const SimSupervisionWorld&) = delete;

    concurrency::VirtualTime& time() { return time_; }
    std::uint32_t uid() const { return uid_; }

    // Code on disk, by `info.executable`. Installing over existing code replaces the file: processes running the old
    // one see their executable deleted, as on a real disk.
    void installCode(SigningInfo info);
    void removeCode(const std::filesystem::path& executable);
    std::optional<SigningInfo> codeAt(const std::filesystem::path& executable) const;

    // Starts a process running the code installed at `spec.executable` (none when nothing is there). A pid in use by
    // a live process is a test error.
    void startProcess(ProcessSpec spec);
    // The process's state (a copy); none for a pid never used.
    std::optional<SimSupervisedProcess> process(std::int32_t pid) const;
    // Changes a process (live or ended) in place.
    void changeProcess(std::int32_t pid, const std::function<void(SimSupervisedProcess&)>& change);
    void setFootprint(std::int32_t pid, std::optional<std::uint64_t> bytes);
    // Ends a process: its tasks report it gone, and its connections end (the peers see an interruption).
    void exitProcess(std::int32_t pid);

    // The ports. The world outlives them and every task, connection and code object they give.
    SimCodeIdentity& codeIdentity() { return codeIdentity_; }
    SimTaskControl& taskControl(std::int32_t pid);
    SimSupervisorIpc& supervisorIpc(std::int32_t pid);

    // Supervisor IPC script.
    // The service `name` is offered by the process `pid` (its listener gets the connections).
    void registerService(std::string name, std::int32_t pid);
    void setDelivery(SimSupervisorDelivery delivery);
    // With foreign-thread delivery: returns once that thread has delivered everything due (deliveries it makes in
    // turn included). Virtual queues are run by the test's virtual time instead.
    void waitForForeignDeliveries();
    // Every message takes this long to arrive (virtual queues only).
    void setMessageLatency(concurrency::Duration latency);
    // The system ends every open connection: both ends see only an invalidation.
    void invalidateAllConnections();
    // Every open connection is interrupted as if the peer had crashed, without any process ending.
    void interruptAllConnections();
    std::size_t openConnectionCount() const;

    // Code identity script.
    // The platform refuses to make requirements.
    void refuseRequirements(bool refuse);
    void scriptLaunch(SimLaunchScript script);
    std::vector<SimLaunchRecord> launches() const;

    // Used by the simulated ports.
    // A context that delivers like the platform's own threads: a new virtual-time serial queue, or the foreign thread.
    std::shared_ptr<concurrency::Executor> makeDeliveryContext(const std::string& label);
    concurrency::Duration messageLatency() const;
    std::optional<std::int32_t> servicePid(std::string_view name) const;
    bool offersService(std::int32_t pid) const;
    void registerChannel(const std::shared_ptr<SimSupervisorChannel>& channel);

private:
    friend class SimCodeIdentity;

    std::vector<std::shared_ptr<SimSupervisorChannel>> openChannels() const;

    concurrency::VirtualTime& time_;
    const std::uint32_t uid_;
    mutable std::mutex mutex_;
    std::map<std::filesystem::path, SigningInfo> code_;
    std::map<std::int32_t, SimSupervisedProcess> processes_;
    std::uint64_t nextSerial_ = 1;
    std::map<std::string, std::int32_t> services_;
    SimSupervisorDelivery delivery_ = SimSupervisorDelivery::virtualQueue;
    concurrency::Duration latency_{0};
    bool refuseRequirements_ = false;
    std::vector<SimLaunchScript> launchScripts_;
    std::vector<SimLaunchRecord> launches_;
    std::vector<std::weak_ptr<SimSupervisorChannel>> channels_;
    SimCodeIdentity codeIdentity_{*this};
    std::map<std::int32_t, std::unique_ptr<SimTaskControl>> taskControls_;
    std::map<std::int32_t, std::unique_ptr<SimSupervisorIpc>> ipcs_;
    // Declared last, so destroyed first: no delivery runs while the rest of the world goes away.
    std::unique_ptr<SimForeignThread> foreignThread_;
};

} // namespace orvane::platform::sim
