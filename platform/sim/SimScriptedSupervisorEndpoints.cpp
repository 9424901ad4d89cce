#include "platform/sim/SimScriptedSupervisorEndpoints.h"

namespace orvane::platform::sim {

void SimScriptedSupervisorApp::applyPressure(std::int64_t level, std::string generation, SupervisorBoolReply reply) {
    SimSupervisorCall call;
    // The selector is the key that scripts and held queues are looked up by, so it must match the
    // string a test passes to script and answerHeld.
    call.selector = "applyPressure";
    call.generation = std::move(generation);
    call.level = level;
    handle(std::move(call), std::move(reply));
}

void SimScriptedSupervisorApp::reportMonitorHealth(std::string event, std::string generation,
                                                   SupervisorBoolReply reply) {
    SimSupervisorCall call;
    call.selector = "reportMonitorHealth";
    call.generation = std::move(generation);
    call.event = std::move(event);
    handle(std::move(call), std::move(reply));
}

void SimScriptedSupervisorApp::prepareForTermination(std::string generation, bool enforceDeadline,
                                                     SupervisorBoolReply reply) {
    SimSupervisorCall call;
    call.selector = "prepareForTermination";
    call.generation = std::move(generation);
    call.enforceDeadline = enforceDeadline;
    handle(std::move(call), std::move(reply));
}

// Replaces any earlier script for the selector; it affects only calls that arrive afterwards, and
// replies already held stay queued.
void SimScriptedSupervisorApp::script(const std::string& selector, SimAnswerMode mode, bool value) {
    std::lock_guard lock(mutex_);
    scripts_[selector] = {mode, value};
}

bool SimScriptedSupervisorApp::answerHeld(const std::string& selector, bool value) {
    SupervisorBoolReply reply;
    {
        std::lock_guard lock(mutex_);
        // operator[] inserts an empty queue for a selector never seen, which then reports false.
        auto& queue = held_[selector];
        if (queue.empty())
            return false;
        reply = std::move(queue.front());
        queue.pop_front();
    }
    // Called outside the lock, so a reply that calls back into this object does not deadlock on
    // the non-recursive mutex_.
    reply(value);
    return true;
}

std::vector<SimSupervisorCall> SimScriptedSupervisorApp::calls() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller can read it while other threads keep calling in.
    return calls_;
}

void SimScriptedSupervisorApp::handle(SimSupervisorCall call, SupervisorBoolReply reply) {
    call.thread = std::this_thread::get_id();
    Script script;
    {
        std::lock_guard lock(mutex_);
        // operator[] default-constructs a Script for an unscripted selector (immediately, true),
        // so unscripted calls are answered true.
        script = scripts_[call.selector];
        if (script.mode == SimAnswerMode::held)
            held_[call.selector].push_back(std::move(reply));
        calls_.push_back(std::move(call));
    }
    // The script was copied under the lock, so the answer uses the script in force when the call
    // arrived.
    if (script.mode == SimAnswerMode::immediately)
        reply(script.value);
}

void SimScriptedSupervisorService::bindTask(SupervisorBindRequest request, SupervisorTextReply reply) {
    SimSupervisorCall call;
    call.selector = "bindTask";
    call.generation = request.generation;
    call.launchNonce = request.launchNonce;
    call.bundleIdentifier = request.bundleIdentifier;
    call.buildIdentifier = request.buildIdentifier;
    // taskPid is set only when a task came with the request and its processId() yields a value; it
    // is read before the task is moved away below.
    if (request.task)
        if (auto pid = request.task->processId())
            call.taskPid = *pid;
    {
        std::lock_guard lock(mutex_);
        if (request.task)
            tasks_.push_back(std::move(request.task));
    }
    handle(std::move(call), std::move(reply));
}

void SimScriptedSupervisorService::heartbeat(SupervisorHeartbeat heartbeat, SupervisorTextReply reply) {
    SimSupervisorCall call;
    call.selector = "heartbeat";
    call.generation = std::move(heartbeat.generation);
    call.launchNonce = std::move(heartbeat.launchNonce);
    call.ordinal = heartbeat.ordinal;
    call.monotonicNanoseconds = heartbeat.monotonicNanoseconds;
    handle(std::move(call), std::move(reply));
}

void SimScriptedSupervisorService::script(const std::string& selector, SimAnswerMode mode, std::string value) {
    std::lock_guard lock(mutex_);
    scripts_[selector] = {mode, std::move(value)};
}

bool SimScriptedSupervisorService::answerHeld(const std::string& selector, std::string value) {
    SupervisorTextReply reply;
    {
        std::lock_guard lock(mutex_);
        auto& queue = held_[selector];
        if (queue.empty())
            return false;
        reply = std::move(queue.front());
        queue.pop_front();
    }
    // Example: after script("heartbeat", held, "") a heartbeat is queued, and
    // answerHeld("heartbeat", "late") then replies "late" and returns true.
    reply(std::move(value));
    return true;
}

std::vector<SimSupervisorCall> SimScriptedSupervisorService::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::unique_ptr<TaskPort>> SimScriptedSupervisorService::takeTasks() {
    std::lock_guard lock(mutex_);
    return std::move(tasks_);
}

void SimScriptedSupervisorService::handle(SimSupervisorCall call, SupervisorTextReply reply) {
    call.thread = std::this_thread::get_id();
    Script script;
    {
        std::lock_guard lock(mutex_);
        // find is used instead of operator[], so an unscripted selector leaves scripts_ unchanged
        // and gets the defaults below.
        auto found = scripts_.find(call.selector);
        if (found != scripts_.end())
            script = found->second;
        else
            script.value = call.selector == "bindTask" ? "ready" : "accepted";
        if (script.mode == SimAnswerMode::held)
            held_[call.selector].push_back(std::move(reply));
        calls_.push_back(std::move(call));
    }
    if (script.mode == SimAnswerMode::immediately)
        reply(script.value);
}

} // namespace orvane::platform::sim
