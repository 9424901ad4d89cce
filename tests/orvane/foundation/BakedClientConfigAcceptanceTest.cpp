/*
 * Tests the acceptance-build side of BakedClientConfig: building a runtime configuration from an
 * Info dictionary, refusing each miswired dictionary with its own failure, and a request policy
 * that confines an acceptance build to a few calls to its one backend origin. Most cases start
 * from acceptanceInfo(), which resolves, and change one key, so each failure points at a single
 * check. Hostile backend lists go through both the static resolvers and a BakedClientConfig built
 * over a SimProcess, showing that the running build reaches the same answer. Other bundle
 * identifiers are shown to allow every request, and the origin and hosted-URL helpers get their
 * own table.
 */
#include "BakedClientConfigTestSupport.h"

#include "platform/network/HttpRequest.h"
#include "platform/sim/SimProcess.h"
#include "tests/support/HostileJson.h"

#include <gtest/gtest.h>

namespace {

using orvane::BakedClientConfig;
using Failure = BakedClientConfig::AcceptanceConfigurationFailure;
using orvane::platform::HttpRequest;
using orvane::platform::PropertyValue;
using namespace orvane::testsupport;

// Only this exact identifier makes a build the acceptance build. Any other identifier, or none,
// gives wrongBundle when resolving and lifts the request policy.
constexpr const char* kAcceptance = "com.varnel.dictation.acceptance";

// The bundle defaults to the acceptance identifier. The dictionary is passed by address because
// the resolver also takes a null pointer for a missing dictionary.
[[nodiscard]] BakedClientConfig::AcceptanceResult resolve(const BakedClientConfig::InfoDictionary& info,
                                                          std::optional<std::string_view> bundle = kAcceptance) {
    return BakedClientConfig::resolveAcceptanceRuntimeConfiguration(bundle, &info);
}

// Builds a list with one candidate of priority 1, so cases can vary only the label, the URL and
// the safe-default flag. Label and url are pasted into the JSON unescaped, so they must not
// contain quotes.
std::string candidateList(std::string_view label, std::string_view url, bool safeDefault = true) {
    return R"([{"label":")" + std::string(label) + R"(","url":")" + std::string(url) +
           R"(","priority":1,"can_be_safe_default":)" + (safeDefault ? "true" : "false") + "}]";
}

TEST(BakedClientConfigAcceptance, AProperlyWiredBuildYieldsItsRuntimeConfiguration) {
    const auto configuration = resolve(acceptanceInfo());
    // Streams the failure's raw name, so a broken fixture shows which check it tripped.
    ASSERT_TRUE(configuration) << orvane::rawValue(configuration.error());
    EXPECT_EQ(configuration->backendURLsJSON, kAcceptanceList);
    EXPECT_EQ(configuration->backendURL, "https://accept.staging.example/v1/transcriptions");
    // The baked proof has the form label@host of the single candidate ("accept-1" at
    // "accept.staging.example"); a proof naming another host is refused as
    // missingOrMismatchedProof.
    EXPECT_EQ(configuration->backendProof, "accept-1@accept.staging.example");
    EXPECT_EQ(configuration->supabaseURL, kHostedURL);
    EXPECT_EQ(configuration->supabaseAnonKey, kAnonKey);
    EXPECT_EQ(configuration->supabaseProjectRef, kProjectRef);
    const BakedClientConfig::InfoDictionary info = acceptanceInfo();
    // For the acceptance identifier the backend list comes back only when the whole acceptance
    // configuration resolves.
    EXPECT_EQ(BakedClientConfig::resolveBackendURLsJSON(kAcceptance, &info), kAcceptanceList);
}

// One miswiring. label names it in failure output, change edits a fresh copy of acceptanceInfo(),
// and expected is the reason the resolver must give.
struct FailureCase {
    const char* label;
    std::function<void(BakedClientConfig::InfoDictionary&)> change;
    Failure expected;
};

