/*
 * Tests how BakedClientConfig reads the parts of a build's Info dictionary outside acceptance: the
 * client auth mode, which backend list each bundle identifier gets, the built-in default list made
 * from baked host names, and what a running build reads from its process. Static resolvers take
 * the dictionary and the identifier explicitly; the instance tests drive them through a
 * SimProcess. The last test loads the real Info template from the source tree, fills its
 * placeholders, and checks that the result gives TranscriptionConfigurationLoader a two-candidate
 * allowlist.
 */
#include "BakedClientConfigTestSupport.h"

#include "orvane/foundation/TranscriptionConfigurationLoader.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimProcess.h"
#include "tests/support/BuildLocations.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

namespace {

using orvane::AppAuthenticationExperience;
using orvane::BakedClientConfig;
using Mode = BakedClientConfig::ClientAuthMode;
using orvane::platform::PropertyValue;
using namespace orvane::testsupport;

TEST(BakedClientConfig, ClientAuthModeNeedsTheExactTextAndNeverLetsTestBuildsUseAStaticKey) {
    struct Case {
        std::optional<PropertyValue> value;
        std::optional<std::string> bundle;
        Mode expected;
    };
    // The mode text must match exactly, so wrong case, a trailing space, a non-string value or a
    // missing key give invalid. legacyStatic is kept for the app, dev, bt and unknown identifiers,
    // but becomes invalid for the test-build identifiers, while jwtOnly stays valid there. An
    // identifier with a trailing space is not a test-build identifier, so it keeps legacyStatic.
    const Case cases[] = {
        {std::nullopt, std::nullopt, Mode::invalid},
        {PropertyValue(true), std::nullopt, Mode::invalid},
        {PropertyValue(1), std::nullopt, Mode::invalid},
        {PropertyValue("jwtOnly"), std::nullopt, Mode::jwtOnly},
        {PropertyValue("JWTONLY"), std::nullopt, Mode::invalid},
        {PropertyValue("jwtOnly "), std::nullopt, Mode::invalid},
        {PropertyValue("invalid"), std::nullopt, Mode::invalid},
        {PropertyValue("legacyStatic"), std::nullopt, Mode::legacyStatic},
        {PropertyValue("legacyStatic"), "com.varnel.dictation.prod", Mode::legacyStatic},
        {PropertyValue("legacyStatic"), "com.varnel.dictation.dev", Mode::legacyStatic},
        {PropertyValue("legacyStatic"), "com.varnel.dictation.bt", Mode::legacyStatic},
        {PropertyValue("legacyStatic"), "com.varnel.dictation.ordinary-test ",
         Mode::legacyStatic}, // not a build identifier
        {PropertyValue("legacyStatic"), "com.varnel.dictation.ordinary-test", Mode::invalid},
        {PropertyValue("legacyStatic"), "com.varnel.dictation.account-flow-test", Mode::invalid},
        {PropertyValue("legacyStatic"), "com.varnel.dictation.bt.joint-account-20261104", Mode::invalid},
        {PropertyValue("jwtOnly"), "com.varnel.dictation.ordinary-test", Mode::jwtOnly},
    };
    for (const Case& c : cases) {
        BakedClientConfig::InfoDictionary info;
        if (c.value) {
            info["OVClientAuthMode"] = *c.value;
        }
        EXPECT_EQ(BakedClientConfig::resolveClientAuthMode(&info, c.bundle), c.expected)
            << (c.value ? c.value->debugDescription() : "absent") << " / " << c.bundle.value_or("none");
    }
    // With no dictionary there is no mode to read, so the result is invalid.
    EXPECT_EQ(BakedClientConfig::resolveClientAuthMode(nullptr, std::nullopt), Mode::invalid);
    EXPECT_EQ(orvane::rawValue(Mode::legacyStatic), "legacyStatic");
}

TEST(BakedClientConfig, BackendListFollowsTheBundleIdentifierRules) {
    BakedClientConfig::InfoDictionary info = deploymentInfo();
    // The leading spaces and the newline show that the bt build gets the baked text back exactly,
    // without trimming.
    info["OVBTBackendURLsJSON"] = "  [custom]\n";
    const std::string defaults = expectedDefaultList();
    struct Case {
        std::optional<std::string> bundle;
        std::optional<std::string> expected;
    };
    // Only the bt identifier takes the baked list, and other identifiers get the built-in
    // defaults. The joint-account test identifier gets nothing, and so does the acceptance
    // identifier, because this deployment dictionary lacks the acceptance wiring.
    const Case cases[] = {
        {std::nullopt, defaults},
        {"com.varnel.dictation", defaults}, // the key only counts in the bt build
        {"com.varnel.dictation.dev", defaults},
        {"com.varnel.dictation.bt", "  [custom]\n"}, // returned untrimmed
        {"com.varnel.dictation.bt.joint-account-20261104", std::nullopt},
        {"com.varnel.dictation.acceptance", std::nullopt}, // its runtime configuration fails
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BakedClientConfig::resolveBackendURLsJSON(c.bundle, &info), c.expected) << c.bundle.value_or("none");
    }
    // In the bt build, a blank or non-string override falls back to the defaults instead of giving
    // nullopt.
    info["OVBTBackendURLsJSON"] = " \n\t";
    EXPECT_EQ(BakedClientConfig::resolveBackendURLsJSON("com.varnel.dictation.bt", &info), defaults);
    info["OVBTBackendURLsJSON"] = true;
    EXPECT_EQ(BakedClientConfig::resolveBackendURLsJSON("com.varnel.dictation.bt", &info), defaults);
}

