/*
 * Tests the loader that turns a signed endpoint allowlist (a JSON array of candidates) and a
 * client auth mode into a transcription configuration. candidate() builds one JSON candidate, and
 * refusal() runs the loader and returns the detail of the invalidSignedBackendConfiguration error
 * it must throw. The cases cover the built-in list and its private log line, the reason named for
 * each refusal, and how the start URL is chosen with and without a safe default. Hostile JSON is
 * checked both directly and through loadBakedTranscriptionConfiguration over a simulated process,
 * where the loader's detail must match the parser's own message.
 */
#include "orvane/foundation/TranscriptionConfigurationLoader.h"

#include "BakedClientConfigTestSupport.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimProcess.h"
#include "tests/support/HostileJson.h"

#include <gtest/gtest.h>

namespace {

using orvane::EndpointCandidate;
using orvane::TranscriptionConfigurationLoader;
using orvane::TranscriptionConfigurationLoaderError;
using Mode = orvane::BakedClientConfig::ClientAuthMode;
using orvane::platform::sim::SimLog;

std::string candidate(std::string_view label, int priority, bool safeDefault, std::string_view extra = "") {
    return R"({"label":")" + std::string(label) + R"(","url":"https://)" + std::string(label) +
           R"(.example/v1/transcriptions","priority":)" + std::to_string(priority) + R"(,"can_be_safe_default":)" +
           (safeDefault ? "true" : "false") + std::string(extra) + "}";
}

class TranscriptionConfigurationLoaderTest : public testing::Test {
protected:
    SimLog log_;
    // The loader logs into log_ under the "cloud" category, so tests read its lines back with
    // log_.last.
    TranscriptionConfigurationLoader loader_{orvane::platform::Logger(log_, "com.varnel.dictation", "cloud")};

    // If the loader does not throw, the helper adds a failure and returns an empty detail, which
    // then fails the caller's comparison too. An exception of another type escapes the helper and
    // fails the test.
    std::string refusal(Mode mode, std::optional<std::string> list) {
        try {
            loader_.loadSignedBackendAllowlist(mode, list);
        } catch (const TranscriptionConfigurationLoaderError& error) {
            EXPECT_EQ(error.errorCase(),
                      TranscriptionConfigurationLoaderError::Case::invalidSignedBackendConfiguration);
            return error.detail();
        }
        ADD_FAILURE() << "the list loaded";
        return {};
    }
};

TEST_F(TranscriptionConfigurationLoaderTest, TheBuiltInListStartsOnItsOnlySafeDefault) {
    const auto configuration =
        loader_.loadSignedBackendAllowlist(Mode::jwtOnly, orvane::testsupport::expectedDefaultList());
    // The chosen URL is the list's safe default. The candidates keep their list order, so the
    // front candidate can carry another label.
    EXPECT_EQ(configuration.backendURL, "https://proxy.relay.example/v1/transcriptions");
    ASSERT_TRUE(configuration.backendCandidates);
    ASSERT_EQ(configuration.backendCandidates->size(), 2u);
    EXPECT_EQ(configuration.backendCandidates->front().label, "hetzner-direct");
    EXPECT_EQ(configuration.apiKey, "");
    EXPECT_EQ(configuration.developerEnvironmentURL, std::nullopt);
    EXPECT_EQ(configuration.clientAuthMode, Mode::jwtOnly);
    EXPECT_EQ(orvane::rawValue(configuration.source), "bakedFriendBuild");
    EXPECT_EQ(orvane::rawValue(configuration.provider), "backendRelay");
    const auto line =
        log_.last("Using signed public backend allowlist; mutable environment and secrets overrides are absent.");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->category, "cloud");
    // The private rendering hides each field as <private>, while field() still returns the raw
    // value.
    EXPECT_EQ(line->text(true), line->message + " auth_mode=<private> policy=<private> compile_boundary=<private>");
    EXPECT_EQ(line->field("policy"), "TAVRIN_AUTH_POLICY_V2_JWT_ONLY_NO_STATIC_BEARER");
}

