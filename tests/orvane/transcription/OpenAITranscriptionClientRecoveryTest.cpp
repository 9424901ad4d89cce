/*
 * Tests the client's recovery, discard and acknowledge calls for cloud dictations over the rig's
 * simulated network, where each route answers a fixed status and body for a method and URL. Most
 * cases clear the routes and requests, build a client with relay options, and run the call to its
 * end. The timeout test instead steps simulated time with start and time.advance. Recovery asks
 * the lookup URL by request ID when the pending record has no reference, and the status URL by
 * reference when it has one. The answer's status and the snapshot's state then decide between
 * ready, pending and unavailable, or a thrown failure. The shared snapshot supplies both the
 * reference put into records and the JSON the status route returns.
 */
#include "orvane/transcription/OpenAITranscriptionClient.h"
#include "tests/orvane/transcription/ClientTestSupport.h"
#include "tests/orvane/transcription/DeliveryTestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::clienttest;
using namespace std::chrono_literals;
using Kind = CloudDictationRecoveryResult::Kind;

namespace {

// Routes are set on these bare URLs, yet they also answer requests whose URL carries a query
// string, as the lookup and status queries do.
const std::string kRecoveryLookupURL = "https://relay.test/v1/dictation/lookup";
const std::string kRecoveryStatusURL = "https://relay.test/v1/dictation/status";
const std::string kRecoveryDiscardURL = "https://relay.test/v1/dictation/discard";
const std::string kRecoveryDiscardRequestURL = "https://relay.test/v1/dictation/discard-request";
const std::string kRecoveryAckURL = "https://relay.test/v1/dictation/ack";

class OpenAITranscriptionClientRecovery : public ClientRig {
protected:
    // Supplies the reference that records and receipts use, and the JSON of a status answer; tests
    // change its state and resultBody.
    deliverytest::SnapshotText snapshot;

