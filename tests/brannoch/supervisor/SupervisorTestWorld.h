/*
 * Builds a simulated machine in which the helper's listener serves a scripted application, with
 * every step driven by virtual time. The constructor installs the application's code, starts both
 * processes, registers the supervisor service under the helper's pid and hands each incoming
 * connection to the listener. A test then calls connect, which stores the connection that bind and
 * heartbeat send over, so connect must come first. Each request goes through the private call
 * template, which sends it, runs the clock until idle and returns whatever reply arrived. The
 * query methods read back the scripted app's recorded calls and the helper process's exit
 * requests.
 */
#pragma once

// A simulated machine with the application and its helper: the helper's listener, session and private files on
// virtual time, and a scripted application on the other end of the connection.

#include "brannoch/supervisor/CodeIdentityAuthority.h"
#include "brannoch/supervisor/RecoveryReceiptWriter.h"
#include "brannoch/supervisor/SupervisorListener.h"
#include "concurrency/VirtualTime.h"
#include "platform/sim/SimCrypto.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimProcess.h"
#include "platform/sim/SimScriptedSupervisorEndpoints.h"
#include "platform/sim/SimSupervisionWorld.h"
#include "platform/sim/SimSystemState.h"
#include "shared/MemorySupervisorDirectory.h"
#include "tests/support/TemporaryDirectory.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brannoch::testing {

// The application runs under this pid, and connect uses it by default, so bind's default task is
// this process's own task.
inline constexpr std::int32_t kApplicationPid = 4242;
// The supervisor service is registered under this pid, and the listener runs on its IPC endpoint.
inline constexpr std::int32_t kHelperPid = 4300;
inline constexpr const char* kApplicationBundleFolder = "/Applications/Orvane";
inline constexpr const char* kApplicationExecutable = "/Applications/Orvane/orvane";
// Installed as the application's build, so bind sends it unless the overrides replace it.
inline constexpr const char* kApplicationBuild = "0123456789abcdef0123456789abcdef01234567";
// Default generation for bind, and the generation every heartbeat sends.
inline constexpr const char* kWorldGeneration = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
// Default launch nonce for bind and heartbeat; passing another one lets a test send a mismatch.
inline constexpr const char* kWorldLaunchNonce = "2f1c0b7e-8d3a-4e55-9a41-7c2d9e0f1a2b";
// One gibibyte in bytes: 1 << 30 = 1,073,741,824.
inline constexpr std::uint64_t kWorldGiB = 1ull << 30;

// The application's code as the world's disk holds it.
inline orvane::platform::SigningInfo applicationCode(std::string identifier = "com.varnel.dictation",
                                                     std::uint8_t hashByte = 0xab) {
    // The code hash is 32 copies of hashByte, so a test can give the same identifier a different
    // hash by changing only that byte.
    return orvane::platform::SigningInfo{.identifier = std::move(identifier),
                                         .teamIdentifier = "K3PD2WQ7LM",
                                         .executable = kApplicationExecutable,
                                         .codeHash = std::vector<std::uint8_t>(32, hashByte),
                                         .buildIdentifier = kApplicationBuild};
}

// What a test bind changes from the application's own values.
struct SupervisorBindOverrides {
    // When empty, bind sends the identifier of the code installed at the application's executable.
    std::optional<std::string> bundleIdentifier = {};
    std::optional<std::string> buildIdentifier = {};
    std::string generation = kWorldGeneration;
    std::string launchNonce = kWorldLaunchNonce;
    // When set, bind takes this pid's own task instead of the application's; it is ignored when
    // withoutTask is true.
    std::optional<std::int32_t> taskOf = {}; // the task of another process of the world
    // When true, bind sends a null task.
    bool withoutTask = false;
};

