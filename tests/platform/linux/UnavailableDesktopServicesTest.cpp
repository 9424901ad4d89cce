#include "platform/linux/UnavailableDesktopServices.h"

#include <gtest/gtest.h>

namespace orvane::platform::linux_host {
namespace {

TEST(UnavailableDesktopServices, TheLoginItemIsNotFoundAndChangingItIsRefusedWithAReadableReason) {
    UnavailableLoginItems loginItems;
    EXPECT_EQ(loginItems.statusRawValue(), LoginItems::kNotFound);
    for (const auto& result : {loginItems.registerItem(), loginItems.unregisterItem()}) {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code(), UnavailableLoginItems::kNotAvailableCode);
        EXPECT_FALSE(result.error().localizedDescription().empty());
    }
    EXPECT_EQ(loginItems.statusRawValue(), LoginItems::kNotFound);
}

TEST(UnavailableDesktopServices, CrashDiagnosticsCannotBeSubscribedTo) {
    UnavailableCrashPayloads payloads;
    int delivered = 0;
    const auto subscription = payloads.subscribe([&](std::vector<std::uint8_t>) { ++delivered; });
    EXPECT_FALSE(subscription.has_value());
    EXPECT_EQ(delivered, 0);
}

} // namespace
} // namespace orvane::platform::linux_host
