#pragma once

#include "concurrency/Error.h"

#include <string>
#include <string_view>

namespace brannoch {

enum class SupervisorFailureCode {
    invalidIdentity,    // a peer or code check failed (pid, user, identifier, build, executable, task-to-pid mapping)
    taskUnavailable,    // the task handle sent with the bind is missing or does not belong to the peer
    samplerUnavailable, // the footprint query on the task failed
    receiptUnavailable, // the recovery receipt could not be written or verified
    targetImageChanged, // the application's code on disk or in the running process is no longer the recorded one
    peerEnded,          // the process has ended, so what it ran can no longer be read
};

std::string_view supervisorFailureCodeName(SupervisorFailureCode code);

// The helper's one error type; callers branch on code().
class SupervisorFailure : public orvane::CodedError<SupervisorFailureCode> {
public:
    explicit SupervisorFailure(SupervisorFailureCode code, std::string detail = {});
};

} // namespace brannoch
