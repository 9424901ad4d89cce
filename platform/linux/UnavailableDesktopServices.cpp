#include "platform/linux/UnavailableDesktopServices.h"

namespace orvane::platform::linux_host {

std::expected<concurrency::Subscription, CrashPayloadsError> UnavailableCrashPayloads::subscribe(Handler) {
    return std::unexpected(CrashPayloadsError("crash diagnostics are not available"));
}

} // namespace orvane::platform::linux_host