TEST(BakedClientConfigAcceptance, EveryBrokenWiringIsRefusedWithItsReason) {
    using Info = BakedClientConfig::InfoDictionary;
    // Several changes share one reason. An absent, blank or non-string list is
    // missingBackendCoordinates, while text that does not parse, or parses to anything but one
    // safe-default candidate, is invalidBackendCoordinates. For example, two valid safe-default
    // candidates are still refused. Hosted URLs with a path, query, port, http scheme, another
    // domain or an extra host label, and anon keys of 19 characters or with a trailing space,
    // count as missing coordinates. A trailing slash parses but differs from the baked URL, so it
    // becomes wrongSupabaseProject instead.
    const FailureCase cases[] = {
        {"legacy mode", [](Info& i) { i["OVClientAuthMode"] = "legacyStatic"; }, Failure::invalidAuthMode},
        {"no mode", [](Info& i) { i.erase("OVClientAuthMode"); }, Failure::invalidAuthMode},
        {"feedback on", [](Info& i) { i["OVFeedbackDefaultEnabled"] = true; }, Failure::productMutationEnabled},
        {"no list", [](Info& i) { i.erase("OVBTBackendURLsJSON"); }, Failure::missingBackendCoordinates},
        {"blank list", [](Info& i) { i["OVBTBackendURLsJSON"] = " \n"; }, Failure::missingBackendCoordinates},
        {"list not a string", [](Info& i) { i["OVBTBackendURLsJSON"] = 3; }, Failure::missingBackendCoordinates},
        {"unparseable list", [](Info& i) { i["OVBTBackendURLsJSON"] = "[{"; }, Failure::invalidBackendCoordinates},
        {"two valid candidates",
         [](Info& i) {
             i["OVBTBackendURLsJSON"] =
                 R"([{"label":"a","url":"https://a.staging.example/v1/transcriptions","priority":1,"can_be_safe_default":true},)"
                 R"({"label":"b","url":"https://b.staging.example/v1/transcriptions","priority":2,"can_be_safe_default":true}])";
         },
         Failure::invalidBackendCoordinates},
        {"not a safe default",
         [](Info& i) {
             i["OVBTBackendURLsJSON"] =
                 candidateList("accept-1", "https://accept.staging.example/v1/transcriptions", false);
         },
         Failure::invalidBackendCoordinates},
        {"explicit port 443",
         [](Info& i) {
             // Even the default https port, written out, makes the candidate invalid, although
             // isSameOrigin treats ":443" as equal to no port.
             i["OVBTBackendURLsJSON"] =
                 candidateList("accept-1", "https://accept.staging.example:443/v1/transcriptions");
         },
         Failure::invalidBackendCoordinates},
        {"label with spaces around",
         [](Info& i) {
             // This case and the next three show that a label must be a plain ASCII token: spaces
             // around or inside it, a slash, or a non-ASCII letter are all refused.
             i["OVBTBackendURLsJSON"] = candidateList(" a ", "https://accept.staging.example/v1/transcriptions");
         },
         Failure::invalidBackendCoordinates},
        {"label with a space inside",
         [](Info& i) {
             i["OVBTBackendURLsJSON"] = candidateList("a b", "https://accept.staging.example/v1/transcriptions");
         },
         Failure::invalidBackendCoordinates},
        {"label with a slash",
         [](Info& i) {
             i["OVBTBackendURLsJSON"] = candidateList("a/b", "https://accept.staging.example/v1/transcriptions");
         },
         Failure::invalidBackendCoordinates},
        {"label with a non-ASCII letter",
         [](Info& i) {
             i["OVBTBackendURLsJSON"] = candidateList("ä", "https://accept.staging.example/v1/transcriptions");
         },
         Failure::invalidBackendCoordinates},
        {"production direct host",
         [](Info& i) {
             // The capitalised host still matches the baked direct host, so host names are
             // compared without regard to case and the candidate is refused as production. Erasing
             // both baked production hosts is refused with the same reason.
             i["OVBTBackendURLsJSON"] = candidateList("p", "https://DIRECT.relay.example/v1/transcriptions");
         },
         Failure::productionBackend},
        {"production proxy host",
         [](Info& i) {
             i["OVBTBackendURLsJSON"] = candidateList("p", "https://proxy.relay.example/v1/transcriptions");
         },
         Failure::productionBackend},
        {"production hosts not baked",
         [](Info& i) { i.erase("OVDirectTranscriptionHost"), i.erase("OVManagedProxyHost"); },
         Failure::productionBackend},
        {"no hosted backend URL", [](Info& i) { i.erase("OVBTSupabaseURL"); }, Failure::missingSupabaseCoordinates},
        {"hosted URL with a path", [](Info& i) { i["OVBTSupabaseURL"] = std::string(kHostedURL) + "/x"; },
         Failure::missingSupabaseCoordinates},
        {"hosted URL with a query", [](Info& i) { i["OVBTSupabaseURL"] = std::string(kHostedURL) + "?a=1"; },
         Failure::missingSupabaseCoordinates},
        {"hosted URL with a port", [](Info& i) { i["OVBTSupabaseURL"] = std::string(kHostedURL) + ":443"; },
         Failure::missingSupabaseCoordinates},
        {"hosted URL over http", [](Info& i) { i["OVBTSupabaseURL"] = "http://abcdefghijklmnopqrst.hosted.example"; },
         Failure::missingSupabaseCoordinates},
        {"hosted URL of another provider",
         [](Info& i) { i["OVBTSupabaseURL"] = "https://abcdefghijklmnopqrst.other.example"; },
         Failure::missingSupabaseCoordinates},
        {"hosted URL with four labels",
         [](Info& i) { i["OVBTSupabaseURL"] = "https://x.abcdefghijklmnopqrst.hosted.example"; },
         Failure::missingSupabaseCoordinates},
        {"anon key of 19 characters", [](Info& i) { i["OVBTSupabaseAnonKey"] = "0123456789abcdefghi"; },
         Failure::missingSupabaseCoordinates},
        {"anon key with a trailing space", [](Info& i) { i["OVBTSupabaseAnonKey"] = std::string(kAnonKey) + " "; },
         Failure::missingSupabaseCoordinates},
        {"hosted URL with a trailing slash", [](Info& i) { i["OVBTSupabaseURL"] = std::string(kHostedURL) + "/"; },
         Failure::wrongSupabaseProject},
        {"another project", [](Info& i) { i["OVBTSupabaseURL"] = "https://zzzzzzzzzzzzzzzzzzzz.hosted.example"; },
         Failure::wrongSupabaseProject},
        {"expected backend not baked", [](Info& i) { i.erase("OVHostedBackendURL"); }, Failure::wrongSupabaseProject},
        {"another anon key", [](Info& i) { i["OVBTSupabaseAnonKey"] = "anon-key-0123456789-zzzzzz"; },
         Failure::wrongSupabaseAnonKey},
        {"wrong digest", [](Info& i) { i["OVAcceptanceSupabaseAnonKeySHA256"] = std::string(64, '0'); },
         Failure::wrongSupabaseAnonKey},
        {"no digest", [](Info& i) { i.erase("OVAcceptanceSupabaseAnonKeySHA256"); }, Failure::wrongSupabaseAnonKey},
        {"expected digest not baked", [](Info& i) { i.erase("OVHostedBackendAnonKeySHA256"); },
         Failure::wrongSupabaseAnonKey},
        {"wrong proof", [](Info& i) { i["OVAcceptanceBackendProof"] = "accept-1@other.example"; },
         Failure::missingOrMismatchedProof},
        {"no project ref entry", [](Info& i) { i.erase("OVAcceptanceSupabaseProjectRef"); },
         Failure::missingOrMismatchedProof},
        {"wrong policy", [](Info& i) { i["OVAcceptanceRuntimePolicy"] = "acceptance-read-only-v2"; },
         Failure::missingOrMismatchedProof},
    };
    // Each case starts from a fresh acceptanceInfo(), so no change leaks into the next case.
    // ASSERT_FALSE stops the loop on a case that resolves, because calling error() on a successful
    // std::expected is undefined.
    for (const FailureCase& c : cases) {
        BakedClientConfig::InfoDictionary info = acceptanceInfo();
        c.change(info);
        const auto result = resolve(info);
        ASSERT_FALSE(result) << c.label;
        EXPECT_EQ(result.error(), c.expected) << c.label << ": got " << orvane::rawValue(result.error());
    }
    // The identifier is checked apart from the dictionary: the plain app identifier and a missing
    // identifier both give wrongBundle, even with a correct dictionary.
    EXPECT_EQ(resolve(acceptanceInfo(), "com.varnel.dictation").error(), Failure::wrongBundle);
    EXPECT_EQ(resolve(acceptanceInfo(), std::nullopt).error(), Failure::wrongBundle);
    // A null dictionary with the right identifier fails at the auth-mode check, because there is
    // no mode to read.
    EXPECT_EQ(BakedClientConfig::resolveAcceptanceRuntimeConfiguration(kAcceptance, nullptr).error(),
              Failure::invalidAuthMode);
}

