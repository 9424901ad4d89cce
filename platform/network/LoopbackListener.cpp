/*
 * Builds a loopback error and adds the system's text for `osErrno` to the description when it is
 * nonzero.
 */
#include "platform/network/LoopbackListener.h"

#include <cstring>

namespace orvane::platform {

LoopbackError::LoopbackError(LoopbackErrorCode code, std::string description, int osErrno)
    : CodedError(code, osErrno != 0 ? description + ": " + std::strerror(osErrno) : description), osErrno_(osErrno) {}

} // namespace orvane::platform
