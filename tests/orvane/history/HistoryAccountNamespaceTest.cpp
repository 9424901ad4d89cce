/*
 * Checks how HistoryAccountNamespace derives a history directory name. The name is the lower-case
 * hex SHA-256 of a fixed prefix with the channel, a NUL and the trimmed, lower-cased subject UUID.
 * The tests also check how the subject is taken from the middle segment of an access token. Both
 * helpers turn the factory's optional result into an optional directory name, so a rejected input
 * compares as std::nullopt.
 */
#include "orvane/history/HistoryAccountNamespace.h"
#include "orvane/foundation/Base64.h"
#include "platform/linux/LinuxCrypto.h"
#include "tests/support/AccessTokenCases.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

constexpr std::string_view kNamespaceSubject = "8d3b5a2e-1f4c-4e6a-9b7d-0c2e4f6a8b1d";

// Wraps a payload as the middle segment of a three-part token between fixed first and last
// segments. The payload is encoded base64url-style: '+' becomes '-', '/' becomes '_', and trailing
// '=' padding is dropped.
std::string namespaceTokenWithPayload(std::string_view payload) {
    std::string encoded = base64Encode(payload);
    for (char& c : encoded) {
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    }
    while (!encoded.empty() && encoded.back() == '=') {
        encoded.pop_back();
    }
    return "eyJhbGciOiJIUzI1NiJ9." + encoded + ".c2lnbmF0dXJl";
}

class HistoryAccountNamespaceTest : public ::testing::Test {
protected:
    std::optional<std::string> name(std::string_view subject, AppChannel channel = AppChannel::prod) {
        const auto ns = HistoryAccountNamespace::fromSubject(subject, channel, crypto_);
        return ns ? std::optional(ns->directoryName()) : std::nullopt;
    }
    std::optional<std::string> nameOfToken(std::string_view token) {
        const auto ns = HistoryAccountNamespace::fromAccessToken(token, AppChannel::prod, crypto_);
        return ns ? std::optional(ns->directoryName()) : std::nullopt;
    }

    platform::linux_host::LinuxCrypto crypto_;
};

// The hashed input is the 28-character prefix, one NUL and the 36-character subject, 65 bytes in
// all. Each digest byte is written as two lower-case hex digits, giving 64 characters.
TEST_F(HistoryAccountNamespaceTest, IsTheSha256OfThePrefixChannelNulAndLowerCaseSubject) {
    std::string hashed = "tavrin.local-history.v2.prod";
    hashed.push_back('\0');
    hashed += kNamespaceSubject;
    ASSERT_EQ(hashed.size(), 65u);
    const auto digest = crypto_.sha256(std::string_view(hashed));
    std::string expected;
    for (const auto byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        expected += pair;
    }
    EXPECT_EQ(name(kNamespaceSubject), expected);
    EXPECT_EQ(expected.size(), 64u);
}

// Upper case and surrounding whitespace in the subject do not change the name, while the channel
// does. A subject without hyphens, free text, an empty string and a braced UUID are all rejected.
TEST_F(HistoryAccountNamespaceTest, CaseAndSurroundingWhiteSpaceDoNotChangeTheName) {
    EXPECT_EQ(name(" 8D3B5A2E-1F4C-4E6A-9B7D-0C2E4F6A8B1D\n"), name(kNamespaceSubject));
    EXPECT_NE(name(kNamespaceSubject, AppChannel::dev), name(kNamespaceSubject, AppChannel::prod));
    for (const std::string_view invalid :
         {"8d3b5a2e1f4c4e6a9b7d0c2e4f6a8b1d", "not a uuid", "", "{8d3b5a2e-1f4c-4e6a-9b7d-0c2e4f6a8b1d}"}) {
        EXPECT_EQ(name(invalid), std::nullopt) << invalid;
    }
}

TEST_F(HistoryAccountNamespaceTest, TokensYieldTheNamespaceOfTheirSubjectClaim) {
    const std::string payload = std::string(R"({"sub":")") + std::string(kNamespaceSubject) + R"(","role":"xy"})";
    const std::string token = namespaceTokenWithPayload(payload);
    // Checks that the unpadded middle segment's length leaves remainder 2 modulo 4, so the decode
    // must accept input from which the padding was stripped.
    ASSERT_EQ(token.substr(token.find('.') + 1, token.rfind('.') - token.find('.') - 1).size() % 4, 2u);
    EXPECT_EQ(nameOfToken(token), name(kNamespaceSubject));

    // Rejected tokens: two or four segments, a numeric sub, a payload that is not an object, a sub
    // that is not a UUID, and a middle segment containing characters outside base64.
    for (const std::string& invalid :
         {std::string("a.b"), std::string("a.b.c.d"), namespaceTokenWithPayload(R"({"sub":12})"),
          namespaceTokenWithPayload(R"(["sub"])"), namespaceTokenWithPayload(R"({"sub":"nobody"})"),
          std::string("x.*invalid*.y")}) {
        EXPECT_EQ(nameOfToken(invalid), std::nullopt) << invalid;
    }
}

// Each token in the shared table yields a name exactly when its case sets hasHistoryNamespace. The
// first token's name must match the one derived from the table's subject.
TEST_F(HistoryAccountNamespaceTest, EveryTokenOfTheSharedTableGetsAFolderExactlyWhenItsAreasExpectOne) {
    for (const auto& c : testsupport::accessTokenCases()) {
        EXPECT_EQ(nameOfToken(c.token).has_value(), c.hasHistoryNamespace) << c.name;
    }
    EXPECT_EQ(nameOfToken(testsupport::accessTokenCases().front().token), name(testsupport::kAccessTokenCaseSubject));
}

} // namespace
} // namespace orvane
