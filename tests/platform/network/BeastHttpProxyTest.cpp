#include "platform/linux/network/BeastHttpSession.h"
#include "platform/linux/network/BeastWebSocketClient.h"

#include "platform/network/HttpFetch.h"
#include "tests/platform/network/NetworkTestHelpers.h"
#include "tests/support/LoopbackDaemon.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/LoopbackWebSocketServer.h"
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

// ---- Proxies from Debian
// ---------------------------------------------------------------------------------------------

// tinyproxy on a loopback port with a private configuration: CONNECT to any port, absolute-form requests.
std::expected<std::unique_ptr<LoopbackDaemon>, std::string> startTinyproxy() {
    return LoopbackDaemon::start("tinyproxy", {"-d", "-c", "{folder}/tinyproxy.conf"},
                                 [](const std::filesystem::path& folder, std::uint16_t port) {
                                     writeFile(folder / "tinyproxy.conf",
                                               "Port " + std::to_string(port) +
                                                   "\nListen 127.0.0.1\nTimeout 30\nMaxClients 16\nLogLevel Info\n"
                                                   "LogFile \"" +
                                                   (folder / "tinyproxy.log").string() + "\"\n");
                                 });
}

// microsocks, a SOCKS5 proxy, on a loopback port; with a login when `user` is not empty.
std::expected<std::unique_ptr<LoopbackDaemon>, std::string> startMicrosocks(const std::string& user = "",
                                                                            const std::string& password = "") {
    std::vector<std::string> arguments{"-i", "127.0.0.1", "-p", "{port}"};
    if (!user.empty())
        arguments.insert(arguments.end(), {"-u", user, "-P", password});
    return LoopbackDaemon::start("microsocks", arguments);
}

struct DebianProxyCase {
    std::string name;
    std::string program;      // "tinyproxy" or "microsocks"
    std::string variable;     // the environment variable naming the proxy
    std::string scheme;       // of the proxy URL
    std::string proxyLogin;   // "user:password" the proxy demands ("" for none)
    std::string clientLogin;  // "user:password" of the proxy URL ("" for none)
    std::string originScheme; // "https" or "http"
    bool arrives;
};

void PrintTo(const DebianProxyCase& c, std::ostream* out) {
    *out << c.name;
}

class ThroughADebianProxy : public BeastHttpProxyTest, public ::testing::WithParamInterface<DebianProxyCase> {};

// The origin listens on 127.0.0.2: loopback, but not an address that always goes direct, so the proxy is used.
TEST_P(ThroughADebianProxy, ReachesTheOriginOrFailsNamingTheProxysAnswer) {
    const auto& param = GetParam();
    const auto colon = param.proxyLogin.find(':');
    auto daemon = param.program == "tinyproxy"
                      ? startTinyproxy()
                      : startMicrosocks(param.proxyLogin.substr(0, colon),
                                        colon == std::string::npos ? "" : param.proxyLogin.substr(colon + 1));
    ASSERT_TRUE(daemon) << daemon.error();
    LoopbackHttpServer origin{LoopbackHttpServerOptions{
        .tls = param.originScheme == "https" ? std::optional(authority.issueServerCertificate(ServerCertificateOptions{
                                                   .dnsNames = {}, .ipAddresses = {kProxiedAddress}}))
                                             : std::nullopt,
        .address = kProxiedAddress}};
    origin.route("POST", "/through",
                 TestRouteHandler([](const RecordedRequest& request) { return plainAnswer("got " + request.body); }));
    const std::string login = param.clientLogin.empty() ? "" : param.clientLogin + "@";
    auto session = sessionWith(
        {{param.variable, param.scheme + "://" + login + "127.0.0.1:" + std::to_string((*daemon)->port())}});
    auto request = getThrough(origin.url("/through?q=1"));
    request.method = "POST";
    request.body = std::string("payload");
    auto [result, metrics] = fetch(*session, request);
    ASSERT_TRUE(metrics);
    ASSERT_EQ(metrics->transactions.size(), 1u);
    EXPECT_TRUE(metrics->transactions[0].proxyConnection);
    EXPECT_EQ(metrics->transactions[0].remotePort, (*daemon)->port());
    if (!param.arrives) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code(), HttpErrorCode::cannotConnectToHost) << result.error().what();
        EXPECT_NE(result.error().description().find("refused"), std::string::npos) << result.error().what();
        EXPECT_TRUE(origin.requests().empty());
        return;
    }
    ASSERT_TRUE(result) << result.error().what() << "\n" << (*daemon)->output();
    EXPECT_EQ(result->body, "got payload");
    ASSERT_EQ(origin.requests().size(), 1u);
    EXPECT_EQ(origin.requests()[0].target, "/through?q=1");
    EXPECT_FALSE(origin.requests()[0].headers.contains("Proxy-Authorization"));
}