TEST(BakedClientConfig, BuiltInListNeedsPlainBakedHostNames) {
    BakedClientConfig::InfoDictionary info = deploymentInfo();
    EXPECT_EQ(BakedClientConfig::builtInDefaultBackendURLsJSON(&info), expectedDefaultList());
    EXPECT_EQ(BakedClientConfig::productionBackendHosts(&info),
              (std::set<std::string>{"direct.relay.example", "proxy.relay.example"}));
    // A host holding quotes would break out of its JSON string in the built list, so the builder
    // returns nullopt; it does the same for a missing host or a null dictionary.
    info["OVManagedProxyHost"] = "proxy.example\",\"label\":\"injected";
    EXPECT_EQ(BakedClientConfig::builtInDefaultBackendURLsJSON(&info), std::nullopt);
    info.erase("OVManagedProxyHost");
    EXPECT_EQ(BakedClientConfig::builtInDefaultBackendURLsJSON(&info), std::nullopt);
    EXPECT_EQ(BakedClientConfig::builtInDefaultBackendURLsJSON(nullptr), std::nullopt);
}

TEST(BakedClientConfig, RunningBuildReadsTheProcessBundle) {
    orvane::platform::sim::SimProcess process;
    process.setInfoDictionary(deploymentInfo());
    process.setBundleIdentifier("com.varnel.dictation");
    // The constructor reads the auth mode once, from the process's current dictionary and
    // identifier.
    const BakedClientConfig config(process);
    EXPECT_EQ(config.clientAuthMode(), Mode::jwtOnly);
    EXPECT_EQ(config.authenticationExperience(), AppAuthenticationExperience::emailRegistration);
    EXPECT_EQ(config.backendURLsJSON(), expectedDefaultList());
    // Both accessors return the same list.
    EXPECT_EQ(config.backendCandidatesJSON(), config.backendURLsJSON());
    EXPECT_FALSE(config.isAcceptanceBuild());
    EXPECT_TRUE(config.isNotAcceptanceBuild());
    EXPECT_EQ(config.hostedBackendDefaultURL(), kHostedURL);
    EXPECT_EQ(config.hostedBackendAnonymousKey(), kAnonKey);

    // The mode is fixed at construction; later changes of the bundle do not move it.
    process.setInfoValue("OVClientAuthMode", PropertyValue("legacyStatic"));
    EXPECT_EQ(config.clientAuthMode(), Mode::jwtOnly);

    // The acceptance flag and the backend list follow the identifier set after construction, so
    // they are read on each call, unlike the mode.
    process.setBundleIdentifier(std::nullopt);
    EXPECT_FALSE(config.isAcceptanceBuild());
    EXPECT_TRUE(config.isNotAcceptanceBuild());
    EXPECT_EQ(config.backendURLsJSON(), expectedDefaultList());
    process.setBundleIdentifier("com.varnel.dictation.acceptance");
    EXPECT_TRUE(config.isAcceptanceBuild());
    EXPECT_EQ(config.authenticationExperience(), AppAuthenticationExperience::restoreOnly);
}

