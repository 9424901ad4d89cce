/*
 * Tests hasVerifiedEmailIdentity against a session built to pass. Each case changes one thing: the
 * authenticated or retired flag, the published user id, the session's user, or its identities. One
 * matching identity of the same user among several is enough.
 */
#include "orvane/account/AuthSession.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvane {
namespace {

const platform::Uuid kIdentityUserID = *platform::Uuid::parse("11111111-2222-4333-8444-555555555555");
const platform::Uuid kIdentityOtherID = *platform::Uuid::parse("99999999-2222-4333-8444-555555555555");

// The passing baseline is a confirmed e-mail and one "email" identity of the same user whose data
// carries the same address.
AuthSession verifiedEmailSession() {
    AuthSession session;
    session.user.id = kIdentityUserID;
    session.user.email = "anna@example.com";
    session.user.emailConfirmedAt = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    session.user.identities = std::vector<AuthUserIdentity>{
        {kIdentityUserID, "email", platform::PropertyValue::Dictionary{{"email", "anna@example.com"}}}};
    return session;
}

TEST(AuthSession, AVerifiedEmailIdentityNeedsALiveNamedConfirmedAccountAndAMatchingIdentity) {
    struct Case {
        const char* name;
        // Each case edits the session and the three other inputs by reference, so one loop can
        // vary any argument of the check.
        std::function<void(AuthSession&, bool& authenticated, bool& retired, std::optional<platform::Uuid>& userID)>
            change;
        bool expected;
    };
    using Identity = AuthUserIdentity;
    using Data = platform::PropertyValue::Dictionary;
    // The google case passes with the address in other letter case while the "Email" provider
    // fails, so addresses compare without case but provider names compare exactly.
    const Case cases[] = {
        {"as made", [](auto&, auto&, auto&, auto&) {}, true},
        {"google identity in other case",
         [](auto& s, auto&, auto&, auto&) {
             s.user.identities =
                 std::vector<Identity>{{kIdentityUserID, "google", Data{{"email", "Anna@Example.COM"}}}};
         },
         true},
        {"second identity matches",
         [](auto& s, auto&, auto&, auto&) {
             s.user.identities->insert(s.user.identities->begin(),
                                       Identity{kIdentityUserID, "apple", Data{{"email", "anna@example.com"}}});
         },
         true},
        {"not authenticated", [](auto&, auto& a, auto&, auto&) { a = false; }, false},
        {"retired", [](auto&, auto&, auto& r, auto&) { r = true; }, false},
        {"published user differs", [](auto&, auto&, auto&, auto& u) { u = kIdentityOtherID; }, false},
        {"no published user", [](auto&, auto&, auto&, auto& u) { u.reset(); }, false},
        {"anonymous", [](auto& s, auto&, auto&, auto&) { s.user.isAnonymous = true; }, false},
        {"not confirmed", [](auto& s, auto&, auto&, auto&) { s.user.emailConfirmedAt.reset(); }, false},
        {"empty e-mail", [](auto& s, auto&, auto&, auto&) { s.user.email = ""; }, false},
        {"no identities", [](auto& s, auto&, auto&, auto&) { s.user.identities.reset(); }, false},
        {"empty identities", [](auto& s, auto&, auto&, auto&) { s.user.identities->clear(); }, false},
        {"identity address differs",
         [](auto& s, auto&, auto&, auto&) {
             (*s.user.identities)[0].identityData = Data{{"email", "anna2@example.com"}};
         },
         false},
        {"identity address not a string",
         [](auto& s, auto&, auto&, auto&) {
             (*s.user.identities)[0].identityData = Data{{"email", 42}};
         },
         false},
        {"identity of another user",
         [](auto& s, auto&, auto&, auto&) { (*s.user.identities)[0].userID = kIdentityOtherID; }, false},
        {"provider spelled differently",
         [](auto& s, auto&, auto&, auto&) { (*s.user.identities)[0].provider = "Email"; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh baseline for each case keeps every change separate from the others.
        AuthSession session = verifiedEmailSession();
        bool authenticated = true;
        bool retired = false;
        std::optional<platform::Uuid> userID = kIdentityUserID;
        c.change(session, authenticated, retired, userID);
        EXPECT_EQ(hasVerifiedEmailIdentity(authenticated, retired, session, userID), c.expected);
    }
    // With no session at all the check fails even when every other input would pass.
    EXPECT_FALSE(hasVerifiedEmailIdentity(true, false, std::nullopt, kIdentityUserID));
}

} // namespace
} // namespace orvane
