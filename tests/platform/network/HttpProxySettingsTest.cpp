/*
 * Tests how HttpProxySettings picks a proxy for a URL from environment variables. The variables
 * are read through a lookup function rather than the process environment, so each case supplies
 * its own map. The cases show several rules. The scheme's own variable wins over all_proxy, and
 * only the lowercase http_proxy is read. no_proxy matches names by label suffix and addresses
 * exactly or by CIDR block. Loopback destinations are always direct. Unusable values are skipped
 * and reported, without credentials.
 */
#include "platform/linux/network/HttpProxySettings.h"

#include <gtest/gtest.h>

#include <map>
#include <string_view>
#include <vector>

using namespace orvane::platform;
using namespace orvane::platform::linux_host;

namespace {

// One table row. `environment` holds only the variables that are set; any name not in it reads as
// unset.
struct ProxyChoiceCase {
    std::string name;
    std::map<std::string, std::string> environment;
    std::string url;
    // "kind://host:port" of the chosen proxy, "" for none.
    std::string expected;
    // The variables whose setting was skipped.
    std::vector<std::string> skipped = {};
};

class ProxyChoiceTest : public ::testing::TestWithParam<ProxyChoiceCase> {};

// Formats a proxy the way the table writes it. `kKinds` is indexed by the enum's numeric value, so
// it relies on http, socks5 and socks5h being 0, 1 and 2.
std::string describeProxyChoice(const std::optional<HttpProxy>& proxy) {
    if (!proxy)
        return "";
    static constexpr const char* kKinds[] = {"http", "socks5", "socks5h"};
    return std::string(kKinds[static_cast<int>(proxy->kind)]) + "://" + proxy->address();
}

TEST_P(ProxyChoiceTest, FollowsTheEnvironment) {
    const auto& param = GetParam();
    // Returns the case's value for a variable, or nullopt when the case does not set it.
    const auto settings = HttpProxySettings::fromVariables([&](const char* name) -> std::optional<std::string> {
        if (auto found = param.environment.find(name); found != param.environment.end())
            return found->second;
        return std::nullopt;
    });
    // The result of `HttpUrl::parse` is dereferenced without a check, so every case's URL must
    // parse.
    EXPECT_EQ(describeProxyChoice(settings.proxyFor(*HttpUrl::parse(param.url))), param.expected);
    std::vector<std::string> skipped;
    // Skipped settings are compared as an ordered vector of variable names, so both their order
    // and any duplicates count.
    for (const auto& entry : settings.skipped()) {
        skipped.push_back(entry.variable);
        // The HttpsProxySchemeSkipped case puts "secret" in the userinfo. The reported value must
        // therefore have its credentials removed.
        EXPECT_EQ(entry.value.find("secret"), std::string::npos) << "a skipped setting is told without credentials";
    }
    EXPECT_EQ(skipped, param.skipped);
}

// The userinfo of a socks5h URL becomes the SOCKS user and password, with the password
// percent-decoded (%20 becomes a space). No HTTP authorization is set, and plain http is not
// forwarded through it.
TEST(HttpProxySettings, CredentialsOfASocksProxyUrlAreItsUserAndPassword) {
    const auto settings = HttpProxySettings::fromVariables([](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "all_proxy")
            return "socks5h://alice:open%20sesame@p:9050";
        return std::nullopt;
    });
    const auto proxy = settings.proxyFor(*HttpUrl::parse("https://a.example/"));
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->socksUser, "alice");
    EXPECT_EQ(proxy->socksPassword, "open sesame");
    EXPECT_FALSE(proxy->authorization);
    EXPECT_FALSE(proxy->forwardsPlainHttp());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyChoiceTest,
    ::testing::Values(
        ProxyChoiceCase{
            "HttpsProxyForHttps", {{"https_proxy", "http://p:3128"}}, "https://a.example/", "http://p:3128"},
        ProxyChoiceCase{
            "UpperCaseHttpsProxy", {{"HTTPS_PROXY", "http://p:3128"}}, "https://a.example/", "http://p:3128"},
        ProxyChoiceCase{"HttpsProxyNotForHttp", {{"https_proxy", "http://p:3128"}}, "http://a.example/", ""},
        ProxyChoiceCase{"HttpsProxyForWss", {{"https_proxy", "http://p:3128"}}, "wss://a.example/", "http://p:3128"},
        ProxyChoiceCase{"HttpProxyForWs", {{"http_proxy", "http://p:8080"}}, "ws://a.example/", "http://p:8080"},
        ProxyChoiceCase{"HttpProxyForHttp", {{"http_proxy", "http://p:8080"}}, "http://a.example/", "http://p:8080"},
        ProxyChoiceCase{"UpperCaseHttpProxyIgnored", {{"HTTP_PROXY", "http://p:8080"}}, "http://a.example/", ""},
        ProxyChoiceCase{"AllProxyAsFallback", {{"ALL_PROXY", "http://p:1"}}, "https://a.example/", "http://p:1"},
        ProxyChoiceCase{"OwnSchemeBeforeAllProxy",
                        {{"all_proxy", "http://q:1"}, {"https_proxy", "http://p:2"}},
                        "https://a.example/",
                        "http://p:2"},
        ProxyChoiceCase{"DefaultPort1080", {{"https_proxy", "http://p"}}, "https://a.example/", "http://p:1080"},
        ProxyChoiceCase{"BareHostAndPort", {{"https_proxy", "p:3128"}}, "https://a.example/", "http://p:3128"},
        ProxyChoiceCase{"Socks5", {{"all_proxy", "socks5://p:1"}}, "https://a.example/", "socks5://p:1"},
        ProxyChoiceCase{"Socks5h", {{"all_proxy", "SOCKS5H://p"}}, "http://a.example/", "socks5h://p:1080"},
        ProxyChoiceCase{"HttpsProxySchemeSkipped",
                        {{"https_proxy", "https://user:secret@p:1"}},
                        "https://a.example/",
                        "",
                        {"https_proxy"}},
        ProxyChoiceCase{"Socks4Skipped", {{"all_proxy", "socks4://p:1"}}, "https://a.example/", "", {"all_proxy"}},
        ProxyChoiceCase{"SkippedOwnSchemeFallsBackToAllProxy",
                        {{"https_proxy", "socks4a://p:1"}, {"all_proxy", "socks5h://q:2"}},
                        "https://a.example/",
                        "socks5h://q:2",
                        {"https_proxy"}},
        ProxyChoiceCase{
            "UnreadableSkipped", {{"http_proxy", "http://p:notaport"}}, "http://a.example/", "", {"http_proxy"}},
        ProxyChoiceCase{
            "NoProxyExactName", {{"https_proxy", "p:1"}, {"no_proxy", "a.example"}}, "https://a.example/", ""},
        ProxyChoiceCase{"NoProxySuffix", {{"https_proxy", "p:1"}, {"no_proxy", "example"}}, "https://a.example/", ""},
        ProxyChoiceCase{
            "NoProxyDottedSuffix", {{"https_proxy", "p:1"}, {"NO_PROXY", ".example"}}, "https://a.example/", ""},
        ProxyChoiceCase{"NoProxySuffixOnlyAtALabel",
                        {{"https_proxy", "p:1"}, {"no_proxy", "ample"}},
                        "https://a.example/",
                        "http://p:1"},
        ProxyChoiceCase{"NoProxyStar", {{"https_proxy", "p:1"}, {"no_proxy", "*"}}, "https://a.example/", ""},
        ProxyChoiceCase{"NoProxyAddressExactOnly",
                        {{"https_proxy", "p:1"}, {"no_proxy", "10.0.0.1"}},
                        "https://10.0.0.10/",
                        "http://p:1"},
        ProxyChoiceCase{
            "NoProxyIpv4Block", {{"https_proxy", "p:1"}, {"no_proxy", "x.org, 10.0.0.0/8"}}, "https://10.2.3.4/", ""},
        ProxyChoiceCase{"NoProxyIpv4BlockEdge",
                        {{"https_proxy", "p:1"}, {"no_proxy", "192.168.0.0/23"}},
                        "https://192.168.1.255/",
                        ""},
        ProxyChoiceCase{"NoProxyIpv4BlockOutside",
                        {{"https_proxy", "p:1"}, {"no_proxy", "192.168.0.0/23"}},
                        "https://192.168.2.0/",
                        "http://p:1"},
        ProxyChoiceCase{
            "NoProxyIpv6Block", {{"https_proxy", "p:1"}, {"no_proxy", "fd00::/8"}}, "https://[fd12::1]/", ""},
        ProxyChoiceCase{"NoProxyIpv6BlockOutside",
                        {{"https_proxy", "p:1"}, {"no_proxy", "fd00::/8"}},
                        "https://[fe80::1]/",
                        "http://p:1"},
        ProxyChoiceCase{"NoProxyBlockIsNotANameSuffix",
                        {{"https_proxy", "p:1"}, {"no_proxy", "10.0.0.0/8"}},
                        "https://10.example/",
                        "http://p:1"},
        ProxyChoiceCase{"NoProxyAllAddressesBlock",
                        {{"https_proxy", "p:1"}, {"no_proxy", "0.0.0.0/0"}},
                        "https://203.0.113.9/",
                        ""},
        ProxyChoiceCase{"NoProxyMalformedBlockIgnored",
                        {{"https_proxy", "p:1"}, {"no_proxy", "10.0.0.0/33"}},
                        "https://10.0.0.1/",
                        "http://p:1"},
        ProxyChoiceCase{"LoopbackAddressAlwaysDirect", {{"https_proxy", "p:1"}}, "https://127.0.0.1:9/", ""},
        ProxyChoiceCase{"LocalhostAlwaysDirect", {{"all_proxy", "p:1"}}, "http://localhost:9/", ""},
        ProxyChoiceCase{"Ipv6LoopbackAlwaysDirect", {{"https_proxy", "p:1"}}, "https://[::1]:9/", ""}),
    [](const ::testing::TestParamInfo<ProxyChoiceCase>& info) { return info.param.name; });

} // namespace