// Only the Boolean true counts as enabling feedback. An absent key and the string "true" both
// resolve, so the check looks at the value's type, not its text.
TEST(BakedClientConfigAcceptance, FeedbackDefaultOffOrAbsentIsAccepted) {
    BakedClientConfig::InfoDictionary info = acceptanceInfo();
    info.erase("OVFeedbackDefaultEnabled");
    EXPECT_TRUE(resolve(info));
    info["OVFeedbackDefaultEnabled"] = "true"; // not a Boolean
    EXPECT_TRUE(resolve(info));
}

// Only method and url are set; every other HttpRequest field keeps its default.
HttpRequest request(std::string method, std::string url) {
    HttpRequest r;
    r.method = std::move(method);
    r.url = std::move(url);
    return r;
}

TEST(BakedClientConfigAcceptance, RequestPolicyAllowsOnlyListedCallsToTheConfiguredOrigin) {
    const BakedClientConfig::InfoDictionary info = acceptanceInfo();
    const std::string origin = "https://accept.staging.example";
    struct Case {
        HttpRequest request;
        bool blocked;
    };
    // Allowed are POST to /v1/transcriptions, /v1/probe-upload and /v1/telemetry/e2e, and GET
    // /health. The method and the scheme and host are compared without case, and an explicit :443
    // is accepted. Blocked are: a listed path with the wrong method, an unlisted path, any query
    // or fragment, another host, another port, plain http, userinfo, a percent-encoded path (not
    // decoded before the comparison), and an empty method or URL.
    const Case cases[] = {
        {request("POST", origin + "/v1/transcriptions"), false},
        {request("post", origin + "/v1/transcriptions"), false},
        {request("GET", origin + "/health"), false},
        {request("POST", origin + "/v1/probe-upload"), false},
        {request("POST", origin + "/v1/telemetry/e2e"), false},
        {request("POST", "HTTPS://ACCEPT.staging.example:443/v1/transcriptions"), false},
        {request("GET", origin + "/v1/transcriptions"), true},
        {request("POST", origin + "/v1/diagnostics/crash"), true},
        {request("GET", origin + "/health?x=1"), true},
        {request("GET", origin + "/health#f"), true},
        {request("GET", "https://other.example/health"), true},
        {request("GET", origin + ":8443/health"), true},
        {request("GET", "http://accept.staging.example/health"), true},
        {request("GET", "https://user@accept.staging.example/health"), true},
        {request("POST", origin + "/v1/%74ranscriptions"), true},
        {request("", origin + "/health"), true},
        {request("GET", ""), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BakedClientConfig::acceptancePolicyBlocks(kAcceptance, &info, c.request), c.blocked)
            << c.request.method << " " << c.request.url;
    }
    BakedClientConfig::InfoDictionary broken = acceptanceInfo();
    broken["OVAcceptanceRuntimePolicy"] = "other";
    // With any other policy string, even the first request, otherwise allowed, is blocked, so a
    // wrong policy entry shuts off all traffic rather than none.
    EXPECT_TRUE(BakedClientConfig::acceptancePolicyBlocks(kAcceptance, &broken, cases[0].request));
}

