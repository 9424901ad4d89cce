#include "platform/linux/network/HttpProxySettings.h"

#include <gtest/gtest.h>

#include <map>

using namespace orvane::platform;
using namespace orvane::platform::linux_host;

namespace {

struct ProxyChoiceCase {
    std::string name;
    std::map<std::string, std::string> environment;
    std::string url;
    // "host:port" of the chosen proxy, "" for none, "error" for a request that must fail.
    std::string expected;
};

class ProxyChoiceTest : public ::testing::TestWithParam<ProxyChoiceCase> {};

TEST_P(ProxyChoiceTest, FollowsTheEnvironment) {
    const auto& param = GetParam();
    const auto settings = HttpProxySettings::fromVariables([&](const char* name) -> std::optional<std::string> {
        if (auto found = param.environment.find(name); found != param.environment.end())
            return found->second;
        return std::nullopt;
    });
    const auto choice = settings.proxyFor(*HttpUrl::parse(param.url));
    if (param.expected == "error") {
        EXPECT_FALSE(choice);
        return;
    }
    ASSERT_TRUE(choice) << choice.error().description();
    EXPECT_EQ(*choice ? (*choice)->address() : "", param.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyChoiceTest,
    ::testing::Values(
        ProxyChoiceCase{"HttpsProxyForHttps", {{"https_proxy", "http://p:3128"}}, "https://a.example/", "p:3128"},
        ProxyChoiceCase{"UpperCaseHttpsProxy", {{"HTTPS_PROXY", "http://p:3128"}}, "https://a.example/", "p:3128"},
        ProxyChoiceCase{"HttpsProxyNotForHttp", {{"https_proxy", "http://p:3128"}}, "http://a.example/", ""},
        ProxyChoiceCase{"HttpProxyForHttp", {{"http_proxy", "http://p:8080"}}, "http://a.example/", "p:8080"},
        ProxyChoiceCase{"UpperCaseHttpProxyIgnored", {{"HTTP_PROXY", "http://p:8080"}}, "http://a.example/", ""},
        ProxyChoiceCase{"AllProxyAsFallback", {{"ALL_PROXY", "http://p:1"}}, "https://a.example/", "p:1"},
        ProxyChoiceCase{"OwnSchemeBeforeAllProxy",
                        {{"all_proxy", "http://q:1"}, {"https_proxy", "http://p:2"}},
                        "https://a.example/",
                        "p:2"},
        ProxyChoiceCase{"DefaultPort1080", {{"https_proxy", "http://p"}}, "https://a.example/", "p:1080"},
        ProxyChoiceCase{"BareHostAndPort", {{"https_proxy", "p:3128"}}, "https://a.example/", "p:3128"},
        ProxyChoiceCase{
            "NoProxyExactName", {{"https_proxy", "p:1"}, {"no_proxy", "a.example"}}, "https://a.example/", ""},
        ProxyChoiceCase{"NoProxySuffix", {{"https_proxy", "p:1"}, {"no_proxy", "example"}}, "https://a.example/", ""},
        ProxyChoiceCase{
            "NoProxyDottedSuffix", {{"https_proxy", "p:1"}, {"NO_PROXY", ".example"}}, "https://a.example/", ""},
        ProxyChoiceCase{
            "NoProxySuffixOnlyAtALabel", {{"https_proxy", "p:1"}, {"no_proxy", "ample"}}, "https://a.example/", "p:1"},
        ProxyChoiceCase{"NoProxyStar", {{"https_proxy", "p:1"}, {"no_proxy", "*"}}, "https://a.example/", ""},
        ProxyChoiceCase{
            "NoProxyAddressExactOnly", {{"https_proxy", "p:1"}, {"no_proxy", "10.0.0.1"}}, "https://10.0.0.10/", "p:1"},
        ProxyChoiceCase{"LoopbackAddressAlwaysDirect", {{"https_proxy", "p:1"}}, "https://127.0.0.1:9/", ""},
        ProxyChoiceCase{"LocalhostAlwaysDirect", {{"all_proxy", "p:1"}}, "http://localhost:9/", ""},
        ProxyChoiceCase{"Ipv6LoopbackAlwaysDirect", {{"https_proxy", "p:1"}}, "https://[::1]:9/", ""},
        ProxyChoiceCase{"HttpsProxySchemeRefused", {{"https_proxy", "https://p:1"}}, "https://a.example/", "error"},
        ProxyChoiceCase{"SocksProxyRefused", {{"all_proxy", "socks5h://p:1"}}, "https://a.example/", "error"}),
    [](const ::testing::TestParamInfo<ProxyChoiceCase>& info) { return info.param.name; });

} // namespace
