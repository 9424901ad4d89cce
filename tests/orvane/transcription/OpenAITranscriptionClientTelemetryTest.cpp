/*
 * Tests the client's end-to-end telemetry and its recovery from slow network replies. The pure
 * helpers are checked on their own first: the residual metrics, the recovery policy, the field
 * sanitizer and the telemetry URL. A ClientRig fixture then drives real clients against simulated
 * routes and reads back what reached the telemetry URL. Telemetry is recorded or reported against
 * a request ID, posted as sanitized JSON with a bearer taken from that request, and kept only for
 * a limited time and count. The last fixture feeds slow metrics straight into a client and checks
 * when its session is rebuilt.
 */
#include "orvane/transcription/E2ETelemetrySanitizer.h"
#include "orvane/transcription/NetworkResidualRecoveryPolicy.h"
#include "orvane/transcription/OpenAITranscriptionClient.h"
#include "tests/orvane/transcription/ClientTestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::clienttest;
using namespace std::chrono_literals;

namespace {

// Every relay endpoint in these tests is on relay.test. The telemetry URL derived from any of them
// is therefore this one, and that includes the v2 endpoint used further down.
const std::string kTelemetryTestURL = "https://relay.test/v1/telemetry/e2e";

TEST(TranscriptionNetworkMetrics, TheResidualIsTheTimeOutsideTheHandlerAndAlertsFromSevenHundredOnASecondLongTask) {
    struct Case {
        std::int64_t total;
        std::optional<std::int64_t> handler;
        std::optional<std::int64_t> residual;
        bool alert;
    };
    // The residual is total minus handler, floored at zero (800 − 1200 gives 0), and it is absent
    // when the handler time is absent. An alert needs both a total of at least 1000 and a residual
    // of at least 700. So 999/0 stays quiet, and so does 1500/801, whose residual is 699.
    const std::vector<Case> cases{
        {1000, 300, 700, true},  {1000, 0, 1000, true}, {999, 0, 999, false},
        {1500, 801, 699, false}, {800, 1200, 0, false}, {5000, std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        HTTPTimingBreakdown breakdown;
        breakdown.totalMs = c.total;
        // Only totalMs is set on the breakdown, so these cases depend on the total and the handler
        // time alone.
        const auto metrics = TranscriptionNetworkMetrics::make(breakdown, c.handler);
        EXPECT_EQ(metrics.networkResidualMs, c.residual) << c.total;
        EXPECT_EQ(metrics.alert, c.alert) << c.total;
    }
}

// Uptimes are in milliseconds. The second argument is the current uptime, and a true return means
// the caller should rebuild.
TEST(NetworkResidualRecoveryPolicy, TwoAlertsInARowRebuildOnceOutsideTheCooldown) {
    NetworkResidualRecoveryPolicy policy;
    EXPECT_FALSE(policy.recordEvaluation(true, 1'000));
    EXPECT_EQ(policy.consecutiveAlerts, 1);
    EXPECT_FALSE(policy.recordEvaluation(false, 2'000));
    EXPECT_EQ(policy.consecutiveAlerts, 0);
    EXPECT_FALSE(policy.recordEvaluation(true, 3'000));
    // This is the second consecutive alert with no earlier rebuild, so it triggers one. The streak
    // resets, and 4,000 becomes the start of the cooldown.
    EXPECT_TRUE(policy.recordEvaluation(true, 4'000));
    EXPECT_EQ(policy.consecutiveAlerts, 0);
    EXPECT_EQ(policy.lastRebuildUptimeMs, 4'000);
    // Within the cooldown the streak restarts but nothing is rebuilt.
    EXPECT_FALSE(policy.recordEvaluation(true, 104'000));
    // This is the second alert in a row, 100,001 ms after the rebuild. Inside the cooldown the
    // policy refuses to rebuild but still clears the streak, so the next alert counts from one
    // again.
    EXPECT_FALSE(policy.recordEvaluation(true, 104'001));
    EXPECT_EQ(policy.consecutiveAlerts, 0);
    EXPECT_FALSE(policy.recordEvaluation(true, 304'000));
    // At 300,000 ms after the last rebuild the cooldown no longer blocks. The alert just before is
    // the first of a new streak, and this one at the same uptime is the second and rebuilds.
    EXPECT_TRUE(policy.recordEvaluation(true, 304'000));
}

TEST(E2ETelemetrySanitizer, OnlyAllowListedKeysWithAcceptableValuesReachTheBody) {
    // The input mixes allowed keys with out-of-range values, wrong types, unknown enum values,
    // empty strings and keys that are not allowed at all. The nested snapshot carries both good
    // and bad entries.
    const Json fields = {
        {"client_total_ms", -5},
        {"client_e2e_ms", 500000},
        {"http_dns_ms", -5},
        {"http_tls_ms", 500000},
        {"http_connect_ms", 12},
        {"ax_read_count", 9000},
        {"client_attempt_count", 11},
        {"http_transaction_count", 2},
        {"telemetry_schema_version", 3},
        {"injection_policy_version", "2026-07-23.1"},
        {"http_connection_reused", 1},
        {"hud_shown", false},
        {"injection_outcome", "exploded"},
        {"injection_method", ""},
        {"telemetry_phase", "sideways"},
        {"endpoint_label", "cloud_run"},
        {"target_app_bundle_id", "com.example.Editor"},
        {"client_app_version", "1.2.3"},
        {"client_build_number", "1.2."},
        {"transcript", "secret words"},
        {"routing_snapshot",
         {{"schema", 1},
          {"selector_id", "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"},
          {"probe_status", 42},
          {"probe_age_ms", -1},
          {"path_kind", "wifi"},
          {"bssid", "aa:bb"}}},
    };
    // Out-of-range values are clamped for some keys and dropped for others. For example, -5
    // becomes 0 for client_total_ms but drops http_dns_ms, and 500000 becomes 120000 for
    // client_e2e_ms but drops http_tls_ms. An unknown outcome becomes redacted_unknown, and the
    // snapshot selector is lower-cased. Keys such as transcript, bssid and client_attempt_count do
    // not appear at all.
    const Json expected = {
        {"client_total_ms", 0},
        {"client_e2e_ms", 120000},
        {"http_connect_ms", 12},
        {"ax_read_count", 4096},
        {"http_transaction_count", 2},
        {"injection_policy_version", "2026-07-23.1"},
        {"hud_shown", false},
        {"injection_outcome", "redacted_unknown"},
        {"endpoint_label", "cloud_run"},
        {"target_app_bundle_id", "com.example.Editor"},
        {"client_app_version", "1.2.3"},
        {"routing_snapshot",
         {{"schema", 1}, {"selector_id", "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"}, {"path_kind", "wifi"}}},
    };
    EXPECT_EQ(sanitizeE2ETelemetryFields(fields), expected);
}

TEST(E2ETelemetrySanitizer, ABundleIdentifierOfTheWrongShapeIsRedactedAndABadRoutingSnapshotLeftOut) {
    // Three bad shapes are checked: no dot, a space, and a first label of 129 characters.
    for (const std::string& bundle :
         std::vector<std::string>{"nodots", "com.example app", std::string(129, 'a') + ".b"}) {
        EXPECT_EQ(sanitizeE2ETelemetryFields(Json{{"target_app_bundle_id", bundle}}),
                  Json({{"target_app_bundle_id", "redacted_unknown"}}))
            << bundle;
    }
    // Two required keys plus 23 extras make 25 keys, which is enough for the whole snapshot to be
    // left out.
    Json tooBig = {{"schema", 1}, {"selector_id", "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"}};
    for (int index = 0; index < 23; ++index) {
        tooBig["extra_" + std::to_string(index)] = index;
    }
    // A wrong schema number, a selector that is not a UUID, or too many keys each remove the
    // snapshot entirely rather than trimming it.
    for (const Json& snapshot : {Json{{"schema", 2}, {"selector_id", "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"}},
                                 Json{{"schema", 1}, {"selector_id", "not-a-uuid"}}, tooBig}) {
        EXPECT_EQ(sanitizeE2ETelemetryFields(Json{{"routing_snapshot", snapshot}}), Json::object());
    }
}

TEST(OpenAITranscriptionClient, TelemetryURLReplacesThePathAndRefusesOutsideProviders) {
    // Only scheme, host and port survive; the path, query and fragment are replaced by the
    // telemetry path.
    EXPECT_EQ(telemetryURL("https://relay.test:8443/v1/audio/transcriptions?x#y"),
              "https://relay.test:8443/v1/telemetry/e2e");
    EXPECT_FALSE(telemetryURL("https://api.openai.com/v1/audio/transcriptions"));
}

class OpenAITranscriptionClientTelemetry : public ClientRig {
protected:
    // Each captured telemetry request body is parsed as JSON. std::get throws if a body is not
    // held as a string.
    std::vector<Json> telemetryBodies() const {
        std::vector<Json> bodies;
        for (const auto& sent : sentTo(kTelemetryTestURL)) {
            bodies.push_back(Json::parse(std::get<std::string>(sent.request.body)));
        }
        return bodies;
    }
};

TEST_F(OpenAITranscriptionClientTelemetry, PipelineTelemetryIsPostedOnceByTheFirstAttemptWithItsBearer) {
    network.route("POST", kClientEndpoint, clientTestReply(200, R"({"text":"x"})"));
    network.route("POST", kTelemetryTestURL, clientTestReply(202, "{}"));
    auto client = makeClient(relayOptions());
    // The pipeline timings are stored under the request ID before any attempt runs. The unknown
    // secret_ms key is expected to be stripped before posting.
    run(client->recordPipelineTelemetry(clientTestRequest().requestID, {{"encoding_ms", 40}, {"secret_ms", 1}}, {}));
    (void)run(client->transcribe(clientTestRequest()));
    (void)run(client->transcribe(clientTestRequest().withClientAttemptNumber(2)));

    const auto sent = sentTo(kTelemetryTestURL);
    std::vector<std::string> phases;
    for (const auto& body : telemetryBodies()) {
        phases.push_back(body.at("telemetry_phase"));
        EXPECT_EQ(body.at("request_id"), clientTestRequest().requestID.upperString());
        EXPECT_FALSE(body.contains("secret_ms"));
    }
    // Three posts come from this sequence. The pipeline entry goes once, with the first attempt,
    // and each of the two attempts also sends its own network report.
    EXPECT_EQ(phases, (std::vector<std::string>{"pipeline", "network", "network"}));
    EXPECT_EQ(telemetryBodies().front().at("encoding_ms"), 40);
    // Every telemetry post, the stored pipeline entry included, carries the resolver's bearer and
    // the upper-case request ID.
    for (const auto& request : sent) {
        EXPECT_EQ(request.request.headers.get("Authorization"), "Bearer resolved-token");
        EXPECT_EQ(request.request.headers.get("X-Request-ID"), clientTestRequest().requestID.upperString());
    }
}

TEST_F(OpenAITranscriptionClientTelemetry, TheEndToEndTimeIsZeroWhenTheRequestsStampLiesAhead) {
    network.route("POST", kClientEndpoint, clientTestReply(200, R"({"text":"x"})"));
    network.route("POST", kTelemetryTestURL, clientTestReply(202, "{}"));
    auto client = makeClient(relayOptions());
    auto request = clientTestRequest();
    // A start stamp in the future would make the elapsed time negative or wrap around; the report
    // is expected to floor it to 0.
    request.uploadSequenceStartedNs = std::numeric_limits<std::uint64_t>::max();
    (void)run(client->transcribe(request));
    ASSERT_EQ(telemetryBodies().size(), 1U);
    EXPECT_EQ(telemetryBodies().front().at("client_e2e_ms"), 0);
}

TEST_F(OpenAITranscriptionClientTelemetry, TheTotalReportUsesTheAnswersBearerOnce) {
    network.route("POST", kClientEndpoint, clientTestReply(200, R"({"text":"x"})"));
    network.route("POST", kTelemetryTestURL, clientTestReply(202, "{}"));
    auto client = makeClient(relayOptions());
    (void)run(client->transcribe(clientTestRequest(), TranscriptionAuthorizationLease{"lease-token", std::nullopt}));
    // A total of 900,000 ms is expected to be clamped to 120,000 in the body. This report uses the
    // lease bearer left by the answered request.
    run(client->reportInjectionTelemetry(clientTestRequest().requestID, 900'000, {{"inject_total_ms", 30}}, {}));
    // The bearer was used up by the report above, so this one is skipped and logged instead of
    // posted.
    run(client->reportInjectionTelemetry(clientTestRequest().requestID, 10, {}, {}));
    const auto bodies = telemetryBodies();
    ASSERT_EQ(bodies.size(), 2U);
    EXPECT_EQ(bodies[1].at("telemetry_phase"), "insertion_final");
    EXPECT_EQ(bodies[1].at("client_total_ms"), 120000);
    EXPECT_EQ(bodies[1].at("inject_total_ms"), 30);
    EXPECT_EQ(sentTo(kTelemetryTestURL)[1].request.headers.get("Authorization"), "Bearer lease-token");
    EXPECT_EQ(log.count("total telemetry skipped reason=no_original_request_authorization"), 1U);
}

TEST_F(OpenAITranscriptionClientTelemetry, NothingIsPostedWithAnEmptyBearerOrWithoutRelayFeatures) {
    network.route("POST", kClientEndpoint, clientTestReply(200, R"({"text":"x"})"));
    auto client = makeClient(relayOptions());
    (void)run(client->transcribe(clientTestRequest(), TranscriptionAuthorizationLease{"", std::nullopt}));
    EXPECT_EQ(log.count("telemetry skipped reason=empty_bearer"), 1U);

    auto options = relayOptions();
    options.backendRelayFeaturesEnabled = false;
    auto plain = makeClient(options);
    // With relay features off, recorded pipeline timings are not kept at all.
    run(plain->recordPipelineTelemetry(clientTestRequest().requestID, {{"encoding_ms", 4}}, {}));
    EXPECT_TRUE(run(plain->pendingTelemetryOldestFirst()).empty());
    (void)run(plain->transcribe(clientTestRequest()));
    EXPECT_TRUE(sentTo(kTelemetryTestURL).empty());
    // The count is still one, so the plain client never reached the empty-bearer check; it skips
    // telemetry earlier.
    EXPECT_EQ(log.count("telemetry skipped reason=empty_bearer"), 1U);
}

TEST_F(OpenAITranscriptionClientTelemetry, StoredEntriesExpireAtOneHundredTwentySecondsAndTheOldestBeyondTheCapDrop) {
    auto client = makeClient(relayOptions());
    // An entry with empty timings is discarded instead of stored.
    run(client->recordPipelineTelemetry(clientTestRequest().requestID, {}, {}));
    EXPECT_TRUE(run(client->pendingTelemetryOldestFirst()).empty()); // no timings: nothing kept

    std::vector<platform::Uuid> ids;
    // 129 entries, 10 ms apart, are one more than the cap of 128, so the oldest (ids[0]) is
    // dropped.
    for (int index = 0; index < 129; ++index) {
        ids.push_back(crypto.randomUuid());
        run(client->recordPipelineTelemetry(ids.back(), {{"encoding_ms", index}}, {}));
        time.advance(10ms);
    }
    auto kept = run(client->pendingTelemetryOldestFirst());
    ASSERT_EQ(kept.size(), 128U);
    EXPECT_EQ(kept.front().first, ids[1]);

    // The authorization is stored about 1.29 s in, after the last entry. Its 120 s lifetime runs
    // from that point.
    run(client->storeTelemetryAuthorization(ids[0], "token"));
    time.advance(119s);
    EXPECT_EQ(run(client->authorizationsOldestFirst()).size(), 1U);
    // At 121 s after storing, the authorization has expired. Every entry is also older than 120 s
    // by now, so both stores are empty.
    time.advance(2s);
    EXPECT_TRUE(run(client->pendingTelemetryOldestFirst()).empty());
    EXPECT_TRUE(run(client->authorizationsOldestFirst()).empty());
}

TEST_F(OpenAITranscriptionClientTelemetry, AnAuthorizationHandedToAnotherClientStartsAFreshLifetimeThere) {
    network.route("POST", kTelemetryTestURL, clientTestReply(202, "{}"));
    auto source = makeClient(relayOptions());
    // The target uses a different endpoint path on the same host, so its telemetry still goes to
    // kTelemetryTestURL.
    auto target = makeClient(relayOptions("https://relay.test/v2/audio/transcriptions"));
    const auto id = clientTestRequest().requestID;
    run(source->storeTelemetryAuthorization(id, "moved-token"));
    time.advance(100s);
    run(source->releaseTelemetryAuthorization(id, source)); // to itself: nothing happens
    EXPECT_EQ(run(source->authorizationsOldestFirst()).size(), 1U);
    // The handoff removes the authorization from the source at once.
    run(source->releaseTelemetryAuthorization(id, target));
    EXPECT_TRUE(run(source->authorizationsOldestFirst()).empty());
    // By now 200 s have passed since the token was first stored, beyond a 120 s lifetime. The
    // token is still used because its lifetime restarted at the handoff.
    time.advance(100s);
    run(target->reportInjectionTelemetry(id, 5, {}, {}));
    ASSERT_EQ(sentTo(kTelemetryTestURL).size(), 1U);
    EXPECT_EQ(sentTo(kTelemetryTestURL)[0].request.headers.get("Authorization"), "Bearer moved-token");
}

class OpenAITranscriptionClientResidual : public ClientRig {};

TEST_F(OpenAITranscriptionClientResidual, TwoSlowRepliesInARowRebuildTheSessionUnlessThePathJustChanged) {
    auto client = makeClient(relayOptions());
    TranscriptionNetworkMetrics slow;
    slow.httpTaskTotalMs = 2000;
    slow.handlerTotalMs = 100;
    slow.networkResidualMs = 1900;
    slow.alert = true;
    const auto id = clientTestRequest().requestID;
    // The uptime is moved well past any earlier cooldown, so only the path change below can hold
    // off a rebuild.
    time.advance(400s);
    // The path change rebuilds the session and counts as the last rebuild. This starts the
    // cooldown.
    run(client->handleNetworkPathChange());
    const auto afterPathChange = run(client->connection());
    time.advance(10s);
    // Two alerts only 10 s after the path change fall inside the cooldown, so the connection stays
    // the same.
    run(client->evaluateNetworkResidual(slow, id));
    run(client->evaluateNetworkResidual(slow, id));
    EXPECT_EQ(run(client->connection()), afterPathChange); // the cooldown counts from the path change
    time.advance(300s);
    // 310 s after the path change the cooldown has passed, and two more alerts in a row rebuild
    // the session.
    run(client->evaluateNetworkResidual(slow, id));
    run(client->evaluateNetworkResidual(slow, id));
    EXPECT_NE(run(client->connection()), afterPathChange);
    // The rebuild is logged with its reason as the first field. The alert line reports the
    // rebuild, and the final evaluation line shows the streak cleared.
    EXPECT_EQ(log.last("URLSession rebuilt")->fields.front().value, "slow_network_residual");
    const auto alert = log.last("network_residual_alert");
    ASSERT_TRUE(alert);
    EXPECT_NE(alert->text(false).find("rebuild=true"), std::string::npos);
    EXPECT_NE(log.last("network_residual_evaluated")->text(false).find("streak=0"), std::string::npos);
}

} // namespace
