/*
 * Tests how resolveHostedBackendConfiguration picks a backend address and anonymous key from the
 * process environment, the build's bundle identifier, the client auth mode and a baked info
 * dictionary. Each test walks a table of cases under SCOPED_TRACE. Each row's result is compared
 * with an expected configuration or with the placeholder that invalidHostedBackendConfiguration
 * returns. One table covers the strict URL and key rules of the BT bundle, one the environment
 * overrides of static-key builds, and one the routing by bundle and mode. The last tests check the
 * placeholder's shape and how hostedBackendClientBaseURL chooses between a project URL and the
 * website.
 */
#include "orvane/account/HostedBackendConfiguration.h"

#include "shared/BundleIdentifiers.h"
#include "tests/orvane/foundation/BakedClientConfigTestSupport.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Mode = BakedClientConfig::ClientAuthMode;
using HostedInfoDictionary = BakedClientConfig::InfoDictionary;

// The result expected when the deployment dictionary alone decides, as in the "neither", "prod
// jwt" and "no bundle jwt" rows.
const HostedBackendConfiguration kHostedDefault{testsupport::kHostedURL, testsupport::kAnonKey};
constexpr const char* kHostedOverrideKey = "override-key-12345678"; // 21 characters

// Starts from the deployment dictionary and sets only the BT entries that are given. A
// std::nullopt leaves the entry absent rather than empty, which is what lets the table tell "only
// the address" apart from "neither".
HostedInfoDictionary btInfo(std::optional<std::string> url, std::optional<std::string> key) {
    HostedInfoDictionary info = testsupport::deploymentInfo();
    if (url) {
        info["OVBTSupabaseURL"] = *url;
    }
    if (key) {
        info["OVBTSupabaseAnonKey"] = *key;
    }
    return info;
}

// A key of 20 characters after trimming surrounding whitespace is accepted and 19 is not. The URL
// must be a lower-case https origin with at most a trailing slash, which is kept as given.
// Supplying only one of the two entries yields the placeholder, while supplying neither falls back
// to kHostedDefault.
TEST(HostedBackendConfiguration, TheBtBuildTakesOnlyABareHttpsOriginWithALongEnoughKey) {
    struct Case {
        const char* name;
        std::optional<std::string> url;
        std::optional<std::string> key;
        std::optional<HostedBackendConfiguration> expected; // none: the invalid placeholder
    };
    // Exactly 20 characters; substr(1) drops one to give the 19-character key that the "key of 19"
    // row expects to be refused.
    const std::string key20 = "01234567890123456789";
    const Case cases[] = {
        {"origin without path", "https://proj.example.co", key20,
         HostedBackendConfiguration{"https://proj.example.co", key20}},
        {"origin with slash", "https://proj.example.co/", key20,
         HostedBackendConfiguration{"https://proj.example.co/", key20}},
        {"key trimmed to 20", "https://proj.example.co", "  \n" + key20 + "\t\n",
         HostedBackendConfiguration{"https://proj.example.co", key20}},
        {"key of 19", "https://proj.example.co", key20.substr(1), std::nullopt},
        {"path", "https://proj.example.co/rest", key20, std::nullopt},
        {"http", "http://proj.example.co", key20, std::nullopt},
        {"upper-case scheme", "HTTPS://proj.example.co", key20, std::nullopt},
        {"port", "https://proj.example.co:8443", key20, std::nullopt},
        {"user", "https://user@proj.example.co", key20, std::nullopt},
        {"empty query", "https://proj.example.co/?", key20, std::nullopt},
        {"empty fragment", "https://proj.example.co/#", key20, std::nullopt},
        {"not a URL", "proj.example.co", key20, std::nullopt},
        {"only the address", "https://proj.example.co", std::nullopt, std::nullopt},
        {"only the key", std::nullopt, key20, std::nullopt},
        {"neither", std::nullopt, std::nullopt, kHostedDefault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HostedInfoDictionary info = btInfo(c.url, c.key);
        // The environment is empty, so only the dictionary decides. value_or turns a row with no
        // expected configuration into the placeholder, so every row is checked with one
        // comparison.
        EXPECT_EQ(resolveHostedBackendConfiguration({}, Mode::jwtOnly, kBtBundleIdentifier, &info),
                  c.expected.value_or(invalidHostedBackendConfiguration()));
    }
}

// In legacyStatic mode, SUPABASE_URL and SUPABASE_ANON_KEY each replace only their own half of the
// default. The key is trimmed (" env-key\n" becomes "env-key"), and a key that is blank after
// trimming keeps the baked key. An http address with a port is accepted here, unlike under the BT
// rules. An address without a host, with another scheme, or that fails to parse falls back to the
// default address.
TEST(HostedBackendConfiguration, StaticKeyBuildsTakeAddressAndKeyFromTheEnvironmentIndependently) {
    struct Case {
        const char* name;
        ProcessEnvironment environment;
        HostedBackendConfiguration expected;
    };
    const Case cases[] = {
        {"both",
         {{"SUPABASE_URL", "http://127.0.0.1:54321"}, {"SUPABASE_ANON_KEY", " env-key\n"}},
         {"http://127.0.0.1:54321", "env-key"}},
        {"blank key",
         {{"SUPABASE_URL", "https://local.example"}, {"SUPABASE_ANON_KEY", " \n\t"}},
         {"https://local.example", testsupport::kAnonKey}},
        {"no address", {{"SUPABASE_ANON_KEY", "env-key"}}, {testsupport::kHostedURL, "env-key"}},
        {"address without a host", {{"SUPABASE_URL", "file:///tmp/x"}}, kHostedDefault},
        {"address of another scheme", {{"SUPABASE_URL", "ftp://files.example"}}, kHostedDefault},
        {"address that does not parse", {{"SUPABASE_URL", "not a url"}}, kHostedDefault},
        {"nothing", {}, kHostedDefault},
    };
    const HostedInfoDictionary info = testsupport::deploymentInfo();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolveHostedBackendConfiguration(c.environment, Mode::legacyStatic, kDevBundleIdentifier, &info),
                  c.expected);
        // Both calls must give the same result, so in this mode an absent bundle identifier
        // behaves like the dev bundle.
        EXPECT_EQ(resolveHostedBackendConfiguration(c.environment, Mode::legacyStatic, std::nullopt, &info),
                  c.expected);
    }
}

