/*
 * Both services answer at once that they are unavailable. Subscribing yields a
 * `CrashPayloadsError`, and every primary-selection read completes with `unavailable()` whatever
 * the pid or limits.
 */
#include "platform/linux/UnavailableDesktopServices.h"

namespace orvane::platform::linux_host {

std::expected<concurrency::Subscription, CrashPayloadsError> UnavailableCrashPayloads::subscribe(Handler) {
    return std::unexpected(CrashPayloadsError("crash diagnostics are not available"));
}

concurrency::Task<PrimarySelectionRead> UnavailablePrimarySelection::readHeldBy(std::int32_t,
                                                                                PrimarySelectionReadLimits) {
    co_return PrimarySelectionRead::unavailable();
}

} // namespace orvane::platform::linux_host
