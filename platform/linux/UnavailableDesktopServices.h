#pragma once

#include "platform/CrashPayloads.h"
#include "platform/PrimarySelection.h"

namespace orvane::platform::linux_host {

// Desktop services without a counterpart here. Each says so honestly, the way a system without the service would:
// the callers then take their "not available" paths instead of believing something happened.

// No crash diagnostics are collected for the application.
class UnavailableCrashPayloads final : public CrashPayloads {
public:
    [[nodiscard]] std::expected<concurrency::Subscription, CrashPayloadsError> subscribe(Handler) override;
};

// A display whose selection cannot be read safely (no XFixes to hear its owner change mid-read): every read answers
// that there is no way to read it. The port is there all the same, so that a caller never mistakes the desktop for
// one whose selection is found only by copying it.
class UnavailablePrimarySelection final : public PrimarySelection {
public:
    concurrency::Task<PrimarySelectionRead> readHeldBy(std::int32_t pid, PrimarySelectionReadLimits limits) override;
};

} // namespace orvane::platform::linux_host