TEST(BakedClientConfigAcceptance, AHostileBackendListIsInvalidCoordinatesAndBlocksEveryRequest) {
    const HttpRequest allowed = request("POST", "https://accept.staging.example/v1/transcriptions");
    const BakedClientConfig::InfoDictionary wired = acceptanceInfo();
    // The unmodified wiring must first resolve and allow the request, so any later refusal comes
    // from the hostile list alone.
    ASSERT_TRUE(resolve(wired));
    ASSERT_FALSE(BakedClientConfig::acceptancePolicyBlocks(kAcceptance, &wired, allowed));
    // forEachHostileJson passes a name and a damaged variant of the acceptance list for each case.
    // Every variant must be reported as invalid, not missing, coordinates, and must block even the
    // allowed request.
    orvane::testsupport::forEachHostileJson(kAcceptanceList, [&](std::string_view name, std::string_view text) {
        BakedClientConfig::InfoDictionary info = acceptanceInfo();
        info["OVBTBackendURLsJSON"] = PropertyValue(std::string(text));
        EXPECT_EQ(resolve(info), std::unexpected(Failure::invalidBackendCoordinates)) << name;
        EXPECT_TRUE(BakedClientConfig::acceptancePolicyBlocks(kAcceptance, &info, allowed)) << name;
    });
    // The running build's answers wrap the two above.
    const auto runningBuild = [&](std::string_view name, std::string_view text) {
        BakedClientConfig::InfoDictionary info = acceptanceInfo();
        info["OVBTBackendURLsJSON"] = PropertyValue(std::string(text));
        orvane::platform::sim::SimProcess process;
        process.setInfoDictionary(std::move(info));
        process.setBundleIdentifier(kAcceptance);
        const BakedClientConfig config(process);
        EXPECT_EQ(config.acceptanceRuntimeConfiguration(), std::unexpected(Failure::invalidBackendCoordinates)) << name;
        EXPECT_FALSE(config.acceptancePolicyAllows(allowed)) << name;
        EXPECT_EQ(config.backendURLsJSON(), std::nullopt) << name;
    };
    // This pass runs without the huge-array variant.
    orvane::testsupport::forEachHostileJson(kAcceptanceList, runningBuild, orvane::testsupport::HugeArray::leftOut);
}

