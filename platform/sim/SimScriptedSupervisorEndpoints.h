#pragma once

#include "platform/ipc/SupervisorEndpoints.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvane::platform::sim {

// How a scripted endpoint answers one kind of call: at once with a value, or not at once (the test answers the held
// reply later with answerHeld), or never (the reply is dropped unanswered).
enum class SimAnswerMode { immediately, held, never };

// One call that reached a scripted endpoint.
struct SimSupervisorCall {
    std::string selector; // "bindTask", "heartbeat", "applyPressure", "reportMonitorHealth", "prepareForTermination"
    std::string generation;
    std::string launchNonce;             // bindTask, heartbeat
    std::string bundleIdentifier;        // bindTask
    std::string buildIdentifier;         // bindTask
    std::optional<std::int32_t> taskPid; // bindTask: the pid of the task it carried; none without a task or when gone
    std::uint64_t ordinal = 0;           // heartbeat
    std::uint64_t monotonicNanoseconds = 0;
    std::int64_t level = 0;       // applyPressure
    std::string event;            // reportMonitorHealth
    bool enforceDeadline = false; // prepareForTermination
    std::thread::id thread;       // where it was delivered
};

// The application's side, scripted: records every call of the supervisor and answers by script (true by default).
// Thread-safe.
class SimScriptedSupervisorApp final : public SupervisorApp {
public:
    void applyPressure(std::int64_t level, std::string generation, SupervisorBoolReply reply) override;
    void reportMonitorHealth(std::string event, std::string generation, SupervisorBoolReply reply) override;
    void prepareForTermination(std::string generation, bool enforceDeadline, SupervisorBoolReply reply) override;

    // Script for one selector: the mode and the value of immediate answers.
    void script(const std::string& selector, SimAnswerMode mode, bool value = true);
    // Answers the oldest held reply of `selector`; false when none is held.
    bool answerHeld(const std::string& selector, bool value);
    std::vector<SimSupervisorCall> calls() const;

private:
    void handle(SimSupervisorCall call, SupervisorBoolReply reply);

    struct Script {
        SimAnswerMode mode = SimAnswerMode::immediately;
        bool value = true;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Script> scripts_;
    std::map<std::string, std::deque<SupervisorBoolReply>> held_;
    std::vector<SimSupervisorCall> calls_;
};

// The supervisor's service, scripted: records binds (keeping the tasks they carried) and heartbeats, and answers
// "ready" and "accepted" unless scripted otherwise. Thread-safe.
class SimScriptedSupervisorService final : public SupervisorService {
public:
    void bindTask(SupervisorBindRequest request, SupervisorTextReply reply) override;
    void heartbeat(SupervisorHeartbeat heartbeat, SupervisorTextReply reply) override;

    void script(const std::string& selector, SimAnswerMode mode, std::string value);
    bool answerHeld(const std::string& selector, std::string value);
    std::vector<SimSupervisorCall> calls() const;
    // The tasks received with binds, in order (taken: the service no longer holds them).
    std::vector<std::unique_ptr<TaskPort>> takeTasks();

private:
    void handle(SimSupervisorCall call, SupervisorTextReply reply);

    struct Script {
        SimAnswerMode mode = SimAnswerMode::immediately;
        std::string value;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Script> scripts_;
    std::map<std::string, std::deque<SupervisorTextReply>> held_;
    std::vector<SimSupervisorCall> calls_;
    std::vector<std::unique_ptr<TaskPort>> tasks_;
};

} // namespace orvane::platform::sim
