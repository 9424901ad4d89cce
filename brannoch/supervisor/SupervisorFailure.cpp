/*
 * Turns each failure code into its fixed name, and builds the helper's error message from that
 * name plus an optional detail.
 */
#include "brannoch/supervisor/SupervisorFailure.h"

namespace brannoch {

std::string_view supervisorFailureCodeName(SupervisorFailureCode code) {
    switch (code) {
    case SupervisorFailureCode::invalidIdentity:
        return "invalidIdentity";
    case SupervisorFailureCode::taskUnavailable:
        return "taskUnavailable";
    case SupervisorFailureCode::samplerUnavailable:
        return "samplerUnavailable";
    case SupervisorFailureCode::receiptUnavailable:
        return "receiptUnavailable";
    case SupervisorFailureCode::targetImageChanged:
        return "targetImageChanged";
    case SupervisorFailureCode::peerEnded:
        return "peerEnded";
    }
    // Reached only for a value outside the listed enumerators, since the switch returns for each
    // of them.
    return "unknown";
}

namespace {

// For example, taskUnavailable with "no task came with the bind" gives "taskUnavailable: no task
// came with the bind", while an empty detail gives the bare name.
std::string supervisorFailureMessage(SupervisorFailureCode code, const std::string& detail) {
    std::string message(supervisorFailureCodeName(code));
    if (!detail.empty())
        message.append(": ").append(detail);
    return message;
}

} // namespace

SupervisorFailure::SupervisorFailure(SupervisorFailureCode code, std::string detail)
    : CodedError(code, supervisorFailureMessage(code, detail)) {}

} // namespace brannoch