class SupervisorTestWorld {
public:
    // The member initializers depend on declaration order: time_ comes before world_ and the
    // listener's queue, root_ before fileSystem_, and world_ before identities_. The
    // physical-memory callback reads systemState_ live, so later changes to it reach the listener.
    explicit SupervisorTestWorld(orvane::platform::SigningInfo application = applicationCode(),
                                 std::filesystem::path helperBundle = kApplicationBundleFolder)
        : fileSystem_(root_.path()), identities_(world_.codeIdentity(), std::move(helperBundle), world_.uid()),
          writer_(fileSystem_, crypto_), listener_({.queue = brannoch::SupervisorListener::makeQueue(time_),
                                                    .identities = identities_,
                                                    .codeIdentity = world_.codeIdentity(),
                                                    .physicalMemory = [this] { return systemState_.physicalMemory(); },
                                                    .fileSystem = fileSystem_,
                                                    .receiptWriter = writer_,
                                                    .process = helperProcess_}) {
        // Termination requests wait for the test's answer unless it scripts one.
        app_->script("prepareForTermination", orvane::platform::sim::SimAnswerMode::held);
        // bind later reads this code back through codeAt to fill in the identifier and build.
        world_.installCode(std::move(application));
        world_.startProcess({.pid = kApplicationPid, .executable = kApplicationExecutable});
        world_.startProcess({.pid = kHelperPid, .executable = "/Applications/Orvane/brannoch"});
        // Registering under the helper's pid is what lets connectToService from the application's
        // pid reach the helper.
        world_.registerService(std::string(orvane::platform::kMemorySupervisorServiceName), kHelperPid);
        (void)world_.supervisorIpc(kHelperPid)
            .resumeListener([this](std::shared_ptr<orvane::platform::SupervisorHelperConnection> connection) {
                // The listener's verdict on each new connection is returned to the simulated IPC,
                // which accepts or drops the connection accordingly.
                return listener_.shouldAcceptNewConnection(connection);
            });
    }

    orvane::concurrency::VirtualTime& time() { return time_; }
    orvane::platform::sim::SimSupervisionWorld& world() { return world_; }
    orvane::platform::sim::SimSystemState& systemState() { return systemState_; }
    orvane::platform::sim::SimFileSystem& fileSystem() { return fileSystem_; }
    SupervisorListener& listener() { return listener_; }
    orvane::platform::sim::SimScriptedSupervisorApp& app() { return *app_; }

    // Every later termination request is answered at once with `ready`.
    void answerFinalizationAtOnce(bool ready) {
        app_->script("prepareForTermination", orvane::platform::sim::SimAnswerMode::immediately, ready);
    }
    // Answers the oldest termination request still waiting.
    void answerHeldFinalization(bool ready) { app_->answerHeld("prepareForTermination", ready); }

    // Levels of every applyPressure call the app received, in arrival order; empty when there were
    // none.
    std::vector<std::int64_t> pressures() const {
        std::vector<std::int64_t> levels;
        for (const auto& call : app_->calls())
            if (call.selector == "applyPressure")
                levels.push_back(call.level);
        return levels;
    }
    // Events of every reportMonitorHealth call, in arrival order.
    std::vector<std::string> health() const {
        std::vector<std::string> events;
        for (const auto& call : app_->calls())
            if (call.selector == "reportMonitorHealth")
                events.push_back(call.event);
        return events;
    }
    // The enforce flag of every termination request, in order.
    std::vector<bool> finalizationRequests() const {
        std::vector<bool> enforced;
        for (const auto& call : app_->calls())
            if (call.selector == "prepareForTermination")
                enforced.push_back(call.enforceDeadline);
        return enforced;
    }

    // The application connects from `pid` (started when it is not the application).
    std::shared_ptr<orvane::platform::SupervisorClientConnection> connect(std::int32_t pid = kApplicationPid) {
        // An empty result means the service could not be reached; connect then returns null and
        // keeps the previous connection_.
        auto connection = world_.supervisorIpc(pid).connectToService(orvane::platform::kMemorySupervisorServiceName);
        if (!connection)
            return nullptr;
        (*connection)->setExportedObject(app_);
        (*connection)->setInvalidationHandler([this] { ++applicationInvalidations_; });
        (*connection)->activate();
        // Running until idle lets the listener decide on the connection and finish any work it
        // starts before connect returns.
        time_.runUntilIdle();
        // Later requests use this connection, so each successful connect replaces the one before
        // it.
        connection_ = *connection;
        return connection_;
    }