TEST_F(TranscriptionConfigurationLoaderTest, RefusalsNameTheirReason) {
    const std::string valid = "[" + candidate("a", 1, true) + "]";
    struct Case {
        Mode mode;
        std::optional<std::string> list;
        std::string detail;
    };
    // A mode other than jwtOnly is refused before the list is looked at, with or without a list. A
    // missing list and a list of white space count as empty, while "[]" is refused as an empty
    // array. The http URL is the second entry, reported as candidate 1, so the index counts from
    // zero. Two "a" labels leave no usable safe default.
    const Case cases[] = {
        {Mode::legacyStatic, valid, "OVClientAuthMode must be exactly jwtOnly"},
        {Mode::invalid, std::nullopt, "OVClientAuthMode must be exactly jwtOnly"},
        {Mode::jwtOnly, std::nullopt, "the endpoint allowlist is empty"},
        {Mode::jwtOnly, " \n\t\n", "the endpoint allowlist is empty"},
        {Mode::jwtOnly, "[]", "empty array"},
        {Mode::jwtOnly,
         "[" + candidate("a", 1, true) + "," +
             R"({"label":"b","url":"http://b/v1/transcriptions","priority":2,"can_be_safe_default":false})" + "]",
         "candidate 1 has an invalid endpoint URL"},
        {Mode::jwtOnly,
         "[" + candidate("a", 1, true) + "," + candidate("a", 2, false) + "," + candidate("b", 3, false) + "]",
         "the endpoint allowlist has no usable safe default"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refusal(c.mode, c.list), c.detail) << c.list.value_or("<none>");
    }
    // The duplicate case also logs this error line, whose text must match exactly. Its "labels"
    // field names the repeated label.
    const auto duplicate = log_.last(
        "DICTATION_BACKEND_URLS_JSON has duplicate labels — selector requires unique labels for routing/persistence "
        "keys, falling through to next provider.");
    ASSERT_TRUE(duplicate);
    EXPECT_EQ(duplicate->level, orvane::platform::LogLevel::error);
    EXPECT_EQ(duplicate->field("labels"), "a");
    // A JSON object instead of an array is refused as well; only a non-empty detail is required
    // here.
    EXPECT_FALSE(refusal(Mode::jwtOnly, "{\"not\":\"a list\"}").empty());
}

TEST_F(TranscriptionConfigurationLoaderTest, HostileListsAreRefusedWithTheLoadersOwnError) {
    const std::string wellFormed = orvane::testsupport::expectedDefaultList();
    // The untouched list loads, so each hostile variant below fails because of what was changed in
    // it.
    ASSERT_NO_THROW((void)loader_.loadSignedBackendAllowlist(Mode::jwtOnly, wellFormed));
    orvane::platform::sim::SimProcess process;
    process.setInfoDictionary(orvane::testsupport::deploymentInfo());
    process.setBundleIdentifier("com.varnel.dictation.bt");
    // Each named variant from forEachHostileJson must fail parseCandidates, and the loader must
    // pass that parser message through as its own detail.
    orvane::testsupport::forEachHostileJson(wellFormed, [&](std::string_view name, std::string_view text) {
        const auto decoded = EndpointCandidate::parseCandidates(text);
        ASSERT_FALSE(decoded) << name;
        EXPECT_EQ(refusal(Mode::jwtOnly, std::string(text)), decoded.error().message) << name;
    });
    // The same lists baked into a running build, whose loading wraps the loader above.
    const auto runningBuild = [&](std::string_view name, std::string_view text) {
        const auto decoded = EndpointCandidate::parseCandidates(text);
        ASSERT_FALSE(decoded) << name;
        process.setInfoValue("OVBTBackendURLsJSON", orvane::platform::PropertyValue(std::string(text)));
        const orvane::BakedClientConfig config(process);
        try {
            (void)orvane::loadBakedTranscriptionConfiguration(config, orvane::platform::Logger(log_, "x", "cloud"));
            ADD_FAILURE() << name << ": the baked list loaded";
        } catch (const TranscriptionConfigurationLoaderError& error) {
            EXPECT_EQ(error.detail(), decoded.error().message) << name;
        }
    };
    orvane::testsupport::forEachHostileJson(wellFormed, runningBuild, orvane::testsupport::HugeArray::leftOut);
}

