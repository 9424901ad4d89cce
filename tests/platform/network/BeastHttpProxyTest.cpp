#include "platform/linux/network/BeastHttpSession.h"

#include "platform/network/HttpFetch.h"
#include "tests/platform/network/NetworkTestHelpers.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/PythonPeer.h"
#include "tests/support/TestCertificateAuthority.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <map>

using namespace orvane;
using namespace orvane::platform;
using namespace orvane::testsupport;

namespace {

constexpr auto kProxyEventBound = std::chrono::seconds(30);
// The origin's names as the client writes them; the test proxy takes every origin to be on this machine.
constexpr const char* kProxiedName = "proxied.test";
constexpr const char* kProxiedAddress = "127.0.0.2";

constexpr const char* kProxyVariables[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY",
                                           "all_proxy",   "ALL_PROXY",   "no_proxy",   "NO_PROXY"};

// Sets the proxy variables a session reads when it is made, with every other one unset, and puts back what was there.
class ProxyEnvironment {
public:
    explicit ProxyEnvironment(const std::map<std::string, std::string>& values) {
        for (const char* name : kProxyVariables) {
            if (const char* before = std::getenv(name))
                saved_[name] = before;
            ::unsetenv(name);
        }
        for (const auto& [name, value] : values)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~ProxyEnvironment() {
        for (const char* name : kProxyVariables)
            ::unsetenv(name);
        for (const auto& [name, value] : saved_)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    ProxyEnvironment(const ProxyEnvironment&) = delete;
    ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

private:
    std::map<std::string, std::string> saved_;
};

TestResponse plainAnswer(std::string body) {
    TestResponse response;
    response.body = std::move(body);
    return response;
}

struct ProxiedRequest {
    std::string line;
    std::optional<std::string> proxyAuthorization;
};

class BeastHttpProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.route("GET", "/through", plainAnswer("arrived"));
        server.route("POST", "/through", TestRouteHandler([](const RecordedRequest& request) {
                         return plainAnswer("got " + request.body);
                     }));
    }

    void startProxy(const std::string& mode) {
        auto started = PythonPeer::start("connect_proxy.py", {mode});
        ASSERT_TRUE(started) << started.error();
        proxy = std::move(*started);
    }

    std::string proxyUrl(const std::string& userInfo = "") const {
        return "http://" + userInfo + "127.0.0.1:" + std::to_string(proxy->port());
    }

    // A session made while the environment holds `values`.
    std::shared_ptr<HttpSession> sessionWith(const std::map<std::string, std::string>& values) {
        ProxyEnvironment environment(values);
        HttpSessionConfiguration configuration;
        configuration.trustedCertificatesPem = authority.certificatePem();
        configuration.requestTimeout = kProxyEventBound;
        return factory.makeSession(configuration);
    }

    std::vector<ProxiedRequest> proxied() const {
        std::vector<ProxiedRequest> seen;
        for (const auto& line : proxy->lines("requests.jsonl")) {
            const auto entry = nlohmann::json::parse(line);
            ProxiedRequest request{entry.at("line").get<std::string>(), std::nullopt};
            if (entry.at("proxyAuthorization").is_string())
                request.proxyAuthorization = entry.at("proxyAuthorization").get<std::string>();
            seen.push_back(std::move(request));
        }
        return seen;
    }

    // Fetches and collects the task's metrics.
    std::pair<FetchOutcome, std::optional<HttpTaskMetrics>> fetch(HttpSession& session, HttpRequest request) {
        auto metrics = std::make_shared<Outcome<HttpTaskMetrics>>();
        HttpFetchOptions options;
        options.delegate.didFinishCollectingMetrics = [metrics](const HttpTaskMetrics& m) { metrics->set(m); };
        auto result = fetchAndWait(session, std::move(request), *queue, std::move(options));
        return {std::move(result), metrics->waitFor(kProxyEventBound)};
    }

    concurrency::RealTimeRuntime runtime;
    std::shared_ptr<concurrency::SerialQueue> queue = runtime.makeSerialQueue("proxy-test");
    TestCertificateAuthority authority;
    LoopbackHttpServer server{LoopbackHttpServerOptions{authority.issueServerCertificate(ServerCertificateOptions{
        .dnsNames = {"localhost", kProxiedName}, .ipAddresses = {"127.0.0.1", kProxiedAddress}})}};
    linux_host::BeastHttpSessionFactory factory{runtime.clocks()};
    std::unique_ptr<PythonPeer> proxy;
};

HttpRequest getThrough(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    return request;
}

enum class Route { throughTheProxy, direct, directAndRefused };

struct HttpsProxyCase {
    std::string name;
    std::string host;
    std::string proxyUserInfo;
    std::string noProxy;
    Route route;
    std::optional<std::string> proxyAuthorization;
};

class HttpsThroughTheEnvironmentsProxy : public BeastHttpProxyTest,
                                         public ::testing::WithParamInterface<HttpsProxyCase> {};

TEST_P(HttpsThroughTheEnvironmentsProxy, TakesTheRouteTheEnvironmentSays) {
    const auto& param = GetParam();
    startProxy("tunnel");
    std::map<std::string, std::string> values{{"https_proxy", proxyUrl(param.proxyUserInfo)}};
    if (!param.noProxy.empty())
        values["no_proxy"] = param.noProxy;
    auto session = sessionWith(values);
    const std::string authority = param.host + ":" + std::to_string(server.port());
    auto [result, metrics] = fetch(*session, getThrough("https://" + authority + "/through"));
    ASSERT_TRUE(metrics);
    ASSERT_EQ(metrics->transactions.size(), 1u);
    if (param.route == Route::directAndRefused) {
        // Straight to an address nothing listens on: the proxy, which would have reached the server, was not asked.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code(), HttpErrorCode::cannotConnectToHost) << result.error().what();
        EXPECT_TRUE(proxied().empty());
        return;
    }
    ASSERT_TRUE(result) << result.error().what() << "\n" << proxy->errors();
    EXPECT_EQ(result->body, "arrived");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/through");
    const auto seen = proxied();
    EXPECT_EQ(metrics->transactions[0].proxyConnection, param.route == Route::throughTheProxy);
    if (param.route == Route::direct) {
        EXPECT_TRUE(seen.empty());
        return;
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].line, "CONNECT " + authority + " HTTP/1.1");
    EXPECT_EQ(seen[0].proxyAuthorization, param.proxyAuthorization);
}

