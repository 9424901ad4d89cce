// The account service's aggregate will-change: the one signal that observers of the whole service subscribe to.
#include "tests/orvane/account/SupabaseAuthServiceFixture.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

const platform::Uuid kWillChangeUser = *platform::Uuid::parse("21111111-2222-4333-8444-555555555555");

TEST(SupabaseAuthServiceWillChange, ItFiresBeforeEveryChangeOfThePublishedModelAndEndsWithItsSubscription) {
    testsupport::SupabaseAuthServiceWorld world;
    const auto service = world.make(AppAuthenticationExperience::emailRegistration);
    std::vector<std::string> seen;
    auto subscription = service->onObjectWillChange([&] {
        // Before the change: the state still reads as it was.
        seen.push_back(service->state()->phase == SupabaseAuthState::Phase::signingIn ? "signingIn" : "other");
    });
    service->state() = SupabaseAuthState::signingIn();
    EXPECT_EQ(seen, std::vector<std::string>{"other"});
    service->installActiveSession(world.session("anna", kWillChangeUser, false)); // publishes the active user
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen.back(), "signingIn");
    service->accountEmailOTPState() = service->accountEmailOTPState().get();
    EXPECT_EQ(seen.size(), 3u);

    subscription.reset();
    service->state() = SupabaseAuthState::signedOut();
    EXPECT_EQ(seen.size(), 3u);
}

} // namespace
} // namespace orvane