TEST_F(TranscriptionConfigurationLoaderTest, WithoutASafeDefaultTheFirstOfTheSmallestPriorityIsChosen) {
    // None of these is a safe default. The smallest priority is 1, which two candidates share, and
    // the first of them in list order, "first-one", gives the URL.
    const std::string list = "[" + candidate("three", 3, false) + "," + candidate("first-one", 1, false) + "," +
                             candidate("second-one", 1, false, R"(,"role":"direct")") + "]";
    const auto configuration = loader_.loadSignedBackendAllowlist(Mode::jwtOnly, list);
    EXPECT_EQ(configuration.backendURL, "https://first-one.example/v1/transcriptions");
    ASSERT_TRUE(configuration.backendCandidates);
    // The candidates stay in their given order rather than by priority, and the extra "role" field
    // is kept.
    EXPECT_EQ(configuration.backendCandidates->at(0).label, "three");
    EXPECT_EQ(configuration.backendCandidates->at(2).role, "direct");

    // A single candidate with no safe default is still chosen.
    const auto single = loader_.loadSignedBackendAllowlist(Mode::jwtOnly, "[" + candidate("only", 4, false) + "]");
    EXPECT_EQ(single.backendURL, "https://only.example/v1/transcriptions");
}

TEST_F(TranscriptionConfigurationLoaderTest, LabelsDifferingInCaseAreDistinct) {
    // "edge" and "Edge" are not duplicates. "Edge" is the safe default, so its URL wins even
    // though "edge" has the smaller priority.
    const std::string list = "[" + candidate("edge", 1, false) + "," + candidate("Edge", 2, true) + "]";
    EXPECT_EQ(loader_.loadSignedBackendAllowlist(Mode::jwtOnly, list).backendURL,
              "https://Edge.example/v1/transcriptions");
}

TEST_F(TranscriptionConfigurationLoaderTest, ResolvingKeepsTheGivenInputs) {
    const EndpointCandidate a{"a", "https://a/v1/transcriptions", 2, false, {}};
    // An empty candidate list resolves to nullopt.
    EXPECT_EQ(loader_.resolveFromCandidates({}, "", std::nullopt, Mode::jwtOnly), std::nullopt);
    // The key, developer URL and mode are passed through as given, even legacyStatic, which
    // loadSignedBackendAllowlist refuses.
    const auto configuration = loader_.resolveFromCandidates({a}, "key", "https://dev.example", Mode::legacyStatic);
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->apiKey, "key");
    EXPECT_EQ(configuration->developerEnvironmentURL, "https://dev.example");
    EXPECT_EQ(configuration->clientAuthMode, Mode::legacyStatic);
}

TEST_F(TranscriptionConfigurationLoaderTest, ErrorsPresentThemselvesAsConfigurationIssues) {
    // The description and what() both put a fixed prefix before the detail, and the issue message
    // is the detail alone.
    const auto invalid = TranscriptionConfigurationLoaderError::invalidSignedBackendConfiguration("empty array");
    EXPECT_EQ(invalid.errorDescription(), "The signed public backend configuration is invalid: empty array");
    EXPECT_STREQ(invalid.what(), "The signed public backend configuration is invalid: empty array");
    EXPECT_EQ(invalid.issueTitle(), "Signed backend configuration is invalid");
    EXPECT_EQ(invalid.issueMessage(), "empty array");
    EXPECT_EQ(invalid.issueRecoverySuggestion(), "Install a verified Tavrin release and try again.");
    // missingAPIKey carries its own texts but shares the issue title of the invalid-configuration
    // case.
    const auto missing = TranscriptionConfigurationLoaderError::missingAPIKey();
    EXPECT_EQ(missing.errorDescription(), "The signed public backend configuration has no usable relay endpoint.");
    EXPECT_EQ(missing.issueMessage(), "The public relay configuration has no usable endpoint.");
    EXPECT_EQ(missing.issueTitle(), "Signed backend configuration is invalid");
}

TEST_F(TranscriptionConfigurationLoaderTest, TheRunningBuildLoadsFromItsBakedValues) {
    orvane::platform::sim::SimProcess process;
    process.setInfoDictionary(orvane::testsupport::deploymentInfo());
    process.setBundleIdentifier("com.varnel.dictation");
    const orvane::BakedClientConfig config(process);
    const auto configuration = orvane::loadBakedTranscriptionConfiguration(
        config, orvane::platform::Logger(log_, "com.varnel.dictation", "cloud"));
    EXPECT_EQ(configuration.backendURL, "https://proxy.relay.example/v1/transcriptions");

    // The config was built before this change, yet loading now throws, so the bundle identifier is
    // read from the process at load time.
    process.setBundleIdentifier("com.varnel.dictation.bt.joint-account-20261104");
    EXPECT_THROW(orvane::loadBakedTranscriptionConfiguration(
                     config, orvane::platform::Logger(log_, "com.varnel.dictation", "cloud")),
                 TranscriptionConfigurationLoaderError);
}

} // namespace
