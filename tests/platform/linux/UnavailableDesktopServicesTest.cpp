/*
 * Checks that crash payloads on this host cannot be subscribed to: subscribe returns no
 * subscription and the callback is never run.
 */
#include "platform/linux/UnavailableDesktopServices.h"

#include <gtest/gtest.h>

namespace orvane::platform::linux_host {
namespace {

TEST(UnavailableDesktopServices, CrashDiagnosticsCannotBeSubscribedTo) {
    UnavailableCrashPayloads payloads;
    int delivered = 0;
    const auto subscription = payloads.subscribe([&](std::vector<std::uint8_t>) { ++delivered; });
    EXPECT_FALSE(subscription.has_value());
    EXPECT_EQ(delivered, 0);
}

} // namespace
} // namespace orvane::platform::linux_host