    // With the dictation's budget still running (a minute left), or over (a second ago).
    CloudDictationPendingRecord record(bool withReference, bool budgetOver = false) {
        // The expiry is now plus the grace period plus 60 seconds, or plus the grace minus 1
        // second when budgetOver is set. With the grace taken off, the budget therefore ends a
        // minute from now, or ended a second ago.
        CloudDictationPendingRecord pending;
        // The same request ID as clientTestRequest, so the lookup query below can be checked
        // against it.
        pending.requestID = clientTestRequest().requestID;
        if (withReference) {
            pending.reference = snapshot.reference();
        }
        pending.expiresAt = ReferenceDate::fromWall(time.wallNow())
                                .advanced(CloudDictationPendingRecord::kExpiryGraceSeconds + (budgetOver ? -1 : 60));
        return pending;
    }
};

TEST_F(OpenAITranscriptionClientRecovery, AnswersOfALookupOrStatusQueryMapToReadyPendingOrUnavailable) {
    struct Case {
        bool withReference;
        int status;
        std::string state;        // of a 200 answer
        std::optional<Kind> kind; // none: throws unavailable
        bool budgetOver = false;  // the dictation's own budget ran out before the answer
    };
    // A 404 to a lookup is pending only while the budget runs, and a 404 to a status query is
    // always unavailable. 409 and 410 are unavailable. 500 and 401 throw the unavailable failure.
    // A 200 answer maps its state: ready gives ready with a response, processing and prepared give
    // pending even past the budget, and failed and discarded give unavailable.
    const std::vector<Case> cases{
        {false, 404, "", Kind::pending},
        // Past its budget nothing of the dictation is on its way: a lookup that finds nothing never will.
        {false, 404, "", Kind::unavailable, true},
        {true, 404, "", Kind::unavailable},
        {true, 404, "", Kind::unavailable, true},
        {false, 200, "processing", Kind::pending, true},
        {false, 409, "", Kind::unavailable},
        {true, 409, "", Kind::unavailable},
        {false, 410, "", Kind::unavailable},
        {true, 410, "", Kind::unavailable},
        {false, 500, "", std::nullopt},
        {true, 401, "", std::nullopt},
        {true, 200, "ready", Kind::ready},
        {false, 200, "processing", Kind::pending},
        {true, 200, "prepared", Kind::pending},
        {true, 200, "failed", Kind::unavailable},
        {true, 200, "discarded", Kind::unavailable},
    };
    for (const auto& c : cases) {
        // Without this, the previous case's route would still answer.
        network.clearRoutes();
        // An empty state is only a placeholder; a non-200 answer carries "{}" instead of the
        // snapshot.
        snapshot.state = c.state.empty() ? "processing" : c.state;
        const auto& url = c.withReference ? kRecoveryStatusURL : kRecoveryLookupURL;
        network.route("GET", url, clientTestReply(c.status, c.status == 200 ? snapshot.json() : "{}"));
        auto client = makeClient(relayOptions());
        const std::string label = std::to_string(c.status) + " " + c.state + (c.withReference ? " status" : " lookup") +
                                  (c.budgetOver ? " after the budget" : "");
        try {
            const auto result = run(client->recoverCloudDictation(record(c.withReference, c.budgetOver), "tok"));
            // Reached with no expected kind only if the call returned where it should have thrown.
            ASSERT_TRUE(c.kind) << label;
            EXPECT_EQ(result.kind, *c.kind) << label;
            // A response comes back only with a ready result.
            EXPECT_EQ(result.response.has_value(), *c.kind == Kind::ready) << label;
        } catch (const CloudDictationWire::Failure& failure) {
            EXPECT_FALSE(c.kind) << label;
            EXPECT_EQ(failure, CloudDictationWire::Failure::unavailable()) << label;
        }
    }
}

TEST_F(OpenAITranscriptionClientRecovery, ALookupAsksByLowerCaseRequestIDAndAStatusQueryByReference) {
    network.route("GET", kRecoveryLookupURL, clientTestReply(404, "{}"));
    network.route("GET", kRecoveryStatusURL, clientTestReply(404, "{}"));
    auto client = makeClient(relayOptions());
    (void)run(client->recoverCloudDictation(record(false), "tok"));
    (void)run(client->recoverCloudDictation(record(true), "tok"));
    const auto sent = network.requests();
    ASSERT_EQ(sent.size(), 2U);
    // The lookup sends the request ID lower-case, unlike the upper-case X-Request-ID header of an
    // upload.
    EXPECT_EQ(sent[0].request.url, kRecoveryLookupURL + "?request_id=" + clientTestRequest().requestID.lowerString());
    // The status query names the reference by its epoch and operation ID, both lower-case.
    EXPECT_EQ(sent[1].request.url, kRecoveryStatusURL + "?epoch=" + snapshot.reference().epoch.lowerString() +
                                       "&operation_id=" + snapshot.reference().operationID.lowerString());
    // Both control calls carry the same bearer, budget headers and a three-second timeout; the
    // timeout test below exercises that timeout.
    for (const auto& request : sent) {
        EXPECT_EQ(request.request.headers.get("Authorization"), "Bearer tok");
        EXPECT_EQ(request.request.headers.get("X-Tavrin-Budget"), "deadline-v1");
        EXPECT_EQ(request.request.headers.get("X-Tavrin-Deadline-Remaining-Ms"), "20000");
        EXPECT_EQ(request.request.timeout, std::optional<concurrency::Duration>(3s));
        EXPECT_FALSE(request.request.headers.contains("X-Tavrin-Installation"));
    }
}

TEST_F(OpenAITranscriptionClientRecovery, ASnapshotOfAnotherOperationOrSchemaIsAnInvalidEnvelope) {
    // Shares the record's epoch but names a different operation, so the answer is rejected as an
    // invalid envelope rather than taken as ready.
    deliverytest::SnapshotText other;
    other.operationID = "44444444-4444-4444-8444-444444444444";
    other.state = "ready";
    network.route("GET", kRecoveryStatusURL, clientTestReply(200, other.json()));
    auto client = makeClient(relayOptions());
    try {
        (void)run(client->recoverCloudDictation(record(true), "tok"));
        ADD_FAILURE() << "a foreign operation was accepted";
    } catch (const CloudDictationWire::Failure& failure) {
        EXPECT_EQ(failure, CloudDictationWire::Failure::invalidEnvelope());
    }
}

TEST_F(OpenAITranscriptionClientRecovery, ARecoveredTranscriptIsTrimmedAndKeepsItsReceipt) {
    snapshot.state = "ready";
    // Spaces on both sides of the text, and null insertion formatting.
    snapshot.resultBody = R"({"text":"  готово  ","insertion_formatting":null})";
    network.route("GET", kRecoveryStatusURL, clientTestReply(200, snapshot.json()));
    auto client = makeClient(relayOptions());
    const auto result = run(client->recoverCloudDictation(record(true), "tok"));
    ASSERT_TRUE(result.response);
    // The surrounding spaces are trimmed off.
    EXPECT_EQ(result.response->text, "готово");
    ASSERT_TRUE(result.response->deliveryReceipt);
    // The receipt carries the snapshot's reference.
    EXPECT_EQ(result.response->deliveryReceipt->reference, snapshot.reference());
    // A recovered response carries no audio bytes.
    EXPECT_EQ(result.response->audioM4A, AudioBytes{});

    // A record that expects insertion formatting refuses a transcript without it.
    auto expecting = record(true);
    // The same null insertion formatting now makes the call throw the client's invalid-response
    // error, not a wire failure.
    expecting.expectsInsertionFormatting = true;
    try {
        (void)run(client->recoverCloudDictation(expecting, "tok"));
        ADD_FAILURE() << "a transcript without insertion formatting was accepted";
    } catch (const TranscriptionClientError& error) {
        EXPECT_EQ(error, TranscriptionClientError::invalidResponse());
    }
}

TEST_F(OpenAITranscriptionClientRecovery, AClientThatIsNoRelayRecoversNothing) {
    auto options = relayOptions();
    // With relay features off, recovery fails with a wire failure and no request goes out.
    options.backendRelayFeaturesEnabled = false;
    auto client = makeClient(options);
    EXPECT_TRUE(
        clientErrorOf<CloudDictationWire::Failure>(failureOf(client->recoverCloudDictation(record(false), "t"))));
    EXPECT_TRUE(network.requests().empty());
}

TEST_F(OpenAITranscriptionClientRecovery, ARequestDiscardThatMeetsARouterNotFoundIsSentAgainByReference) {
    struct Case {
        std::string body;
        bool withReference;
        bool resentByReference;
    };
    // Only a JSON detail of "Not Found", with a reference at hand, leads to a second discard by
    // reference. An unknown_request detail, a non-JSON body, or no reference ends with the single
    // request.
    const std::vector<Case> cases{
        {R"({"detail":"Not Found"})", true, true},
        {R"({"detail":"unknown_request"})", true, false},
        {"<html>", true, false},
        {R"({"detail":"Not Found"})", false, false},
    };
    for (const auto& c : cases) {
        network.clearRoutes();
        network.clearRequests();
        network.route("POST", kRecoveryDiscardRequestURL, clientTestReply(404, c.body));
        network.route("POST", kRecoveryDiscardURL, clientTestReply(200, "{}"));
        auto client = makeClient(relayOptions());
        const auto reference = c.withReference ? std::optional(snapshot.reference()) : std::nullopt;
        run(client->discardCloudDictation(reference, clientTestRequest().requestID, "tok", true));
        const auto first = sentTo(kRecoveryDiscardRequestURL);
        ASSERT_EQ(first.size(), 1U) << c.body;
        // The first discard names only the lower-case request ID.
        EXPECT_EQ(Json::parse(std::get<std::string>(first[0].request.body)),
                  Json({{"request_id", clientTestRequest().requestID.lowerString()}}));
        const auto second = sentTo(kRecoveryDiscardURL);
        EXPECT_EQ(second.size(), c.resentByReference ? 1U : 0U) << c.body;
        if (!second.empty()) {
            // The resent discard's body is the reference's own JSON.
            EXPECT_EQ(Json::parse(std::get<std::string>(second[0].request.body)),
                      Json::parse(snapshot.reference().toJson().dump()));
        }
    }
}

TEST_F(OpenAITranscriptionClientRecovery, AcknowledgeAcceptsSuccessNotFoundAndGoneButNothingElse) {
    // The receipt pairs the snapshot's reference with a version ID.
    const CloudDictationReceipt receipt{snapshot.reference(),
                                        *platform::Uuid::parse("33333333-3333-4333-8333-333333333333")};
    struct Case {
        int status;
        bool done;
    };
    // 200, 204, 404 and 410 count as done; 409 and 500 throw the unavailable failure.
    for (const auto& c :
         {Case{200, true}, Case{204, true}, Case{404, true}, Case{410, true}, Case{409, false}, Case{500, false}}) {
        network.clearRoutes();
        network.clearRequests();
        network.route("POST", kRecoveryAckURL, clientTestReply(c.status, "{}"));
        auto client = makeClient(relayOptions());
        // Captures whatever the call threw, so the outcome can be compared with the case.
        const auto error = [&]() -> std::exception_ptr {
            try {
                run(client->acknowledgeCloudDictation(receipt, clientTestRequest().requestID, "tok"));
                return nullptr;
            } catch (...) {
                return std::current_exception();
            }
        }();
        EXPECT_EQ(error == nullptr, c.done) << c.status;
        if (error) {
            EXPECT_EQ(clientErrorOf<CloudDictationWire::Failure>(error), CloudDictationWire::Failure::unavailable());
        }
        const auto sent = sentTo(kRecoveryAckURL);
        ASSERT_EQ(sent.size(), 1U);
        EXPECT_EQ(sent[0].request.headers.get("Content-Type"), "application/json");
        // The body is the reference's epoch and operation ID plus the receipt's version, sent as
        // JSON.
        EXPECT_EQ(Json::parse(std::get<std::string>(sent[0].request.body)),
                  Json({{"epoch", "11111111-1111-4111-8111-111111111111"},
                        {"operation_id", "22222222-2222-4222-8222-222222222222"},
                        {"version", "33333333-3333-4333-8333-333333333333"}}));
    }
}

TEST_F(OpenAITranscriptionClientRecovery, ADiscardByRequestIDReportsFailureInsteadOfThrowing) {
    // Queued answers are used in order: the first call meets the 500, the second the 200.
    network.enqueue("POST", kRecoveryDiscardRequestURL, clientTestReply(500, "{}"));
    network.enqueue("POST", kRecoveryDiscardRequestURL, clientTestReply(200, "{}"));
    auto client = makeClient(relayOptions());
    // True reports that the discard failed: the 500 yields true without throwing, and the 200
    // yields false.
    EXPECT_TRUE(run(client->discardByRequestID(clientTestRequest().requestID, "tok")));
    EXPECT_FALSE(run(client->discardByRequestID(clientTestRequest().requestID, "tok")));
}

TEST_F(OpenAITranscriptionClientRecovery, AControlCallWithoutAnAnswerEndsAfterThreeSeconds) {
    auto silent = clientTestReply(200, "{}");
    silent.neverAnswer = true;
    network.route("GET", kRecoveryLookupURL, silent);
    auto client = makeClient(relayOptions());
    auto call = start(client->recoverCloudDictation(record(false), "tok"));
    // One millisecond short of the three-second timeout, the call is still waiting.
    time.advance(2'999ms);
    EXPECT_FALSE(call.isDone());
    // Now past three seconds; runUntilIdle lets the timeout's continuation finish the call.
    time.advance(2ms);
    time.runUntilIdle();
    ASSERT_TRUE(call.isDone());
    try {
        (void)call.get();
        ADD_FAILURE() << "an unanswered lookup succeeded";
    } catch (const platform::HttpError& error) {
        // A timeout surfaces as the HTTP error, not as a wire failure.
        EXPECT_TRUE(error.isTimedOut());
    }
}

TEST_F(OpenAITranscriptionClientRecovery, DeliveryStaysActiveUntilTheManagerCancelsIt) {
    auto client = makeClient(relayOptions());
    // A new client's delivery is active until setDeliveryCancelled is called.
    EXPECT_TRUE(run(client->isDeliveryActive()));
    run(client->setDeliveryCancelled());
    EXPECT_FALSE(run(client->isDeliveryActive()));
}

} // namespace
