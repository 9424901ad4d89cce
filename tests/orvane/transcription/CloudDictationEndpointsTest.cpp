#include "orvane/foundation/AcceptanceRedirectDelegate.h"
#include "orvane/records/CloudDictationTimeoutPolicyStore.h"
#include "orvane/transcription/CloudDictationWire.h"
#include "platform/sim/SimHttpSession.h"
#include "platform/sim/SimPreferences.h"
#include "platform/sim/SimProcess.h"
#include "tests/orvane/transcription/WireTestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::wiretest;
using namespace std::chrono_literals;
using Failure = CloudDictationWire::Failure;

namespace {

const CloudDictationReference kReference{*platform::Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"),
                                         *platform::Uuid::parse("0B8F7E3A-1C2D-4E5F-8A9B-0C1D2E3F4A5B")};
const platform::Uuid kRequestID = *platform::Uuid::parse("9A8B7C6D-5E4F-4A3B-8C2D-1E0F9A8B7C6D");
constexpr std::string_view kReferenceQuery =
    "epoch=e621e1f8-c36c-495a-93fc-0c247a3e6e5f&operation_id=0b8f7e3a-1c2d-4e5f-8a9b-0c1d2e3f4a5b";

std::vector<std::string> headerNames(const platform::HttpRequest& request) {
    std::vector<std::string> names;
    for (const auto& field : request.headers.fields()) {
        names.push_back(field.first);
    }
    return names;
}

TEST(CloudDictationWire, OperationURLKeepsTheOriginAndReplacesEverythingElse) {
    EXPECT_EQ(CloudDictationWire::operationURL("https://relay.example:8443/base/path?x=1#frag",
                                               CloudDictationWire::kSubmitPath, std::nullopt),
              "https://relay.example:8443/v1/dictation/submit");
    EXPECT_EQ(CloudDictationWire::operationURL("https://relay.example", CloudDictationWire::kStatusPath, kReference),
              "https://relay.example/v1/dictation/status?" + std::string(kReferenceQuery));
}

TEST(CloudDictationWire, EveryEndpointHasItsOwnPath) {
    const std::vector<std::pair<std::string_view, std::string>> endpoints = {
        {CloudDictationWire::kHealthPath, "https://relay.example/health"},
        {CloudDictationWire::kPreparePath, "https://relay.example/v1/dictation/prepare"},
        {CloudDictationWire::kUploadPath, "https://relay.example/v1/dictation/upload"},
        {CloudDictationWire::kSubmitPath, "https://relay.example/v1/dictation/submit"},
        {CloudDictationWire::kStatusPath, "https://relay.example/v1/dictation/status"},
        {CloudDictationWire::kLookupPath, "https://relay.example/v1/dictation/lookup"},
        {CloudDictationWire::kAcknowledgePath, "https://relay.example/v1/dictation/ack"},
        {CloudDictationWire::kDiscardPath, "https://relay.example/v1/dictation/discard"},
        {CloudDictationWire::kDiscardRequestPath, "https://relay.example/v1/dictation/discard-request"},
    };
    for (const auto& [path, url] : endpoints) {
        EXPECT_EQ(CloudDictationWire::operationURL("https://relay.example/v1/audio/transcriptions", path, std::nullopt),
                  url);
    }
}

TEST(CloudDictationWire, OperationURLRefusesOtherSchemesCredentialsAndNonURLs) {
    for (const std::string base :
         {"http://relay.example", "wss://relay.example", "https://user@relay.example",
          "https://user:secret@relay.example", "relay.example/v1", "https://", "", "https://relay example"}) {
        const auto error =
            thrownBy([&] { CloudDictationWire::operationURL(base, CloudDictationWire::kSubmitPath, std::nullopt); });
        auto failure = errorAs<Failure>(error);
        ASSERT_TRUE(failure) << base;
        EXPECT_EQ(failure->errorCase(), Failure::Case::invalidEnvelope) << base;
    }
}

TEST(CloudDictationWire, PollStatusAsksForALongPollWithTheCommonHeadersOnly) {
    const auto request = CloudDictationWire::pollStatus(baseRequest(), "https://relay.example/x?y#z", kReference);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.url,
              "https://relay.example/v1/dictation/status?" + std::string(kReferenceQuery) + "&wait_ms=1500");
    EXPECT_EQ(headerNames(request),
              (std::vector<std::string>{"Authorization", "X-Tavrin-Installation", "X-Request-ID"}));
    EXPECT_EQ(request.headers.get("X-Request-ID"), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_FALSE(request.hasBody());
    EXPECT_EQ(request.timeout, concurrency::Duration(60s));
}

TEST(CloudDictationWire, QueryRequestBuildsLookupsAndStatusQueries) {
    struct Case {
        std::optional<CloudDictationReference> reference;
        bool wait;
        std::string url;
    };
    const std::string lookup =
        "https://relay.example/v1/dictation/lookup?request_id=9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d";
    const std::string status = "https://relay.example/v1/dictation/status?" + std::string(kReferenceQuery);
    const std::vector<Case> cases = {
        {std::nullopt, true, lookup + "&wait_ms=1500"},
        {std::nullopt, false, lookup},
        {kReference, false, status},
        {kReference, true, status + "&wait_ms=1500"},
    };
    for (const auto& c : cases) {
        const auto request =
            CloudDictationWire::queryRequest(baseRequest(), "https://relay.example", kRequestID, c.reference, c.wait);
        EXPECT_EQ(request.url, c.url);
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(headerNames(request).size(), 3u);
    }
}

TEST(CloudDictationWire, HeadersTheBaseRequestLacksStayAbsent) {
    auto base = baseRequest();
    base.headers.remove("X-Tavrin-Installation");
    const auto request = CloudDictationWire::queryRequest(base, "https://relay.example", kRequestID, kReference, false);
    EXPECT_EQ(headerNames(request), (std::vector<std::string>{"Authorization", "X-Request-ID"}));
}

TEST(CloudDictationWire, QueryRequestRefusesAnEndpointThatIsNotHttps) {
    const auto error = thrownBy([] {
        CloudDictationWire::queryRequest(baseRequest(), "http://relay.example", kRequestID, std::nullopt, true);
    });
    EXPECT_EQ(errorAs<Failure>(error)->errorCase(), Failure::Case::invalidEnvelope);
}

// The capability probe on virtual time against the simulated network: exact headers, timeout and timer.
class CloudDictationProbeTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    platform::sim::SimHttpNetwork network;
    platform::sim::SimHttpSessionFactory factory{network};
    std::shared_ptr<platform::HttpSession> session = factory.makeSession({});
    std::shared_ptr<platform::sim::SimPreferencesSuite> defaults =
        std::make_shared<platform::sim::SimPreferencesSuite>("suite");
    CloudDictationTimeoutPolicyStore store{defaults};
    platform::sim::SimProcess process;

