// The queue with the runtime's sender: the feedback client to a loopback HTTPS backend the test starts.
#include "concurrency/RealClocks.h"
#include "orvane/account/AccessTokenIdentity.h"
#include "orvane/feedback/FeedbackClient.h"
#include "platform/linux/network/BeastHttpSession.h"
#include "tests/orvane/feedback/FeedbackQueueFixture.h"
#include "tests/support/FakeDiagnosticsBackend.h"

#include <thread>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Swaps the scripted sender for the real client, which talks to a loopback HTTPS backend that
// trusts only the test authority's certificate.
class FeedbackQueueOnTheWireTest : public testsupport::FeedbackQueueFixture {
protected:
    FeedbackQueueOnTheWireTest() {
        platform::HttpSessionConfiguration configuration;
        configuration.trustedCertificatesPem = authority.certificatePem();
        // The client's file work runs on a virtual-time serial queue while its network session
        // uses real clocks. A send therefore only finishes if both are driven.
        client = std::make_shared<FeedbackClient>(
            FeedbackClient::Dependencies{.sharedSession = factory.makeSession(std::move(configuration)),
                                         .fileQueue = time.makeSerialQueue("feedback-files"),
                                         .files = files,
                                         .audioRoot = files.accountDataDirectory(),
                                         .crypto = crypto,
                                         .isAcceptanceBuild = false,
                                         .logger = platform::Logger(log, "com.varnel.dictation.dev", "feedback")});
        // The fingerprint comes from the same helper and crypto that the 401 check below compares
        // against.
        endpoint = FeedbackQueueEndpoint{backend.feedbackURL(), "token-a", testsupport::kQueueOwnerA,
                                         credentialFingerprint("token-a", crypto)};
    }

    // Builds a separate queue on the same directory with the client's sender. Because the network
    // answers in real time, it alternates draining virtual time with 1ms sleeps until the enqueue
    // finishes or 60 real seconds pass.
    FeedbackQueue::SendOutcome enqueueOnTheWire(const std::string& id) {
        FeedbackQueue wired({.files = files,
                             .directory = files.feedbackQueueDirectory(),
                             .endpointProvider = [this]() -> concurrency::Task<std::optional<FeedbackQueueEndpoint>> {
                                 co_return endpoint;
                             },
                             .principalProvider = [this]() -> concurrency::Task<std::optional<FeedbackPrincipal>> {
                                 co_return principal;
                             },
                             .sender = FeedbackQueue::clientSender(client),
                             .now = [this] { return now; },
                             .fence = fence,
                             .crypto = crypto,
                             .channel = channel,
                             .logger = platform::Logger(log, "com.varnel.dictation.dev", "feedback")});
        auto handle = concurrency::spawn(time.main(), wired.enqueue(submission(id), std::nullopt, std::nullopt));
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (!handle.isDone() && std::chrono::steady_clock::now() < limit) {
            time.runUntilIdle();
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_TRUE(handle.isDone());
        return handle.get();
    }

    concurrency::RealClocks networkClocks;
    testsupport::TestCertificateAuthority authority;
    testsupport::FakeDiagnosticsBackend backend{authority};
    platform::linux_host::BeastHttpSessionFactory factory{networkClocks};
    std::shared_ptr<FeedbackClient> client;
};

TEST_F(FeedbackQueueOnTheWireTest, AnEnqueuedSubmissionReachesTheBackendAndLeavesTheQueue) {
    EXPECT_EQ(enqueueOnTheWire("wire-1"), FeedbackQueue::SendOutcome::sent);
    const auto deliveries = backend.feedbackDeliveries();
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].bearer, "token-a");
    // The body on the wire is exactly the submission's own encoding.
    EXPECT_EQ(deliveries[0].request.body, submission("wire-1").encoded().value());
    EXPECT_FALSE(exists("wire-1"));

    // The next feedback request is refused with 401. The item stays queued, and its block records
    // the fingerprint of "token-a".
    testsupport::TestResponse refused;
    refused.status = 401;
    backend.scriptFeedback(testsupport::FakeDiagnosticsBackend::kFeedbackPath, refused);
    EXPECT_EQ(enqueueOnTheWire("wire-2"), FeedbackQueue::SendOutcome::queued);
    const auto block = QueuedFeedback::decode(testsupport::readFile(fileOf("wire-2"))).value().authBlock;
    ASSERT_TRUE(block);
    EXPECT_EQ(block->credentialFingerprint, credentialFingerprint("token-a", crypto));
}

} // namespace
} // namespace orvane
