#pragma once

#include "platform/CrashPayloads.h"

namespace orvane::platform::linux_host {

// Desktop services without a counterpart here. Each says so honestly, the way a system without the service would:
// the callers then take their "not available" paths instead of believing something happened.

// No crash diagnostics are collected for the application.
class UnavailableCrashPayloads final : public CrashPayloads {
public:
    [[nodiscard]] std::expected<concurrency::Subscription, CrashPayloadsError> subscribe(Handler) override;
};

} // namespace orvane::platform::linux_host