    void healthAnswers(int status, std::string body, concurrency::Duration delay = 0s) {
        platform::sim::SimHttpReply reply;
        reply.status = status;
        reply.body = std::move(body);
        reply.headDelay = delay;
        network.route("GET", "https://relay.example/health", reply);
    }

    concurrency::TaskHandle<std::optional<platform::Uuid>> probe(std::chrono::milliseconds left,
                                                                 CloudDictationTimeoutPolicyStore* policyStore,
                                                                 CloudDictationWire::RequestPolicy policy = {}) {
        return concurrency::spawn(time.main(), CloudDictationWire::probeDeliveryCapability(
                                                   baseRequest(), "https://relay.example/v1/audio?x=1", *session,
                                                   deadlineIn(time, left), policyStore, time, std::move(policy),
                                                   AcceptanceRedirectDelegate(process)));
    }
};

constexpr std::string_view kPolicy = R"("dictation_timeout_policy":{"schema":1,"revision":3,"total_budget_ms":30000})";

TEST_F(CloudDictationProbeTest, ASchemaOneCapabilityGivesItsEpochAndThePolicyIsRecorded) {
    healthAnswers(200, R"({"dictation_delivery":{"schema":1,"epoch":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},)" +
                           std::string(kPolicy) + "}");
    auto handle = probe(1'400ms, &store);
    time.runUntilIdle();
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(handle.get(), kReference.epoch);
    EXPECT_EQ(store.policy("https://relay.example/anything").revision, 3);

    const auto sent = network.requests().at(0).request;
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.url, "https://relay.example/health");
    EXPECT_EQ(sent.timeout, concurrency::Duration(1'400ms));
    EXPECT_EQ(sent.headers.get("X-Tavrin-Deadline-Remaining-Ms"), "1400");
    EXPECT_EQ(headerNames(sent),
              (std::vector<std::string>{"Authorization", "X-Tavrin-Installation", "X-Request-ID", "X-Tavrin-Budget",
                                        "X-Tavrin-Deadline-Remaining-Ms", "X-Tavrin-Policy-Version"}));
}

TEST_F(CloudDictationProbeTest, TheTimeoutIsCappedAtTwoSecondsAndThePolicyIsKeptOnlyWhenAsked) {
    healthAnswers(200, "{" + std::string(kPolicy) + "}");
    auto handle = probe(10s, nullptr);
    time.runUntilIdle();
    EXPECT_EQ(handle.get(), std::nullopt);
    EXPECT_EQ(network.requests().at(0).request.timeout, concurrency::Duration(2s));
    EXPECT_EQ(store.policy("https://relay.example").revision, CloudDictationTimeoutPolicy::defaultPolicy().revision);
}

TEST_F(CloudDictationProbeTest, OtherSchemasAndMissingCapabilitiesGiveNoEpoch) {
    for (const std::string body :
         {R"({"dictation_delivery":{"schema":2,"epoch":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"}})",
          R"({"dictation_delivery":null})", R"({})"}) {
        healthAnswers(200, body);
        auto handle = probe(10s, nullptr);
        time.runUntilIdle();
        EXPECT_EQ(handle.get(), std::nullopt) << body;
    }
}

TEST_F(CloudDictationProbeTest, FailuresOfTheProbeAreThrown) {
    healthAnswers(503, R"({"detail":"down"})");
    auto unavailable = probe(10s, &store);
    time.runUntilIdle();
    EXPECT_EQ(errorAs<Failure>(unavailable.error())->errorCase(), Failure::Case::unavailable);

    healthAnswers(200, R"({"dictation_delivery":{"schema":1}})");
    auto undecodable = probe(10s, nullptr);
    time.runUntilIdle();
    EXPECT_TRUE(errorAs<RecordDecodeError>(undecodable.error()));

    auto refused = probe(10s, nullptr, [](const platform::HttpRequest&) { return false; });
    time.runUntilIdle();
    EXPECT_EQ(errorAs<Failure>(refused.error())->errorCase(), Failure::Case::unavailable);
    EXPECT_EQ(network.requestCount(), 2u); // the refused probe sent nothing
}

TEST_F(CloudDictationProbeTest, ASlowHealthAnswerIsCutOffByTheTwoSecondTimer) {
    healthAnswers(200, "{}", 2'500ms);
    auto handle = probe(60s, nullptr);
    time.advance(2s);
    ASSERT_TRUE(handle.isDone());
    EXPECT_TRUE(errorAs<platform::HttpError>(handle.error())->isTimedOut());
}

} // namespace