INSTANTIATE_TEST_SUITE_P(
    Proxies, ThroughADebianProxy,
    ::testing::Values(
        DebianProxyCase{"TinyproxyTunnelsHttps", "tinyproxy", "https_proxy", "http", "", "", "https", true},
        DebianProxyCase{"TinyproxyForwardsPlainHttp", "tinyproxy", "http_proxy", "http", "", "", "http", true},
        DebianProxyCase{"Socks5TunnelsHttps", "microsocks", "all_proxy", "socks5", "", "", "https", true},
        DebianProxyCase{"Socks5hTunnelsPlainHttp", "microsocks", "ALL_PROXY", "socks5h", "", "", "http", true},
        DebianProxyCase{"Socks5WithALogin", "microsocks", "https_proxy", "socks5", "alice:open sesame",
                        "alice:open%20sesame", "https", true},
        DebianProxyCase{"Socks5WithAWrongPassword", "microsocks", "all_proxy", "socks5h", "alice:right", "alice:wrong",
                        "https", false},
        DebianProxyCase{"Socks5WithoutTheLoginItWants", "microsocks", "all_proxy", "socks5", "alice:right", "", "https",
                        false}),
    [](const ::testing::TestParamInfo<DebianProxyCase>& info) { return info.param.name; });

struct SocksLoginAnswerCase {
    std::string name;
    int version; // the first byte of the proxy's answer to the login
    int code;    // what the request fails with
    std::string says;
    std::vector<std::string> steps; // what the proxy saw (socks_login_peer.py)
};

void PrintTo(const SocksLoginAnswerCase& c, std::ostream* out) {
    *out << c.name;
}

class ASocksLoginAnswer : public BeastHttpProxyTest, public ::testing::WithParamInterface<SocksLoginAnswerCase> {};