TEST(BakedClientConfig, SignInExperienceOfAnIdentifierOutsideTheTableStopsTheProcess) {
    // The threadsafe death-test style re-runs the test binary in the child process, so the death
    // check does not depend on threads this process already started.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    orvane::platform::sim::SimProcess process;
    process.setBundleIdentifier("com.varnel.dictation.bt.joint-account-20261104");
    const BakedClientConfig config(process);
    // An identifier outside the channel table has no sign-in experience, so the call stops the
    // process with a message containing "belongs to no build channel".
    EXPECT_DEATH(config.authenticationExperience(), "belongs to no build channel");
}

// The Info template every executable is baked from: its deployment values must form a loadable configuration.
TEST(BakedClientConfig, TheBakedInfoTemplateYieldsALoadableConfiguration) {
    std::ifstream file(std::filesystem::path(orvane::testsupport::kSourceDirectory) / "cmake" / "Info.json.in");
    ASSERT_TRUE(file) << "Info template not found";
    std::stringstream text;
    text << file.rdbuf();
    // The dirty-build placeholder becomes false, and every other @NAME@ placeholder becomes "x",
    // so the template parses as JSON. The inner replacement runs first, before the general pattern
    // can reach that placeholder.
    const std::string substituted = std::regex_replace(
        std::regex_replace(text.str(), std::regex("@ORVANE_SOURCE_DIRTY@"), "false"), std::regex("@[A-Z_]+@"), "x");
    BakedClientConfig::InfoDictionary info;
    const nlohmann::json document = nlohmann::json::parse(substituted);
    // Only string and Boolean entries are copied; entries of other JSON types are left out of the
    // dictionary.
    for (const auto& [key, value] : document.items()) {
        if (value.is_string()) {
            info[key] = value.get<std::string>();
        } else if (value.is_boolean()) {
            info[key] = value.get<bool>();
        }
    }
    // Even with "x" in place of the real values, the dev build resolves jwtOnly, finds both
    // production hosts, and gets a list the loader accepts with two candidates. The baked hosted
    // URL must also parse.
    EXPECT_EQ(BakedClientConfig::resolveClientAuthMode(&info, "com.varnel.dictation.dev"), Mode::jwtOnly);
    EXPECT_EQ(BakedClientConfig::productionBackendHosts(&info).size(), 2u);
    orvane::platform::sim::SimLog log;
    const orvane::TranscriptionConfigurationLoader loader(orvane::platform::Logger(log, "test", "cloud"));
    const auto configuration = loader.loadSignedBackendAllowlist(
        Mode::jwtOnly, BakedClientConfig::resolveBackendURLsJSON("com.varnel.dictation.dev", &info));
    ASSERT_TRUE(configuration.backendCandidates);
    EXPECT_EQ(configuration.backendCandidates->size(), 2u);
    EXPECT_TRUE(BakedClientConfig::parseHostedBackendURL(*info.at("OVHostedBackendURL").asString()));
}

} // namespace
