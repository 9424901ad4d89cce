/*
 * Checks that reading access-token claims and validating a backend bearer token agree with one
 * shared table of token cases. It also checks that the reader keeps only four typed claims, that
 * payloads too deep, too large or not valid UTF-8 give no claims at all, and that a segment may
 * use only the unpadded base64url alphabet. Every validity check runs against one fixed instant
 * instead of the wall clock.
 */
#include "orvane/foundation/AccessTokenClaims.h"
#include "orvane/foundation/BackendAccessToken.h"
#include "tests/support/AccessTokenCases.h"
#include "tests/support/AccessTokenWithSubject.h"

#include <gtest/gtest.h>

#include <chrono>

namespace orvane {
namespace {

// Every validity check below gets this fixed instant, so whether a token counts as expired does
// not depend on when the test runs.
const std::chrono::system_clock::time_point kClaimsTestNow{std::chrono::seconds(1'800'000'000)};

TEST(AccessTokenClaims, EveryTokenOfTheSharedTableIsReadAndCheckedAsItsAreasExpect) {
    // Each case carries three expectations: whether claims can be read at all, whether it is a
    // usable bearer with no issuer check, and whether it is still usable once the issuer is
    // checked. SCOPED_TRACE puts the case name on any failure inside the loop.
    for (const auto& c : testsupport::accessTokenCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AccessTokenClaims::read(c.token).has_value(), c.readable);
        EXPECT_EQ(isValidBackendAccessToken(c.token, kClaimsTestNow), c.usableBearer);
        // The overload with an issuer also compares the token's issuer with
        // kAccessTokenCaseIssuer, so a token can pass the call above and still fail here.
        EXPECT_EQ(isValidBackendAccessToken(c.token, kClaimsTestNow, testsupport::kAccessTokenCaseIssuer),
                  c.usableWithIssuer);
    }
}

TEST(AccessTokenClaims, TheFourClaimsAreReadWithTheirTypesAndAnythingElseIsLeftOut) {
    const auto claims = AccessTokenClaims::read(testsupport::accessTokenWithPayload(
        R"({"sub":" anna ","exp":1800000000.5,"iss":"https://issuer.test","role":"authenticated","aud":"x"})"));
    ASSERT_TRUE(claims);
    EXPECT_EQ(claims->subject, " anna "); // as written: trimming is the principal's rule, not the reader's
    // Expiry is read as a JSON number, not an integer, so the half second survives; 1800000000.5
    // is exactly representable as a double, so comparing with == is reliable.
    EXPECT_EQ(claims->expiry, 1'800'000'000.5);
    EXPECT_EQ(claims->issuer, "https://issuer.test");
    EXPECT_EQ(claims->role, "authenticated");

    // Every claim has the wrong JSON type here (sub a number, exp a string, iss null, role an
    // array). The payload still reads, but each field stays at its default, so a wrong type
    // empties a field without failing the read.
    const auto wrongTypes =
        AccessTokenClaims::read(testsupport::accessTokenWithPayload(R"({"sub":7,"exp":"1","iss":null,"role":[]})"));
    ASSERT_TRUE(wrongTypes);
    EXPECT_EQ(*wrongTypes, AccessTokenClaims{});
}

TEST(AccessTokenClaims, APayloadBeyondTheBoundedParsersLimitsIsNoToken) {
    // Forty nested arrays, meant to exceed the parser's nesting bound.
    const std::string deep = std::string(40, '[') + std::string(40, ']');
    // A subject string of more than 70 KiB, meant to exceed the parser's size bound.
    const std::string huge = R"({"sub":")" + std::string(70 * 1024, 'a') + R"("})";
    // The third payload holds a lone 0xFF byte, which is never valid UTF-8. Each payload must make
    // read return nothing, and the streamed size tells which one failed.
    for (const std::string& payload : {R"({"sub":"a","x":)" + deep + "}", huge, std::string("{\"sub\":\"\xff\"}")}) {
        EXPECT_FALSE(AccessTokenClaims::read(testsupport::accessTokenWithPayload(payload))) << payload.size();
    }
}

TEST(AccessTokenClaims, OnlyTheBase64UrlAlphabetWithoutPaddingMakesASegment) {
    EXPECT_TRUE(isBase64UrlSegment("abcXYZ019-_"));
    // Refused: the empty string, '=' padding, the standard alphabet's '+' and '/', a space, a
    // newline and a non-ASCII character.
    for (const std::string_view bad : {"", "ab=", "a+b", "a/b", "a b", "a\n", "é"}) {
        EXPECT_FALSE(isBase64UrlSegment(bad)) << bad;
    }
}

} // namespace
} // namespace orvane
