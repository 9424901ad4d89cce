/*
 * Tests the builders of diagnostic fields for support auth events. A profile tag is the hash of a
 * user ID, computed through the injected crypto. Each support action gets its own field map. An
 * identity-change event is produced only when the user ID actually differs. A simulated crypto
 * instance keeps tags reproducible, and profile fields are compared against supportProfileTag
 * itself rather than against literals.
 */
#include "orvane/account/SupportAuthEvents.h"

#include "platform/sim/SimCrypto.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// The ID is upper case, so the hash test shows that the tag is taken from its lower-case form.
const platform::Uuid kSupportUserID = *platform::Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
const platform::Uuid kSupportOtherID = *platform::Uuid::parse("11111111-2222-4333-8444-555555555555");

TEST(SupportAuthEvents, TheProfileTagHashesTheLowerCaseId) {
    platform::sim::SimCrypto crypto;
    EXPECT_EQ(supportProfileTag(std::nullopt, crypto), std::nullopt);
    // SHA-256 of "e621e1f8-c36c-495a-93fc-0c247a3e6e5f".
    EXPECT_EQ(supportProfileTag(kSupportUserID, crypto),
              "b693983458c90a77f7e7b8e16b6e1f77e5c2a299513bc32320f127e5cc8754f2");
}

// Only reasons on the accepted list pass through verbatim. Any other string, including an empty
// one, becomes "unknown". A nullopt reason leaves the support_auth_reason key out entirely.
TEST(SupportAuthEvents, ReasonsOutsideTheAcceptedListAreRecordedAsUnknownAndAbsentReasonsAreLeftOut) {
    platform::sim::SimCrypto crypto;
    struct Case {
        std::optional<std::string_view> reason;
        std::optional<std::string> recorded;
    };
    const Case cases[] = {
        {"bearer_refresh_failed", "bearer_refresh_failed"},
        {"anonymous_create_stale", "anonymous_create_stale"},
        {"made_up_reason", "unknown"},
        {"", "unknown"},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.reason.value_or("<none>")));
        const DiagnosticFields fields = supportAuthEventFields("session_reset", c.reason, true, kSupportUserID, crypto);
        const auto found = fields.find("support_auth_reason");
        // A missing key is mapped to nullopt, so the absent-reason row compares equal to its
        // expected nullopt.
        EXPECT_EQ(found == fields.end() ? std::nullopt : std::optional<std::string>(found->second), c.recorded);
        EXPECT_EQ(fields.at("support_action"), "session_reset");
        EXPECT_EQ(fields.at("support_anonymous"), "true");
        EXPECT_EQ(fields.at("support_profile"), supportProfileTag(kSupportUserID, crypto));
    }
    // Without a user ID no support_profile field is written at all, not even an empty tag.
    EXPECT_FALSE(
        supportAuthEventFields("baseline", std::nullopt, false, std::nullopt, crypto).contains("support_profile"));
}

// The builder returns an empty optional when both IDs are absent or both are equal. Otherwise the
// old tag goes under support_previous_profile and the new one under support_profile. The new tag
// is left out when the new ID is absent, as after sign-out.
TEST(SupportAuthEvents, OnlyAChangedUserIdIsAnIdentityChange) {
    platform::sim::SimCrypto crypto;
    EXPECT_FALSE(identityChangedEventFields(std::nullopt, std::nullopt, false, crypto));
    EXPECT_FALSE(identityChangedEventFields(kSupportUserID, kSupportUserID, false, crypto));

    const auto signedOut = identityChangedEventFields(kSupportUserID, std::nullopt, false, crypto);
    ASSERT_TRUE(signedOut);
    EXPECT_EQ(signedOut->at("support_action"), "identity_changed");
    EXPECT_EQ(signedOut->at("support_previous_profile"), supportProfileTag(kSupportUserID, crypto));
    EXPECT_FALSE(signedOut->contains("support_profile"));

    const auto switched = identityChangedEventFields(kSupportUserID, kSupportOtherID, true, crypto);
    ASSERT_TRUE(switched);
    EXPECT_EQ(switched->at("support_profile"), supportProfileTag(kSupportOtherID, crypto));
    // The anonymous flag of the new identity is written as the string "true".
    EXPECT_EQ(switched->at("support_anonymous"), "true");
}

} // namespace
} // namespace orvane