INSTANTIATE_TEST_SUITE_P(
    Routes, HttpsThroughTheEnvironmentsProxy,
    ::testing::Values(
        HttpsProxyCase{"NameTunnelledUnresolved", kProxiedName, "", "", Route::throughTheProxy, std::nullopt},
        HttpsProxyCase{"AddressTunnelled", kProxiedAddress, "", "", Route::throughTheProxy, std::nullopt},
        HttpsProxyCase{"CredentialsOfTheProxyUrlSentEncoded", kProxiedName, "alice:open%20sesame@", "",
                       Route::throughTheProxy, "Basic YWxpY2U6b3BlbiBzZXNhbWU="},
        HttpsProxyCase{"LoopbackAddressDirect", "127.0.0.1", "", "", Route::direct, std::nullopt},
        HttpsProxyCase{"LocalhostDirect", "localhost", "", "", Route::direct, std::nullopt},
        HttpsProxyCase{"LoopbackDirectWhateverNoProxySays", "127.0.0.1", "", "example.org", Route::direct,
                       std::nullopt},
        HttpsProxyCase{"NoProxyNamingTheAddressDirect", kProxiedAddress, "", "example.org, 127.0.0.2",
                       Route::directAndRefused, std::nullopt},
        HttpsProxyCase{"NoProxyStarDirect", kProxiedAddress, "", "*", Route::directAndRefused, std::nullopt}),
    [](const ::testing::TestParamInfo<HttpsProxyCase>& info) { return info.param.name; });

TEST_F(BeastHttpProxyTest, ARefusedTunnelFailsNamingTheProxysAnswer) {
    startProxy("refuse");
    auto session = sessionWith({{"https_proxy", proxyUrl()}});
    auto [result, metrics] = fetch(*session, getThrough("https://" + std::string(kProxiedName) + ":" +
                                                        std::to_string(server.port()) + "/through"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), HttpErrorCode::cannotConnectToHost);
    EXPECT_NE(result.error().description().find("407"), std::string::npos) << result.error().what();
    EXPECT_EQ(proxied().size(), 1u);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(BeastHttpProxyTest, PlainHttpGoesToTheProxyInAbsoluteForm) {
    startProxy("tunnel");
    LoopbackHttpServer plain;
    plain.route("POST", "/through",
                TestRouteHandler([](const RecordedRequest& request) { return plainAnswer("got " + request.body); }));
    auto session = sessionWith({{"http_proxy", proxyUrl("bob:pw@")}, {"https_proxy", "http://127.0.0.1:1"}});
    const std::string url = "http://" + std::string(kProxiedName) + ":" + std::to_string(plain.port()) + "/through?q=1";
    auto request = getThrough(url);
    request.method = "POST";
    request.body = std::string("payload");
    auto [result, metrics] = fetch(*session, request);
    ASSERT_TRUE(result) << result.error().what() << "\n" << proxy->errors();
    EXPECT_EQ(result->body, "got payload");
    const auto seen = proxied();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].line, "POST " + url + " HTTP/1.1");
    EXPECT_EQ(seen[0].proxyAuthorization, "Basic Ym9iOnB3");
    ASSERT_EQ(plain.requests().size(), 1u);
    EXPECT_FALSE(plain.requests()[0].headers.contains("Proxy-Authorization"));
    ASSERT_TRUE(metrics);
    ASSERT_EQ(metrics->transactions.size(), 1u);
    EXPECT_TRUE(metrics->transactions[0].proxyConnection);
}

TEST_F(BeastHttpProxyTest, AProxyOfAnUnsupportedKindFailsTheRequestRatherThanGoingAroundIt) {
    auto session = sessionWith({{"all_proxy", "socks5://127.0.0.1:1080"}});
    auto [result, metrics] = fetch(*session, getThrough("https://" + std::string(kProxiedAddress) + ":" +
                                                        std::to_string(server.port()) + "/through"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), HttpErrorCode::unsupportedUrl);
    EXPECT_NE(result.error().description().find("socks5"), std::string::npos) << result.error().what();
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
