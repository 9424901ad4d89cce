/*
 * Answers code identity questions from the simulated supervision world: opening code and reading a
 * process's running code look the world up and apply the completeness check, while launches take
 * the next scripted outcome, then start the process on a delivery context and call the completion
 * there. Each launch is recorded in the world with its signing information first and gets its pid
 * only once the process has started. The world's script fields are read under its mutex.
 */
#include "platform/sim/SimCodeIdentity.h"

#include "platform/sim/SimSupervisionWorld.h"

namespace orvane::platform::sim {
namespace {

std::unexpected<CodeIdentityError> simCodeFailure(CodeIdentityErrorCode code, std::string detail) {
    return std::unexpected(CodeIdentityError(code, "code identity: " + std::move(detail)));
}

// The same completeness rules the real reader applies to what it reads.
bool isCompleteSigningInfo(const SigningInfo& info) {
    return !info.identifier.empty() && !info.teamIdentifier.empty() && info.codeHash.size() >= kMinimumCodeHashBytes &&
           !info.buildIdentifier.empty() && info.buildIdentifier.size() <= kMaximumBuildIdentifierLength;
}

} // namespace

std::expected<std::unique_ptr<StaticCode>, CodeIdentityError>
SimCodeIdentity::openStaticCode(const std::filesystem::path& executable) {
    // The signing information is copied as it is now; later changes to the world's disk do not
    // reach the returned code.
    auto info = world_.codeAt(executable);
    if (!info)
        return simCodeFailure(CodeIdentityErrorCode::notFound, "no code at " + executable.string());
    if (!isCompleteSigningInfo(*info))
        return simCodeFailure(CodeIdentityErrorCode::invalid, "incomplete signing information");
    return std::make_unique<SimStaticCode>(std::move(*info));
}

std::expected<SigningInfo, CodeIdentityError> SimCodeIdentity::runningCode(std::int32_t pid) {
    auto process = world_.process(pid);
    // A dead process reads as not found, like one that never existed; because of the check order,
    // a dead process with a deleted executable still reads as not found.
    if (!process || !process->alive)
        return simCodeFailure(CodeIdentityErrorCode::notFound, "no process " + std::to_string(pid));
    if (process->executableDeleted)
        return simCodeFailure(CodeIdentityErrorCode::deleted, "executable of " + std::to_string(pid) + " deleted");
    if (!process->runningCode)
        return simCodeFailure(CodeIdentityErrorCode::unreadable, "no code for " + std::to_string(pid));
    if (!isCompleteSigningInfo(*process->runningCode))
        return simCodeFailure(CodeIdentityErrorCode::invalid, "incomplete signing information");
    return *process->runningCode;
}

std::expected<CodeRequirement, CodeIdentityError> SimCodeIdentity::makeRequirement(std::string_view teamIdentifier,
                                                                                   std::string_view identifier) {
    std::lock_guard lock(world_.mutex_);
    if (world_.refuseRequirements_ || teamIdentifier.empty() || identifier.empty())
        return simCodeFailure(CodeIdentityErrorCode::requirementRefused, "requirement refused");
    return CodeRequirement{std::string(teamIdentifier), std::string(identifier)};
}

std::expected<void, CodeIdentityError> SimCodeIdentity::checkRunningCode(std::int32_t pid,
                                                                         const CodeRequirement& requirement) {
    auto running = runningCode(pid);
    if (!running)
        return std::unexpected(running.error());
    // Only team and identifier are compared; an error from reading the running code is passed on
    // unchanged.
    if (running->teamIdentifier != requirement.teamIdentifier || running->identifier != requirement.identifier)
        return simCodeFailure(CodeIdentityErrorCode::requirementNotMet,
                              "process " + std::to_string(pid) + " does not meet the requirement");
    return {};
}

void SimCodeIdentity::launch(const StaticCode& code, LaunchCompletion completion) {
    SimLaunchScript script;
    {
        std::lock_guard lock(world_.mutex_);
        // Scripts are used once each, oldest first; with none queued, a default-constructed script
        // is used.
        if (!world_.launchScripts_.empty()) {
            script = world_.launchScripts_.front();
            world_.launchScripts_.erase(world_.launchScripts_.begin());
        }
        // A started launch without a scripted pid takes the lowest free pid from 1000 up: with
        // 1000 and 1001 taken it gets 1002.
        if (script.outcome == SimLaunchScript::Outcome::started && script.pid == 0) {
            script.pid = 1000;
            while (world_.processes_.contains(script.pid))
                ++script.pid;
        }
        // The launch is recorded before its outcome is known, so a failed or never-completing
        // launch also shows up, with no pid.
        world_.launches_.push_back({code.signingInfo(), std::nullopt});
    }
    // The completion is dropped here and is never called.
    if (script.outcome == SimLaunchScript::Outcome::neverCompletes)
        return;
    auto context = world_.makeDeliveryContext("sim-launch");
    auto info = code.signingInfo();
    // The lambda holds the context, which keeps it alive until the delayed work has run.
    context->postAfter(script.delay, [this, context, script, info, completion = std::move(completion)] {
        if (script.outcome == SimLaunchScript::Outcome::failed) {
            completion(simCodeFailure(CodeIdentityErrorCode::launchFailed, "launch failed"));
            return;
        }
        // The checked image is the image run, whatever the disk holds now.
        world_.startProcess({.pid = script.pid, .executable = info.executable});
        // If the disk no longer holds the code that was checked, the process still runs the
        // checked image but is marked as having its executable deleted, so runningCode reports it
        // as deleted.
        const bool replacedSinceChecked = world_.codeAt(info.executable) != info;
        world_.changeProcess(script.pid, [&](SimSupervisedProcess& process) {
            process.runningCode = info;
            process.executableDeleted = replacedSinceChecked;
        });
        {
            std::lock_guard lock(world_.mutex_);
            // Every record of the same code still without a pid gets this one.
            for (auto& record : world_.launches_)
                if (record.code == info && !record.pid)
                    record.pid = script.pid;
        }
        // The hook sees the process already started, before the caller learns its pid.
        if (script.beforeCompletion)
            script.beforeCompletion(script.pid);
        completion(script.pid);
    });
}

} // namespace orvane::platform::sim