// The answer to a user name and password is in the version of that exchange, 1, or (as some proxies answer it) in the
// protocol's own 5: an answer in any other version is not understood, and no tunnel is asked for on it. With a known
// version the client goes on to ask for the tunnel, which this proxy refuses.
TEST_P(ASocksLoginAnswer, IsTakenOnlyInAKnownVersion) {
    const auto& param = GetParam();
    auto started = PythonPeer::start("socks_login_peer.py", {std::to_string(param.version)});
    ASSERT_TRUE(started) << started.error();
    proxy = std::move(*started);
    auto session = sessionWith({{"all_proxy", "socks5h://alice:secret@127.0.0.1:" + std::to_string(proxy->port())}});
    auto [result, metrics] = fetch(*session, getThrough("https://" + std::string(kProxiedAddress) + ":" +
                                                        std::to_string(server.port()) + "/through"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), param.code) << result.error().what();
    EXPECT_NE(result.error().description().find(param.says), std::string::npos) << result.error().what();
    EXPECT_EQ(proxy->lines("steps.txt"), param.steps) << proxy->errors();
    EXPECT_TRUE(server.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Versions, ASocksLoginAnswer,
    ::testing::Values(SocksLoginAnswerCase{"InVersion1",
                                           1,
                                           HttpErrorCode::cannotConnectToHost,
                                           "refused the tunnel: general SOCKS server failure",
                                           {"login alice:secret", "connect"}},
                      SocksLoginAnswerCase{"InTheProtocolsVersion5",
                                           5,
                                           HttpErrorCode::cannotConnectToHost,
                                           "refused the tunnel: general SOCKS server failure",
                                           {"login alice:secret", "connect"}},
                      SocksLoginAnswerCase{"InVersion2",
                                           2,
                                           HttpErrorCode::badServerResponse,
                                           "answered the user name and password in an unknown version (2)",
                                           {"login alice:secret"}},
                      SocksLoginAnswerCase{"InVersion0",
                                           0,
                                           HttpErrorCode::badServerResponse,
                                           "answered the user name and password in an unknown version (0)",
                                           {"login alice:secret"}}),
    [](const ::testing::TestParamInfo<SocksLoginAnswerCase>& info) { return info.param.name; });

// A proxy this transport cannot speak to (socks4, a common desktop setting among them) is skipped: every request
// going direct is better than every request failing.
TEST_F(BeastHttpProxyTest, AProxyOfAnUnsupportedKindIsSkippedAndTheRequestGoesDirect) {
    LoopbackHttpServer origin{
        LoopbackHttpServerOptions{.tls = authority.issueServerCertificate(
                                      ServerCertificateOptions{.dnsNames = {}, .ipAddresses = {kProxiedAddress}}),
                                  .address = kProxiedAddress}};
    origin.route("GET", "/through", plainAnswer("direct"));
    for (const char* setting : {"socks4://127.0.0.1:1", "socks4a://127.0.0.1:1", "https://127.0.0.1:1"}) {
        SCOPED_TRACE(setting);
        auto session = sessionWith({{"all_proxy", setting}});
        auto [result, metrics] = fetch(*session, getThrough(origin.url("/through")));
        ASSERT_TRUE(result) << result.error().what();
        EXPECT_EQ(result->body, "direct");
        ASSERT_TRUE(metrics);
        EXPECT_FALSE(metrics->transactions.at(0).proxyConnection);
    }
}

// The event stream takes the same proxy as the requests: behind a mandatory proxy, a WebSocket opens through it.
TEST_F(BeastHttpProxyTest, AWebSocketOpensThroughTheEnvironmentsProxy) {
    auto tinyproxy = startTinyproxy();
    ASSERT_TRUE(tinyproxy) << tinyproxy.error();
    auto microsocks = startMicrosocks();
    ASSERT_TRUE(microsocks) << microsocks.error();
    struct Case {
        const char* variable;
        std::string proxy;
        bool secure;
    };
    for (const Case& c : {Case{"https_proxy", "http://127.0.0.1:" + std::to_string((*tinyproxy)->port()), true},
                          Case{"all_proxy", "socks5h://127.0.0.1:" + std::to_string((*microsocks)->port()), false}}) {
        SCOPED_TRACE(c.proxy);
        LoopbackWebSocketServerOptions options;
        if (c.secure)
            options.tls = authority.issueServerCertificate(
                ServerCertificateOptions{.dnsNames = {}, .ipAddresses = {kProxiedAddress}});
        options.address = kProxiedAddress;
        LoopbackWebSocketServer origin(options);
        std::unique_ptr<linux_host::BeastWebSocketClient> client;
        {
            ProxyEnvironment environment({{c.variable, c.proxy}});
            client = std::make_unique<linux_host::BeastWebSocketClient>(
                WebSocketClientConfiguration{authority.certificatePem()});
            WebSocketRequest request;
            request.url = origin.url("/events");
            request.timeout = kProxyEventBound;
            auto connection = client->connect(std::move(request), *queue);
            auto opened = std::make_shared<Outcome<std::optional<WebSocketError>>>();
            connection->whenOpen([opened](std::optional<WebSocketError> result) { opened->set(std::move(result)); });
            auto outcome = opened->waitFor(kProxyEventBound);
            ASSERT_TRUE(outcome);
            ASSERT_FALSE(*outcome) << (*outcome)->what();
            auto echoed = std::make_shared<Outcome<std::expected<WebSocketMessage, WebSocketError>>>();
            connection->send(WebSocketMessage::text("hello"), [](std::optional<WebSocketError>) {});
            connection->receive(
                [echoed](std::expected<WebSocketMessage, WebSocketError> m) { echoed->set(std::move(m)); });
            auto message = echoed->waitFor(kProxyEventBound);
            ASSERT_TRUE(message && *message);
            EXPECT_EQ((*message)->data, "hello");
        }
        ASSERT_EQ(origin.connections().size(), 1u);
        EXPECT_EQ(origin.connections()[0].target, "/events");
    }
}

} // namespace
