/*
 * Pins down the table that maps each bundle identifier to its channel contract. A contract holds
 * the folder name, auth service, defaults suite, key prefix, capability flags and authentication
 * experience. A parameterized suite checks every listed identifier against its expected row, and
 * checks that the rule-built service names come from the key prefix. The other tests check that
 * matching is exact, that the two production identifiers share one contract, that
 * account-flow-test is a separate contract on the ordinary-test channel, that only dev sets the
 * capability flags, and that raw values round-trip.
 */
#include "shared/AppChannelNamespace.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using orvane::AppAuthenticationExperience;
using orvane::AppChannel;
using orvane::AppChannelNamespace;

namespace {

// One expected row, holding the identifier to look up and every contract field expected for it.
// `rawChannel` is the text `rawValue` must give, and `emailCodeSignIn` is what
// `allowsEmailCodeSignIn` must derive from `experience`.
struct RowCase {
    std::string bundleIdentifier;
    AppChannel channel;
    std::string rawChannel;
    std::string folder;
    std::string authService;
    std::string suite;
    std::string keyPrefix;
    bool localSecretFile;
    bool developmentURLScheme;
    bool legacyKeychain;
    AppAuthenticationExperience experience;
    bool emailCodeSignIn;
};

// gtest prints parameters through this, so a failing row is named by its identifier instead of a
// byte dump.
void PrintTo(const RowCase& c, std::ostream* os) {
    *os << c.bundleIdentifier;
}

class AppChannelNamespaceRows : public testing::TestWithParam<RowCase> {};

TEST_P(AppChannelNamespaceRows, LookupGivesTheRowOfTheIdentifier) {
    const RowCase& c = GetParam();
    const AppChannelNamespace::Contract* contract = AppChannelNamespace::contract(c.bundleIdentifier);
    ASSERT_NE(contract, nullptr);
    EXPECT_EQ(contract->channel, c.channel);
    EXPECT_EQ(orvane::rawValue(contract->channel), c.rawChannel);
    // The contract lists every identifier it serves, so one contract can answer for several
    // identifiers.
    EXPECT_TRUE(contract->bundleIdentifiers.contains(c.bundleIdentifier));
    EXPECT_EQ(contract->applicationSupportDirectoryName, c.folder);
    EXPECT_EQ(contract->authService, c.authService);
    EXPECT_EQ(contract->userDefaultsSuiteName, c.suite);
    EXPECT_EQ(contract->userDefaultsKeyPrefix, c.keyPrefix);
    EXPECT_EQ(contract->allowsLocalSecretFile, c.localSecretFile);
    EXPECT_EQ(contract->allowsDevelopmentURLScheme, c.developmentURLScheme);
    EXPECT_EQ(contract->authUsesLegacyMacOSKeychain, c.legacyKeychain);
    EXPECT_EQ(contract->authenticationExperience, c.experience);
    EXPECT_EQ(orvane::allowsEmailCodeSignIn(contract->authenticationExperience), c.emailCodeSignIn);

    // The five rule-built strings share one namespace word.
    const std::string word = c.keyPrefix.substr(std::string("Orvane.v2.").size());
    EXPECT_EQ(contract->termsService, "com.varnel.dictation.v2." + word + ".terms");
    EXPECT_EQ(contract->customASRService, "com.varnel.dictation.v2." + word + ".custom-asr");
    EXPECT_EQ(contract->customASRAccountPrefix, contract->customASRService);
}

using enum AppAuthenticationExperience;

// Two rows are on the prod channel and two are on ordinary-test. The account-flow-test row shares
// rawChannel "ordinary-test" but has its own folder and namespace word, so the channel alone does
// not identify a contract.
INSTANTIATE_TEST_SUITE_P(
    Table, AppChannelNamespaceRows,
    testing::Values(
        RowCase{"com.varnel.dictation.dev", AppChannel::dev, "dev", "Orvane DEV v2", "com.varnel.dictation.v2.dev.auth",
                "com.varnel.dictation.v2.dev.defaults", "Orvane.v2.dev", true, true, true, automaticAnonymous, false},
        RowCase{"com.varnel.dictation", AppChannel::prod, "prod", "Orvane PROD v2", "com.varnel.dictation.v2.prod.auth",
                "com.varnel.dictation.v2.prod.defaults", "Orvane.v2.prod", false, false, false, emailRegistration,
                true},
        RowCase{"com.varnel.dictation.prod", AppChannel::prod, "prod", "Orvane PROD v2",
                "com.varnel.dictation.v2.prod.auth", "com.varnel.dictation.v2.prod.defaults", "Orvane.v2.prod", false,
                false, false, emailRegistration, true},
        RowCase{"com.varnel.dictation.bt", AppChannel::bt, "bt", "Orvane BT v2", "com.varnel.dictation.v2.bt.auth",
                "com.varnel.dictation.v2.bt.defaults", "Orvane.v2.bt", false, false, false, buildConfigured, true},
        RowCase{"com.varnel.dictation.ui", AppChannel::ui, "ui", "Orvane UI v2", "com.varnel.dictation.v2.ui.auth",
                "com.varnel.dictation.v2.ui.defaults", "Orvane.v2.ui", false, false, false, buildConfigured, true},
        RowCase{"com.varnel.dictation.preview", AppChannel::preview, "preview", "Orvane Preview v2",
                "com.varnel.dictation.v2.preview.auth", "com.varnel.dictation.v2.preview.defaults", "Orvane.v2.preview",
                false, false, false, buildConfigured, true},
        RowCase{"com.varnel.dictation.ordinary-test", AppChannel::ordinaryTest, "ordinary-test",
                "Tavrin Ordinary TEST v1", "com.varnel.dictation.v2.ordinary-test.auth",
                "com.varnel.dictation.v2.ordinary-test.defaults", "Orvane.v2.ordinary-test", false, false, false,
                emailRegistration, true},
        RowCase{"com.varnel.dictation.acceptance", AppChannel::acceptance, "acceptance", "Tavrin Acceptance v2",
                "com.varnel.dictation.v2.acceptance.auth", "com.varnel.dictation.v2.acceptance.defaults",
                "Orvane.v2.acceptance", false, false, false, restoreOnly, false},
        RowCase{"com.varnel.dictation.account-flow-test", AppChannel::ordinaryTest, "ordinary-test",
                "Tavrin Account Flow TEST v1", "com.varnel.dictation.v2.account-flow-test.auth",
                "com.varnel.dictation.v2.account-flow-test.defaults", "Orvane.v2.account-flow-test", false, false,
                false, emailRegistration, true}));

// Both production identifiers must resolve to contracts that compare equal, and that contract must
// list exactly those two identifiers.
TEST(AppChannelNamespace, BothProductionIdentifiersShareOneEqualContract) {
    const auto* bare = AppChannelNamespace::contract("com.varnel.dictation");
    const auto* suffixed = AppChannelNamespace::contract("com.varnel.dictation.prod");
    ASSERT_NE(bare, nullptr);
    ASSERT_NE(suffixed, nullptr);
    EXPECT_EQ(*bare, *suffixed);
    EXPECT_EQ(bare->bundleIdentifiers.size(), 2u);
}

// Same channel but unequal contracts, and this contract lists only its own identifier. Looking up
// by channel would therefore give the wrong contract for one of them.
TEST(AppChannelNamespace, AccountFlowTestContractDiffersFromTheOrdinaryTestRow) {
    const auto* accountFlow = AppChannelNamespace::contract("com.varnel.dictation.account-flow-test");
    const auto* ordinary = AppChannelNamespace::contract("com.varnel.dictation.ordinary-test");
    ASSERT_NE(accountFlow, nullptr);
    ASSERT_NE(ordinary, nullptr);
    EXPECT_EQ(accountFlow->channel, ordinary->channel);
    EXPECT_NE(*accountFlow, *ordinary);
    EXPECT_EQ(accountFlow->bundleIdentifiers.size(), 1u);
}

TEST(AppChannelNamespace, IdentifiersOutsideTheTableHaveNoContract) {
    // Absent and empty input, changed case, spaces at either end, an extra segment and a foreign
    // prefix must all give `nullptr`. Matching is exact, with no trimming, case folding or prefix
    // match.
    const std::optional<std::string> cases[] = {
        std::nullopt,
        std::string(),
        std::string("COM.VARNEL.DICTATION"),
        std::string("com.varnel.dictation.Dev"),
        std::string("com.varnel.dictation "),
        std::string(" com.varnel.dictation"),
        std::string("com.varnel.dictation.dev.extra"),
        std::string("com.varnel.dictation.bt.joint-account-20261104"),
        std::string("com.orvane.app"),
    };
    for (const auto& identifier : cases) {
        // `contract` takes an optional view, so the absent case is passed as an empty optional
        // rather than as an empty string.
        std::optional<std::string_view> view;
        if (identifier) {
            view = *identifier;
        }
        EXPECT_EQ(AppChannelNamespace::contract(view), nullptr) << identifier.value_or("<none>");
    }
}

TEST(AppChannelNamespace, OnlyTheDevRowCarriesCapabilityFlags) {
    // The loop runs over every channel in `kAllAppChannels`, so any channel other than dev must
    // leave all three flags false.
    for (AppChannel channel : orvane::kAllAppChannels) {
        const auto& row = AppChannelNamespace::tableRow(channel);
        EXPECT_EQ(row.channel, channel);
        const bool isDev = channel == AppChannel::dev;
        EXPECT_EQ(row.allowsLocalSecretFile, isDev);
        EXPECT_EQ(row.allowsDevelopmentURLScheme, isDev);
        EXPECT_EQ(row.authUsesLegacyMacOSKeychain, isDev);
    }
}

TEST(AppChannelNamespace, NamespacedKeysJoinThePrefixAndTheNameWithADot) {
    const auto& prod = AppChannelNamespace::tableRow(AppChannel::prod);
    // The key is the prefix, a dot and the name. Dots inside the name, and the whole auth service
    // appended to it, are kept as they are.
    EXPECT_EQ(AppChannelNamespace::namespacedKey(prod, "endpointSelector.lastGoodLabel"),
              "Orvane.v2.prod.endpointSelector.lastGoodLabel");
    EXPECT_EQ(AppChannelNamespace::namespacedKey(prod, "supabaseAuth.sessionRetired.v2." + prod.authService),
              "Orvane.v2.prod.supabaseAuth.sessionRetired.v2.com.varnel.dictation.v2.prod.auth");
}

TEST(AppChannel, RawValuesRoundTripExactlyAndInCaseOrder) {
    const char* expected[] = {"dev", "prod", "bt", "ui", "preview", "ordinary-test", "acceptance"};
    // The expected list must match `kAllAppChannels` in length and order, so reordering that list
    // breaks this test.
    ASSERT_EQ(std::size(expected), orvane::kAllAppChannels.size());
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(orvane::rawValue(orvane::kAllAppChannels[i]), expected[i]);
        EXPECT_EQ(orvane::appChannelFromRawValue(expected[i]), orvane::kAllAppChannels[i]);
    }
    // Parsing compares exact text: the case name "ordinaryTest" and the capitalised "Prod" are
    // both rejected.
    EXPECT_EQ(orvane::appChannelFromRawValue("ordinaryTest"), std::nullopt);
    EXPECT_EQ(orvane::appChannelFromRawValue("Prod"), std::nullopt);
}

TEST(AppAuthenticationExperience, RawValuesAreTheCaseNamesAndOnlyTwoAllowEmailCodes) {
    struct Case {
        AppAuthenticationExperience experience;
        const char* raw;
        bool email;
    };
    // `emailRegistration` and `buildConfigured` allow email codes, while `automaticAnonymous` and
    // `restoreOnly` do not. Each raw value is the exact case name.
    const Case cases[] = {{automaticAnonymous, "automaticAnonymous", false},
                          {emailRegistration, "emailRegistration", true},
                          {buildConfigured, "buildConfigured", true},
                          {restoreOnly, "restoreOnly", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(orvane::rawValue(c.experience), c.raw);
        EXPECT_EQ(orvane::appAuthenticationExperienceFromRawValue(c.raw), c.experience);
        EXPECT_EQ(orvane::allowsEmailCodeSignIn(c.experience), c.email) << c.raw;
    }
    // Parsing is case-sensitive, so "restoreonly" is rejected.
    EXPECT_EQ(orvane::appAuthenticationExperienceFromRawValue("restoreonly"), std::nullopt);
}

} // namespace