// Joint-account and unknown bundles always get the placeholder. The acceptance bundle resolves
// only with jwtOnly and its own dictionary. Dev and no-bundle builds read the environment only in
// legacyStatic mode. Prod ignores the environment even with Mode::invalid. A null dictionary gives
// the placeholder.
TEST(HostedBackendConfiguration, BuildsAreRoutedByBundleAndMode) {
    const ProcessEnvironment environment{{"SUPABASE_URL", "https://env.example"}, {"SUPABASE_ANON_KEY", "env-key"}};
    const HostedBackendConfiguration fromEnvironment{"https://env.example", "env-key"};
    const HostedInfoDictionary deployment = testsupport::deploymentInfo();
    const HostedInfoDictionary acceptance = testsupport::acceptanceInfo();
    // Built from the same test-support pair as kHostedDefault, so the acceptance rows check that
    // the acceptance dictionary resolves to that pair.
    const HostedBackendConfiguration acceptanceProject{testsupport::kHostedURL, testsupport::kAnonKey};
    struct Case {
        const char* name;
        std::optional<std::string_view> bundle;
        Mode mode;
        const HostedInfoDictionary* info;
        HostedBackendConfiguration expected;
    };
    const Case cases[] = {
        {"joint account build", kJointAccountBundleIdentifier, Mode::jwtOnly, &deployment,
         invalidHostedBackendConfiguration()},
        {"unknown bundle", "com.example.unknown", Mode::jwtOnly, &deployment, invalidHostedBackendConfiguration()},
        {"acceptance with jwt", kAcceptanceBundleIdentifier, Mode::jwtOnly, &acceptance, acceptanceProject},
        {"acceptance with static key", kAcceptanceBundleIdentifier, Mode::legacyStatic, &acceptance,
         invalidHostedBackendConfiguration()},
        {"acceptance miswired", kAcceptanceBundleIdentifier, Mode::jwtOnly, &deployment,
         invalidHostedBackendConfiguration()},
        {"dev static key", kDevBundleIdentifier, Mode::legacyStatic, &deployment, fromEnvironment},
        {"prod jwt", kProdBundleIdentifier, Mode::jwtOnly, &deployment, kHostedDefault},
        {"prod invalid mode", kProdBundleIdentifier, Mode::invalid, &deployment, kHostedDefault},
        {"no bundle jwt", std::nullopt, Mode::jwtOnly, &deployment, kHostedDefault},
        {"no bundle static key", std::nullopt, Mode::legacyStatic, &deployment, fromEnvironment},
        {"nothing baked", kProdBundleIdentifier, Mode::jwtOnly, nullptr, invalidHostedBackendConfiguration()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row sees an environment holding both variables, so rows expecting kHostedDefault
        // show the environment being ignored.
        EXPECT_EQ(resolveHostedBackendConfiguration(environment, c.mode, c.bundle, c.info), c.expected);
    }
}

// The ".invalid" suffix keeps the placeholder host from ever resolving, and its key always has 39
// characters.
TEST(HostedBackendConfiguration, ThePlaceholderNeverResolvesAndItsKeyHasTheFixedLength) {
    const HostedBackendConfiguration placeholder = invalidHostedBackendConfiguration();
    EXPECT_TRUE(placeholder.url.ends_with(".invalid"));
    EXPECT_EQ(placeholder.anonKey.size(), 39u);
}

// The website is returned only when the first URL equals the default project URL and the flag is
// true. With the flag false, or for a different project, the first URL is returned unchanged.
TEST(HostedBackendConfiguration, EmailRegistrationBuildsReachTheDefaultProjectThroughTheWebsite) {
    constexpr const char* website = "https://www.site.example";
    EXPECT_EQ(hostedBackendClientBaseURL(testsupport::kHostedURL, true, testsupport::kHostedURL, website), website);
    EXPECT_EQ(hostedBackendClientBaseURL(testsupport::kHostedURL, false, testsupport::kHostedURL, website),
              testsupport::kHostedURL);
    EXPECT_EQ(hostedBackendClientBaseURL("https://other.example", true, testsupport::kHostedURL, website),
              "https://other.example");
}

} // namespace
} // namespace orvane
