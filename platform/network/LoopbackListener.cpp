#include "platform/network/LoopbackListener.h"

#include <cstring>

namespace orvane::platform {

LoopbackError::LoopbackError(LoopbackErrorCode code, std::string description, int osErrno)
    : Error(osErrno != 0 ? description + ": " + std::strerror(osErrno) : description), code_(code), osErrno_(osErrno) {}

} // namespace orvane::platform
