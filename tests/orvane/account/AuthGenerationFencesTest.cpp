/*
 * Tests the credential generation fence and its capture helpers. Observing an identity (a
 * principal plus a token fingerprint) advances a counter only when it differs from the last one.
 * Blocking advances it and ignores ordinary observations until one is marked as unblocking. A
 * capture ties a token to a generation, so a later observation or a different token makes it
 * stale.
 */
#include "orvane/account/AuthGenerationFences.h"

#include "orvane/account/AccessTokenIdentity.h"
#include "orvane/foundation/Base64.h"
#include "orvane/records/FeedbackPrincipal.h"
#include "platform/sim/SimCrypto.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using FenceIdentity = AuthCredentialGenerationFence::Identity;

// A token with the given payload; the header and signature are never read.
std::string fenceToken(std::string_view payloadJson, std::string_view signature = "sig") {
    std::string payload = base64Encode(payloadJson);
    // Converts standard base64 to the URL-safe alphabet, and the loop below strips the padding,
    // giving the base64url form that token pieces use.
    for (char& c : payload) {
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    }
    while (payload.ends_with('=')) {
        payload.pop_back();
    }
    return "eyJhbGciOiJIUzI1NiJ9." + payload + "." + std::string(signature);
}

// Dereferences the parsed principal, so only tokens with a usable subject may be passed here.
FenceIdentity fenceIdentityOf(const std::string& token, platform::Crypto& crypto) {
    return {*FeedbackPrincipal::fromAccessToken(token), credentialFingerprint(token, crypto)};
}

TEST(AuthGenerationFences, ObservingAChangedIdentityAdvancesTheGenerationAndTheSameOneDoesNot) {
    platform::sim::SimCrypto crypto;
    AuthCredentialGenerationFence fence;
    const FenceIdentity anna = fenceIdentityOf(fenceToken(R"({"sub":"anna"})"), crypto);
    const FenceIdentity boris = fenceIdentityOf(fenceToken(R"({"sub":"boris"})"), crypto);

    // Observing no identity while the fence is at its start is no change, so the generation stays
    // 0.
    fence.observe(std::nullopt, false);
    EXPECT_EQ(fence.current(), 0u);
    fence.observe(anna, false);
    fence.observe(anna, false);
    EXPECT_EQ(fence.current(), 1u);
    EXPECT_TRUE(fence.admits(anna));
    EXPECT_FALSE(fence.admits(boris));
    // Going from anna to no identity is a change, so the generation becomes 2 and anna is no
    // longer admitted.
    fence.observe(std::nullopt, false);
    EXPECT_EQ(fence.current(), 2u);
    EXPECT_FALSE(fence.admits(anna));
}

TEST(AuthGenerationFences, ABlockedFenceAdmitsNothingAndTakesOnlyAnUnblockingObservation) {
    platform::sim::SimCrypto crypto;
    AuthCredentialGenerationFence fence;
    const FenceIdentity anna = fenceIdentityOf(fenceToken(R"({"sub":"anna"})"), crypto);
    fence.observe(anna, false);
    fence.block();
    EXPECT_EQ(fence.current(), 2u);
    EXPECT_FALSE(fence.admits(anna));

    // While blocked, an ordinary observation is ignored and the generation stays at 2.
    fence.observe(anna, false);
    EXPECT_EQ(fence.current(), 2u);
    EXPECT_TRUE(fence.isObservationBlocked());

    fence.observe(anna, true);
    EXPECT_FALSE(fence.isObservationBlocked());
    EXPECT_EQ(fence.current(), 3u);
    EXPECT_TRUE(fence.admits(anna));
}

TEST(AuthGenerationFences, ACaptureStaysCurrentUntilTheTokenOrTheGenerationChanges) {
    platform::sim::SimCrypto crypto;
    AuthCredentialGenerationFence fence;
    const std::string token = fenceToken(R"({"sub":"anna","exp":1})");
    const std::string refreshed = fenceToken(R"({"sub":"anna","exp":2})");
    fence.observe(fenceIdentityOf(token, crypto), false);

    // A capture stamped with an older generation (current minus 1) is refused.
    EXPECT_FALSE(captureCredentialIdentity(fence, token, fence.current() - 1, crypto));
    const auto captured = captureCredentialIdentity(fence, token, fence.current(), crypto);
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->principal.identifier, "anna");
    EXPECT_TRUE(isCredentialIdentityCurrent(fence, *captured, token, crypto));
    // A refreshed token of the same account is another credential until it has been observed and captured again.
    EXPECT_FALSE(isCredentialIdentityCurrent(fence, *captured, refreshed, crypto));
    // The refreshed token has another fingerprint, so the generation moves on and the earlier
    // capture goes stale even for its own token.
    fence.observe(fenceIdentityOf(refreshed, crypto), false);
    EXPECT_FALSE(isCredentialIdentityCurrent(fence, *captured, token, crypto));
    EXPECT_TRUE(captureCredentialIdentity(fence, refreshed, fence.current(), crypto));
}

TEST(AuthGenerationFences, TokensWithoutAUsableSubjectAreNeverCaptured) {
    platform::sim::SimCrypto crypto;
    AuthCredentialGenerationFence fence;
    // Each case lacks a usable subject: no sub, a blank or non-string one, a non-object payload,
    // 513 characters, or a token that is not three decodable pieces.
    const std::string cases[] = {
        fenceToken(R"({"role":"anon"})"),
        fenceToken(R"({"sub":"   "})"),
        fenceToken(R"({"sub":42})"),
        fenceToken(R"(["sub"])"),
        fenceToken("{\"sub\":\"" + std::string(513, 'a') + "\"}"),
        "only.two",
        "a.b.c.d",
        "header.!!!.sig",
    };
    for (const std::string& token : cases) {
        SCOPED_TRACE(token.substr(0, 60));
        EXPECT_FALSE(FeedbackPrincipal::fromAccessToken(token));
        EXPECT_FALSE(captureCredentialIdentity(fence, token, fence.current(), crypto));
    }
    // Surrounding whitespace is trimmed before the length check, so 512 characters remain and are
    // accepted while 513 were refused above.
    const auto trimmed =
        FeedbackPrincipal::fromAccessToken(fenceToken("{\"sub\":\" " + std::string(512, 'a') + "\\n\"}"));
    ASSERT_TRUE(trimmed);
    EXPECT_EQ(trimmed->identifier, std::string(512, 'a'));
}

TEST(AuthGenerationFences, TheFingerprintIsTheFirstEightDigestBytes) {
    platform::sim::SimCrypto crypto;
    // SHA-256("abc") begins ba7816bf8f01cfea.
    EXPECT_EQ(credentialFingerprint("abc", crypto), "baf8c0fe30fb3ea1");
}

} // namespace
} // namespace orvane
