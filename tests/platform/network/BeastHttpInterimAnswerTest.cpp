#include "platform/linux/network/BeastHttpSession.h"

#include "platform/network/HttpFetch.h"
#include "tests/platform/network/NetworkTestHelpers.h"
#include "tests/support/PythonPeer.h"
#include "tests/support/TestCertificateAuthority.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::platform;
using namespace orvane::testsupport;
using namespace std::chrono_literals;

namespace {

// Only a hung exchange ever waits this long.
constexpr auto kInterimEventBound = std::chrono::seconds(30);

struct InterimCase {
    std::string name;
    bool tls;
    std::string method;
    std::string interim; // the interim statuses the server sends at once (interim_answers.py)
    std::string final;   // milliseconds until the final answer, or "never"
    std::chrono::milliseconds stallLimit;
    std::chrono::milliseconds requestTimeout;
    std::optional<std::string> body; // of the final answer; none when the request times out
};

void PrintTo(const InterimCase& c, std::ostream* out) {
    *out << c.name;
}

class BeastInterimAnswerTest : public ::testing::TestWithParam<InterimCase> {
protected:
    concurrency::RealTimeRuntime runtime;
    std::shared_ptr<concurrency::SerialQueue> queue = runtime.makeSerialQueue("interim-answer-test");
    TestCertificateAuthority authority;
    linux_host::BeastHttpSessionFactory factory{runtime.clocks()};
};

// After an interim answer the client waits for the final one as it waits for any answer to a request it has sent
// whole: for as long as the request's timeout allows, however long past the stall limit, and no longer.
TEST_P(BeastInterimAnswerTest, WaitsForTheFinalAnswerUntilTheRequestTimeout) {
    const auto& param = GetParam();
    const auto identity = authority.issueServerCertificate();
    auto server = PythonPeer::start("interim_answers.py", {}, [&](const std::filesystem::path& folder) {
        if (param.tls) {
            writeFile(folder / "certificate.pem", identity.certificatePem);
            writeFile(folder / "key.pem", identity.privateKeyPem);
        }
    });
    ASSERT_TRUE(server) << server.error();
    HttpSessionConfiguration configuration;
    configuration.trustedCertificatesPem = authority.certificatePem();
    configuration.requestTimeout = kInterimEventBound;
    configuration.stallTimeout = param.stallLimit;
    auto session = factory.makeSession(configuration);
    HttpRequest request;
    request.url = std::string(param.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string((*server)->port()) +
                  "/v1/transcribe?interim=" + param.interim + "&final=" + param.final;
    request.method = param.method;
    if (param.method == "POST")
        request.body = std::string("audio");
    request.timeout = param.requestTimeout;

    const auto started = std::chrono::steady_clock::now();
    auto result = fetchAndWait(*session, request, *queue);
    const auto took = std::chrono::steady_clock::now() - started;

    if (!param.body) {
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().isTimedOut()) << result.error().what();
        EXPECT_EQ(result.error().description(), "the request timed out");
        EXPECT_GE(took, param.requestTimeout - 50ms);
        return;
    }
    ASSERT_TRUE(result) << result.error().what() << "\n" << (*server)->errors();
    EXPECT_EQ(result->response.statusCode, 200);
    EXPECT_EQ(result->body, *param.body);
    // An early hint's fields belong to it, not to the answer.
    EXPECT_FALSE(result->response.headers.contains("Link"));
}

INSTANTIATE_TEST_SUITE_P(Servers, BeastInterimAnswerTest,
                         ::testing::Values(InterimCase{"AnAnswerLongAfterA102", false, "POST", "102", "2500", 1s,
                                                       kInterimEventBound, "answered:audio"},
                                           InterimCase{"SeveralInterimHeadsInOneTlsRead", true, "GET", "100,102,103",
                                                       "0", kInterimEventBound, kInterimEventBound, "answered"},
                                           InterimCase{"NothingAfterA102", false, "GET", "102", "never", 1s, 2s,
                                                       std::nullopt}),
                         [](const ::testing::TestParamInfo<InterimCase>& info) { return info.param.name; });

} // namespace
