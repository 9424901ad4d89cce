/*
 * Tests the stored session JSON. A full server session decodes with its user, confirmation time
 * and identities. Encoding and decoding again gives an equal session, also for an anonymous user
 * without e-mail or identities. Unusable documents fail with an error code, and the message never
 * contains the token value.
 */
#include "orvane/account/AuthSessionCodec.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// An upper-case user id, a fractional confirmation time with an offset, and identity data holding
// a number and a null exercise the decoder's normalisation.
constexpr const char* kCodecSession = R"({
  "access_token": "header.payload.signature",
  "token_type": "bearer",
  "expires_in": 3600,
  "expires_at": 1765000000,
  "refresh_token": "refresh-abc",
  "user": {
    "id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
    "email": "anna@example.com",
    "email_confirmed_at": "2025-01-02T03:04:05.123456+02:00",
    "is_anonymous": false,
    "identities": [
      {"user_id": "e621e1f8-c36c-495a-93fc-0c247a3e6e5f", "provider": "email",
       "identity_data": {"email": "anna@example.com", "email_verified": true, "sub": 7, "extra": null}}
    ],
    "app_metadata": {"provider": "email"}
  }
})";

TEST(AuthSessionCodec, AServerSessionDecodesWithItsUserAndIdentities) {
    const auto session = decodeAuthSession(kCodecSession);
    // On failure the error message is streamed into the assertion to show why decoding refused.
    ASSERT_TRUE(session) << session.error().message();
    EXPECT_EQ(session->accessToken, "header.payload.signature");
    EXPECT_EQ(session->refreshToken, "refresh-abc");
    EXPECT_EQ(session->expiresAt, 1765000000);
    // The id is parsed as a UUID, so the upper-case text in the document prints back in lower
    // case.
    EXPECT_EQ(session->user.id.lowerString(), "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    EXPECT_EQ(session->user.email, "anna@example.com");
    ASSERT_TRUE(session->user.emailConfirmedAt);
    // 03:04:05.123456 at +02:00 is 01:04:05.123456 UTC.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::microseconds>(session->user.emailConfirmedAt->time_since_epoch())
                  .count(),
              1735779845123456);
    ASSERT_TRUE(session->user.identities);
    ASSERT_EQ(session->user.identities->size(), 1u);
    const AuthUserIdentity& identity = session->user.identities->front();
    EXPECT_EQ(identity.provider, "email");
    ASSERT_TRUE(identity.identityData);
    EXPECT_EQ(*identity.identityData->at("email").asString(), "anna@example.com");
    EXPECT_EQ(identity.identityData->at("email_verified").asBool(), true);
    // A member whose value is null does not appear in the decoded identity data.
    EXPECT_FALSE(identity.identityData->contains("extra"));
}

TEST(AuthSessionCodec, EncodingRoundTripsEveryFieldTheServiceReads) {
    const auto session = decodeAuthSession(kCodecSession);
    ASSERT_TRUE(session);
    // Encoding and then decoding must equal the first decode, so every field the service reads is
    // written back.
    const auto again = decodeAuthSession(encodeAuthSession(*session));
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(*again, *session);

    // The anonymous variant clears every optional user field to check that absent members stay
    // absent through a round trip.
    AuthSession anonymous = *session;
    anonymous.user.email.reset();
    anonymous.user.emailConfirmedAt.reset();
    anonymous.user.identities.reset();
    anonymous.user.isAnonymous = true;
    EXPECT_EQ(decodeAuthSession(encodeAuthSession(anonymous)), anonymous);
}

TEST(AuthSessionCodec, UnusableDocumentsAreRefusedWithTheMemberButNeverItsValue) {
    struct Case {
        const char* name;
        std::string json;
        AuthSessionDecodingErrorCode code;
    };
    // A minimal user part that decodes, appended so each case fails only on the member it varies.
    const std::string user = R"("user":{"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"})";
    // An expiry given as text counts as missingField, while an empty refresh token, an
    // out-of-range expiry, a non-UUID id, an impossible date such as 30 February, or identities
    // given as an object count as invalidValue.
    const Case cases[] = {
        {"not JSON", "{", AuthSessionDecodingErrorCode::malformed},
        {"an array", "[]", AuthSessionDecodingErrorCode::malformed},
        {"no access token", R"({"refresh_token":"r","expires_at":1,)" + user + "}",
         AuthSessionDecodingErrorCode::missingField},
        {"empty refresh token", R"({"access_token":"secret-a","refresh_token":"","expires_at":1,)" + user + "}",
         AuthSessionDecodingErrorCode::invalidValue},
        {"expiry as text", R"({"access_token":"secret-a","refresh_token":"r","expires_at":"1",)" + user + "}",
         AuthSessionDecodingErrorCode::missingField},
        {"no user", R"({"access_token":"secret-a","refresh_token":"r","expires_at":1})",
         AuthSessionDecodingErrorCode::missingField},
        // Expiries no clock arithmetic could hold: refused rather than wrapped into some instant.
        {"expiry after the year 9999",
         R"({"access_token":"secret-a","refresh_token":"r","expires_at":253402300800,)" + user + "}",
         AuthSessionDecodingErrorCode::invalidValue},
        {"largest signed expiry",
         R"({"access_token":"secret-a","refresh_token":"r","expires_at":9223372036854775807,)" + user + "}",
         AuthSessionDecodingErrorCode::invalidValue},
        {"expiry beyond 64 signed bits",
         R"({"access_token":"secret-a","refresh_token":"r","expires_at":18446744073709551615,)" + user + "}",
         AuthSessionDecodingErrorCode::invalidValue},
        {"negative expiry",
         R"({"access_token":"secret-a","refresh_token":"r","expires_at":-9223372036854775808,)" + user + "}",
         AuthSessionDecodingErrorCode::invalidValue},
        {"bad user id", R"({"access_token":"secret-a","refresh_token":"r","expires_at":1,"user":{"id":"42"}})",
         AuthSessionDecodingErrorCode::invalidValue},
        {"bad confirmation time",
         R"({"access_token":"secret-a","refresh_token":"r","expires_at":1,"user":{"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","email_confirmed_at":"2025-02-30T00:00:00Z"}})",
         AuthSessionDecodingErrorCode::invalidValue},
        {"identities not a list",
         R"({"access_token":"secret-a","refresh_token":"r","expires_at":1,"user":{"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","identities":{}}})",
         AuthSessionDecodingErrorCode::invalidValue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = decodeAuthSession(c.json);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().code(), c.code);
        // Every document that carries a token uses "secret-a", so its absence from each message
        // shows that errors name the member without echoing its value.
        EXPECT_EQ(decoded.error().message().find("secret-a"), std::string::npos);
    }
}

} // namespace
} // namespace orvane