TEST(BakedClientConfigAcceptance, OtherBuildsAllowEveryRequest) {
    const BakedClientConfig::InfoDictionary info = acceptanceInfo();
    for (const auto& r : {request("DELETE", "https://anywhere.example/v1/me/data?x=1"), request("", "")}) {
        // For another identifier, or with no identifier and no dictionary, nothing is blocked, not
        // even a request with an empty method and URL.
        EXPECT_FALSE(BakedClientConfig::acceptancePolicyBlocks("com.varnel.dictation", &info, r));
        EXPECT_FALSE(BakedClientConfig::acceptancePolicyBlocks(std::nullopt, nullptr, r));
    }
    orvane::platform::sim::SimProcess process;
    process.setInfoDictionary(acceptanceInfo());
    process.setBundleIdentifier("com.varnel.dictation.prod");
    // The same acceptance dictionary under another identifier allows a call the acceptance build
    // blocks, so the identifier alone decides whether the policy applies.
    EXPECT_TRUE(
        BakedClientConfig(process).acceptancePolicyAllows(request("POST", "https://x.example/v1/diagnostics/crash")));
    process.setBundleIdentifier(kAcceptance);
    const BakedClientConfig acceptance(process);
    EXPECT_FALSE(acceptance.acceptancePolicyAllows(request("POST", "https://x.example/v1/diagnostics/crash")));
    EXPECT_TRUE(acceptance.acceptancePolicyAllows(request("POST", "https://accept.staging.example/v1/transcriptions")));
    EXPECT_TRUE(acceptance.acceptanceRuntimeConfiguration());
}

TEST(BakedClientConfigAcceptance, OriginsAndHostedBackendUrls) {
    // Scheme and host are compared without case, and a missing port takes the scheme default (443
    // for https, 80 for http).
    EXPECT_TRUE(BakedClientConfig::isSameOrigin("https://a.example/x", "HTTPS://A.EXAMPLE:443/y"));
    EXPECT_TRUE(BakedClientConfig::isSameOrigin("http://a.example/x", "http://a.example:80/"));
    // A different scheme, a non-default port, userinfo, or text that is not a URL makes two
    // addresses differ.
    EXPECT_FALSE(BakedClientConfig::isSameOrigin("https://a.example/x", "http://a.example/x"));
    EXPECT_FALSE(BakedClientConfig::isSameOrigin("https://a.example/x", "https://a.example:8443/x"));
    EXPECT_FALSE(BakedClientConfig::isSameOrigin("https://u:p@a.example/x", "https://a.example/x"));
    EXPECT_FALSE(BakedClientConfig::isSameOrigin("not a url", "https://a.example/x"));
    // effectivePort returns the written port, or else the scheme's default; a scheme without a
    // known default, such as wss, gives nullopt.
    EXPECT_EQ(BakedClientConfig::effectivePort("https://a.example"), 443);
    EXPECT_EQ(BakedClientConfig::effectivePort("http://a.example"), 80);
    EXPECT_EQ(BakedClientConfig::effectivePort("https://a.example:8443"), 8443);
    EXPECT_EQ(BakedClientConfig::effectivePort("wss://a.example"), std::nullopt);

    // A valid URL comes back unchanged, trailing slash included. A leading space, a fragment,
    // userinfo or an empty host gives nullopt.
    EXPECT_EQ(BakedClientConfig::parseHostedBackendURL(kHostedURL), kHostedURL);
    EXPECT_EQ(BakedClientConfig::parseHostedBackendURL(std::string(kHostedURL) + "/"), std::string(kHostedURL) + "/");
    for (const std::string& bad : {std::string(" ") + kHostedURL, std::string(kHostedURL) + "#f",
                                   std::string("https://user@a.hosted.example"), std::string("https://")}) {
        EXPECT_EQ(BakedClientConfig::parseHostedBackendURL(bad), std::nullopt) << bad;
    }
}

} // namespace
