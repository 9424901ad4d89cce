/*
 * Installs signing info for the app and the helper in a simulated supervision world, starts both
 * processes and registers the helper under the supervisor service name. The helper's listener
 * exports the scripted service on each accepted connection and keeps that connection, so tests can
 * call back into the app. makeClient wires handlers that record pressure levels, health events,
 * finalization questions and failures. Tests may alter the process or world after construction,
 * then call start(); callApp only works once the helper has accepted a connection.
 */
#pragma once

// The application's supervisor client on a simulated machine, with a scripted helper on the other end.

#include "concurrency/VirtualTime.h"
#include "orvane/shell/memory/PublicReleaseMemorySupervisorClient.h"
#include "platform/sim/SimCrypto.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimProcess.h"
#include "platform/sim/SimScriptedSupervisorEndpoints.h"
#include "platform/sim/SimSupervisionWorld.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvane::testsupport {

// Distinct pids let the world tell the app task apart from the helper when binding and resolving
// the service.
inline constexpr std::int32_t kClientAppPid = 4242;
inline constexpr std::int32_t kClientHelperPid = 4300;

struct MemorySupervisorClientWorld {
    concurrency::VirtualTime time;
    platform::sim::SimSupervisionWorld world{time};
    platform::sim::SimProcess process;
    platform::sim::SimCrypto crypto;
    platform::sim::SimLog log;
    std::shared_ptr<platform::sim::SimScriptedSupervisorService> helper =
        std::make_shared<platform::sim::SimScriptedSupervisorService>();
    std::shared_ptr<platform::SupervisorHelperConnection> helperConnection;

    std::vector<MemorySupervisorPressureLevel> pressures;
    std::vector<MemorySafetyDiagnosticAction> healthEvents;
    std::vector<bool> finalizationQuestions;
    // Returned by the finalization handler, so a test can flip it to make the app refuse
    // termination.
    bool readyForTermination = true;
    int failures = 0;
    std::shared_ptr<PublicReleaseMemorySupervisorClient> client;

    // The build identifier matches the TavrinSourceGitSHA set on the process, and the team
    // identifier is shared with the helper.
    static platform::SigningInfo clientAppCode() {
        return {.identifier = "com.varnel.dictation",
                .teamIdentifier = "K3PD2WQ7LM",
                .executable = "/Applications/Orvane/orvane",
                .codeHash = std::vector<std::uint8_t>(32, 0xab),
                .buildIdentifier = "abc123"};
    }
    // Tests pass another identifier to simulate a helper that is not signed as the expected
    // supervisor.
    static platform::SigningInfo clientHelperCode(std::string identifier = "com.varnel.dictation.memory-supervisor") {
        return {.identifier = std::move(identifier),
                .teamIdentifier = "K3PD2WQ7LM",
                .executable = "/Applications/Orvane/brannoch",
                .codeHash = std::vector<std::uint8_t>(32, 0xcd),
                .buildIdentifier = "abc123"};
    }

    explicit MemorySupervisorClientWorld(platform::SigningInfo helperCode = clientHelperCode()) {
        process.setBundleIdentifier("com.varnel.dictation");
        // This value must agree with the signing info's build identifier, and it is what the bind
        // request carries.
        process.setInfoValue("TavrinSourceGitSHA", platform::PropertyValue(std::string("abc123")));
        world.installCode(clientAppCode());
        world.installCode(std::move(helperCode));
        world.startProcess({.pid = kClientAppPid, .executable = "/Applications/Orvane/orvane"});
        world.startProcess({.pid = kClientHelperPid, .executable = "/Applications/Orvane/brannoch"});
        // Resolves the service name to the helper's pid; tests can re-register it to point
        // elsewhere.
        world.registerService(std::string(platform::kMemorySupervisorServiceName), kClientHelperPid);
        (void)world.supervisorIpc(kClientHelperPid)
            .resumeListener([this](std::shared_ptr<platform::SupervisorHelperConnection> connection) {
                connection->setExportedObject(helper);
                connection->activate();
                helperConnection = connection;
                return true;
            });
    }

    // Can return null when the bundle or build identifier does not qualify, and start() calls
    // activate on the result, so start() needs a process that yields a client.
    std::shared_ptr<PublicReleaseMemorySupervisorClient> makeClient() {
        return PublicReleaseMemorySupervisorClient::make(
            {.runtime = time,
             .process = process,
             .ipc = {world.supervisorIpc(kClientAppPid), world.taskControl(kClientAppPid), world.codeIdentity()},
             .crypto = crypto,
             .log = log},
            {.pressure = [this](MemorySupervisorPressureLevel level) { pressures.push_back(level); },
             .finalization =
                 [this](bool enforceDeadline) {
                     finalizationQuestions.push_back(enforceDeadline);
                     return readyForTermination;
                 },
             .failure = [this] { ++failures; },
             .health = [this](MemorySafetyDiagnosticAction action) { healthEvents.push_back(action); }});
    }

    // Keeps the helper's call order, which tests use to read heartbeat ordinals.
    std::vector<platform::sim::SimSupervisorCall> helperCalls(std::string_view selector) const {
        std::vector<platform::sim::SimSupervisorCall> matching;
        for (auto& call : helper->calls())
            if (call.selector == selector)
                matching.push_back(call);
        return matching;
    }

    // Creates and activates the client and runs until it has bound (or given up).
    void start() {
        client = makeClient();
        client->activate();
        time.runUntilIdle();
    }

    // A call of the helper to the application; the reply, or none when none came.
    template <class Send>
    std::optional<bool> callApp(Send send) {
        // Errors on the proxy are ignored here; a missing proxy gives nullopt.
        auto app = helperConnection->remoteApp([](const platform::SupervisorIpcError&) {});
        if (!app)
            return std::nullopt;
        // Shared so the reply slot outlives this frame if the callback is kept beyond it, and it
        // stays empty when no reply came.
        auto reply = std::make_shared<std::optional<bool>>();
        send(*app, [reply](bool value) { *reply = value; });
        time.runUntilIdle();
        return *reply;
    }
};

} // namespace orvane::testsupport
