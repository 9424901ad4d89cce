#include "platform/linux/network/BeastHttpSession.h"

#include "platform/network/HttpFetch.h"
#include "tests/platform/network/NetworkTestHelpers.h"
#include "tests/support/PythonPeer.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/TestCertificateAuthority.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace orvane;
using namespace orvane::platform;
using namespace orvane::testsupport;

namespace {

constexpr auto kEarlyAnswerEventBound = std::chrono::seconds(30);
// Far more than the loopback's socket buffers hold, so the server's answer comes while the upload is under way.
constexpr std::size_t kUploadSize = 32 * 1024 * 1024;
constexpr const char* kRefusal = "the upload is larger than this server takes";

struct EarlyAnswerCase {
    std::string name;
    bool tls;
    std::string mode; // early_answer.py: "close" after the answer, or "stall" with the connection open and unread
};

class BeastEarlyAnswerTest : public ::testing::TestWithParam<EarlyAnswerCase> {
protected:
    concurrency::RealTimeRuntime runtime;
    std::shared_ptr<concurrency::SerialQueue> queue = runtime.makeSerialQueue("early-answer-test");
    TestCertificateAuthority authority;
    linux_host::BeastHttpSessionFactory factory{runtime.clocks()};
    TemporaryDirectory folder;
};

TEST_P(BeastEarlyAnswerTest, AnAnswerBeforeTheWholeUploadIsDeliveredAndItsConnectionDropped) {
    const auto& param = GetParam();
    const auto identity = authority.issueServerCertificate();
    auto server = PythonPeer::start("early_answer.py", {param.mode}, [&](const std::filesystem::path& peerFolder) {
        if (param.tls) {
            writeFile(peerFolder / "certificate.pem", identity.certificatePem);
            writeFile(peerFolder / "key.pem", identity.privateKeyPem);
        }
    });
    ASSERT_TRUE(server) << server.error();
    const auto upload = folder.path() / "recording.wav";
    {
        std::ofstream file(upload, std::ios::binary);
        const std::string block(1024 * 1024, 'a');
        for (std::size_t written = 0; written < kUploadSize; written += block.size())
            file << block;
    }
    HttpSessionConfiguration configuration;
    configuration.trustedCertificatesPem = authority.certificatePem();
    configuration.requestTimeout = kEarlyAnswerEventBound;
    auto session = factory.makeSession(configuration);
    const std::string url = std::string(param.tls ? "https" : "http") +
                            "://127.0.0.1:" + std::to_string((*server)->port()) + "/v1/transcribe";

    std::vector<HttpTaskMetrics> measured;
    for (int attempt = 0; attempt < 2; ++attempt) {
        HttpRequest request;
        request.url = url;
        request.method = "POST";
        request.headers.set("Content-Type", "audio/wav");
        request.body = HttpFileBody{upload};
        auto metrics = std::make_shared<Outcome<HttpTaskMetrics>>();
        HttpFetchOptions options;
        options.delegate.didFinishCollectingMetrics = [metrics](const HttpTaskMetrics& m) { metrics->set(m); };
        auto result = fetchAndWait(*session, request, *queue, std::move(options));
        ASSERT_TRUE(result) << result.error().what() << "\n" << (*server)->errors();
        EXPECT_EQ(result->response.statusCode, 413);
        EXPECT_EQ(result->response.headers.get("Content-Type"), "text/plain");
        EXPECT_EQ(result->body, kRefusal);
        auto delivered = metrics->waitFor(kEarlyAnswerEventBound);
        ASSERT_TRUE(delivered);
        ASSERT_EQ(delivered->transactions.size(), 1u);
        measured.push_back(*delivered);
    }
    EXPECT_LT(measured[0].transactions[0].requestBodyBytesSent, static_cast<std::int64_t>(kUploadSize));
    // The unsent rest of the first upload would be read as the next request: the second goes on a new connection.
    EXPECT_FALSE(measured[1].transactions[0].reusedConnection);
    EXPECT_EQ((*server)->lines("requests.txt"), std::vector<std::string>(2, "POST /v1/transcribe HTTP/1.1"));
}

INSTANTIATE_TEST_SUITE_P(Servers, BeastEarlyAnswerTest,
                         ::testing::Values(EarlyAnswerCase{"PlainThenClosed", false, "close"},
                                           EarlyAnswerCase{"PlainThenUnread", false, "stall"},
                                           EarlyAnswerCase{"TlsThenClosed", true, "close"},
                                           EarlyAnswerCase{"TlsThenUnread", true, "stall"}),
                         [](const ::testing::TestParamInfo<EarlyAnswerCase>& info) { return info.param.name; });

} // namespace