    // Binds over the current connection and gives the reply, or none when none came.
    std::optional<std::string> bind() { return bind(SupervisorBindOverrides{}); }
    std::optional<std::string> bind(SupervisorBindOverrides overrides) {
        // Stays null when withoutTask is set, so bindTask receives no task port.
        std::unique_ptr<orvane::platform::TaskPort> task;
        if (!overrides.withoutTask)
            task = std::move(*world_.taskControl(overrides.taskOf.value_or(kApplicationPid)).ownTask());
        // Only the fields set in the overrides change; everything else comes from the installed
        // code.
        const auto code = world_.codeAt(kApplicationExecutable);
        // call invokes this lambda before it returns, so capturing task and overrides by reference
        // stays within their lifetime.
        return call([&](orvane::platform::SupervisorService& service, orvane::platform::SupervisorTextReply reply) {
            service.bindTask({std::move(task), overrides.bundleIdentifier.value_or(code->identifier),
                              overrides.buildIdentifier.value_or(code->buildIdentifier), overrides.generation,
                              overrides.launchNonce},
                             std::move(reply));
        });
    }

    std::optional<std::string> heartbeat(std::uint64_t ordinal, std::string launchNonce = kWorldLaunchNonce) {
        // The timestamp is the raw tick count of virtual uptime, in the unit of VirtualTime's
        // duration.
        const auto now = static_cast<std::uint64_t>(time_.uptime().time_since_epoch().count());
        return call([&](orvane::platform::SupervisorService& service, orvane::platform::SupervisorTextReply reply) {
            service.heartbeat({kWorldGeneration, launchNonce, ordinal, now}, std::move(reply));
        });
    }

    // Connects and binds with the application's footprint at `footprint`; the first sample follows 5 s later.
    void bindWithFootprint(std::uint64_t footprint) {
        // The footprint is set before connecting so that it is already in place when sampling
        // starts after the bind.
        world_.setFootprint(kApplicationPid, footprint);
        connect();
        bind();
    }

    // Runs until the helper ended; its exit status, or none while it runs on.
    std::optional<int> exitStatus() const {
        // Only the first exit request is reported; exitCount shows whether there were more.
        const auto exits = helperProcess_.immediateExitRequests();
        return exits.empty() ? std::nullopt : std::optional(exits.front());
    }
    std::size_t exitCount() const { return helperProcess_.immediateExitRequests().size(); }
    // Incremented by the invalidation handler that connect installs, so it counts invalidations
    // seen on the application's side.
    int applicationInvalidations() const { return applicationInvalidations_; }

    std::filesystem::path supervisorFolder() const {
        // The folder is derived from the simulated file system for that identifier, and the result
        // is dereferenced without a check.
        return *orvane::MemorySupervisorDirectory::path(fileSystem_, "com.varnel.dictation");
    }

private:
    template <class Send>
    std::optional<std::string> call(Send send) {
        // Connection errors are ignored here; a missing service yields nullopt and nothing is
        // sent.
        auto service = connection_->remoteService([](const orvane::platform::SupervisorIpcError&) {});
        if (!service)
            return std::nullopt;
        // The callback owns the reply slot through a shared_ptr, so the slot stays valid wherever
        // the service keeps the callback.
        auto reply = std::make_shared<std::optional<std::string>>();
        send(*service, [reply](std::string text) { *reply = std::move(text); });
        // Any reply scheduled on virtual time is delivered here. If the service never answers, the
        // slot stays empty and the caller gets nullopt.
        time_.runUntilIdle();
        return *reply;
    }

    // Declared first because world_ and the listener's queue are built from it.
    orvane::concurrency::VirtualTime time_;
    orvane::testsupport::TemporaryDirectory root_;
    orvane::platform::sim::SimSupervisionWorld world_{time_};
    orvane::platform::sim::SimProcess helperProcess_;
    orvane::platform::sim::SimSystemState systemState_;
    orvane::platform::sim::SimFileSystem fileSystem_;
    orvane::platform::sim::SimCrypto crypto_;
    CodeIdentityAuthority identities_;
    RecoveryReceiptWriter writer_;
    SupervisorListener listener_;
    // Shared with every connection as its exported object, so recorded calls and scripted answers
    // persist across reconnects.
    std::shared_ptr<orvane::platform::sim::SimScriptedSupervisorApp> app_ =
        std::make_shared<orvane::platform::sim::SimScriptedSupervisorApp>();
    std::shared_ptr<orvane::platform::SupervisorClientConnection> connection_;
    int applicationInvalidations_ = 0;
};

} // namespace brannoch::testing
