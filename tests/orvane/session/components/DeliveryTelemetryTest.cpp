/*
 * Tests the delivery telemetry that times a text injection, traces it and logs it, then sends a
 * client report to the relay's end-to-end telemetry path. record computes the timings from the
 * delivery's uptime stamps and the current uptime, writes one trace and one log line, and returns
 * the measured values. report takes those values and sends the insertion_final report under the
 * authorization of an earlier relay transcription of the same request. That is why each report
 * test first calls transcribeOverRelay. The reports are read back from the simulated HTTP
 * network's request list.
 */
#include "orvane/session/components/DeliveryTelemetry.h"

#include "concurrency/ServiceScope.h"
#include "orvane/transcription/TranscriptionManager.h"
#include "platform/sim/SimHttpSession.h"
#include "tests/orvane/session/support/SessionCoordinatorFixture.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace orvane {
namespace {

// The simulated relay's transcription route, answered by transcribeOverRelay, and the telemetry
// path the reports are posted to.
constexpr const char* kTelemetryRelayURL = "https://relay.test/v1/transcriptions";
constexpr const char* kTelemetryE2EURL = "https://relay.test/v1/telemetry/e2e";

// One captured trace call: the event, the session it names, and its metadata.
struct TelemetryTraceRecord {
    std::string event;
    platform::Uuid sessionID;
    DiagnosticFields metadata;
};

// The delivery telemetry with the fixture's transcription manager: a dictation transcribed over the simulated relay
// gives its request the authorization the client report is sent under, so the report is the request on the wire.
class DeliveryTelemetryTest : public testsupport::SessionCoordinatorFixture {
protected:
    // The trace callback collects every call into traces, so tests can check what record emitted
    // without going through the log.
    void SetUp() override {
        buildWorld();
        telemetry = std::make_unique<DeliveryTelemetry>(DeliveryTelemetry::Dependencies{
            .runtime = time,
            .workspace = desktop.workspace(),
            .process = desktop.process(),
            .injectionLogger =
                platform::Logger(desktop.log(), testsupport::kSessionFixtureBundleIdentifier, "injection"),
            .transcriptionManager = sharedTranscriptionManager(),
            .trace =
                [this](std::string_view event, const platform::Uuid& sessionID, DiagnosticFields metadata) {
                    // Copies the event name, because the view it arrives as may not outlive the
                    // call.
                    traces.push_back({std::string(event), sessionID, metadata});
                },
            .clientBuild = "118",
        });
    }

    // A transcription of `session` over the simulated relay, as the batch road sends it.
    void transcribeOverRelay(const platform::Uuid& session) {
        platform::sim::SimHttpReply reply;
        reply.status = 200;
        reply.headers.set("Content-Type", "application/json");
        reply.body = R"({"text":"привет"})";
        desktop.httpNetwork().route("POST", kTelemetryRelayURL, reply);
        TranscriptionManager::TranscribeArguments arguments;
        arguments.samples.assign(32'000, 0.1f);
        arguments.sampleRate = 16'000;
        arguments.requestID = session;
        arguments.releaseUptimeMillis = 1;
        auto transcription = concurrency::spawn(time.main(), transcriptionManager().transcribe(std::move(arguments)));
        time.runUntilIdle();
        ASSERT_TRUE(transcription.isDone());
        ASSERT_FALSE(transcription.failed());
    }
    // The client injection reports on the wire.
    std::vector<nlohmann::json> reportBodies() {
        std::vector<nlohmann::json> bodies;
        for (const auto& sent : desktop.httpNetwork().requests()) {
            if (sent.request.url == kTelemetryE2EURL) {
                const auto* body = std::get_if<std::string>(&sent.request.body);
                auto json = nlohmann::json::parse(body ? *body : std::string("{}"));
                // The transcription reports its own phases on the same path.
                if (json.value("telemetry_phase", "") == "insertion_final") {
                    bodies.push_back(std::move(json));
                }
            }
        }
        return bodies;
    }
    // Injection started at 10,000 ms and the paste was dispatched at 10,200 ms of uptime. The
    // release time is the caller's, and there is no target, so the version token is "nil" and the
    // bundle ID is redacted.
    DeliveryTelemetry::Delivery delivery(const TextInjectionResult& result, std::int64_t release) {
        return DeliveryTelemetry::Delivery{.sessionID = session,
                                           .result = result,
                                           .target = target,
                                           .transcript = "Привет, мир",
                                           .injectStartUptimeMillis = 10'000,
                                           .pasteDispatchedUptimeMillis = 10'200,
                                           .releaseUptimeMillis = release,
                                           .anchorIsPress = false,
                                           .anchorDecision = anchorDecision,
                                           .sessionStopTelemetry = nullptr};
    }

    // A fixed session ID, so the report's request_id and the log line can be compared with its
    // uppercase form.
    platform::Uuid session = *platform::Uuid::parse("5E55105E-0000-4000-8000-000000000058");
    std::optional<FocusedElementCapture> target;
    std::optional<std::string> anchorDecision;
    std::unique_ptr<DeliveryTelemetry> telemetry;
    std::vector<TelemetryTraceRecord> traces;
};

// At 10,900 ms: injection took 10,900 − 10,000 = 900, the paste was dispatched after 200, release
// to paste is 10,200 − 9,000 = 1,200, and release to done is 10,900 − 9,000 = 1,900.
TEST_F(DeliveryTelemetryTest, StepOneTracesTheTimingsAndWritesTheLogLine) {
    const TextInjectionResult result(TextInjectionMethod::blindUnknownHostPaste,
                                     TextInjectionOutcome::dispatchedUnverified, "sent", "debug",
                                     {.verificationTrace = DiagnosticFields{{"verify_verdict", "inconclusive"}}});
    const auto measured = telemetry->record(delivery(result, 9'000), 10'900);
    EXPECT_EQ(measured.timings, (DeliveryTelemetryTimings{900, 200, 1'200, 1'900}));
    EXPECT_EQ(measured.versionToken, "nil") << "no target: no application version";

    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].event, "injection_timing");
    EXPECT_EQ(traces[0].sessionID, session);
    EXPECT_EQ(traces[0].metadata.at("client_build"), "118");
    // The verification trace's verdict is copied into the timing trace as support_paste_verdict.
    EXPECT_EQ(traces[0].metadata.at("support_paste_verdict"), "inconclusive");
    EXPECT_EQ(traces[0].metadata.at("release_to_paste_ms"), "1200");

    const auto line = desktop.log().last("ordinary_injection");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->field("request_id"), session.upperString());
    EXPECT_EQ(line->field("target_app_bundle_id"), "redacted_unknown");
    EXPECT_EQ(line->field("injection_method"), "blindUnknownHostPaste");
    EXPECT_EQ(line->field("injection_outcome"), "dispatchedUnverified");
    // 11 counts the transcript's characters, not its UTF-8 bytes.
    EXPECT_EQ(line->field("text_length"), "11");
    EXPECT_EQ(line->field("inject_total_ms"), "900");
}

// An unverified dispatch through the accessibility value reports the reason dispatched_unverified,
// a shown HUD with reason dispatch_unverified, and the accessibility path.
TEST_F(DeliveryTelemetryTest, TheClientReportCarriesTheReasonAndTheHUDOfTheDelivery) {
    transcribeOverRelay(session);
    const TextInjectionResult result(TextInjectionMethod::accessibilityValue,
                                     TextInjectionOutcome::dispatchedUnverified, "sent", "debug");
    const auto measured = telemetry->record(delivery(result, 9'000), 10'900);
    telemetry->report(delivery(result, 9'000), measured, std::nullopt, false);
    time.runUntilIdle();

    const auto bodies = reportBodies();
    ASSERT_EQ(bodies.size(), 1u);
    const auto& body = bodies[0];
    EXPECT_EQ(body.value("request_id", ""), session.upperString());
    EXPECT_EQ(body.value("telemetry_phase", ""), "insertion_final");
    EXPECT_EQ(body.value("client_total_ms", -1), 1'900);
    EXPECT_EQ(body.value("inject_total_ms", -1), 900);
    EXPECT_EQ(body.value("injection_reason", ""), "dispatched_unverified");
    EXPECT_EQ(body.value("hud_reason", ""), "dispatch_unverified");
    EXPECT_EQ(body.value("hud_shown", false), true);
    EXPECT_EQ(body.value("injection_path", ""), "accessibility");
}

// Passing true as the last argument (an Escape before the paste) reports cancelled as both the
// injection reason and the HUD reason, even though the injection succeeded.
TEST_F(DeliveryTelemetryTest, EscapeBeforeThePasteReportsACancelWithItsBanner) {
    transcribeOverRelay(session);
    const TextInjectionResult result(TextInjectionMethod::clipboardPaste, TextInjectionOutcome::injected, "", "");
    const auto measured = telemetry->record(delivery(result, 9'000), 10'900);
    telemetry->report(delivery(result, 9'000), measured, std::nullopt, true);
    time.runUntilIdle();
    const auto bodies = reportBodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0].value("injection_reason", ""), "cancelled");
    EXPECT_EQ(bodies[0].value("hud_reason", ""), "cancelled");
}

// A release time of 0 makes release to done −1, both in the measured timings and in the trace.
// report then sends nothing.
TEST_F(DeliveryTelemetryTest, WithoutAReleaseTimeNothingIsReported) {
    transcribeOverRelay(session);
    const TextInjectionResult result(TextInjectionMethod::clipboardPaste, TextInjectionOutcome::injected, "", "");
    const auto measured = telemetry->record(delivery(result, 0), 10'900);
    EXPECT_EQ(measured.timings.releaseToInjectionDoneMs, -1);
    EXPECT_EQ(traces.at(0).metadata.at("release_to_injection_done_ms"), "-1");
    telemetry->report(delivery(result, 0), measured, std::nullopt, false);
    time.runUntilIdle();
    EXPECT_TRUE(reportBodies().empty());
}

// The repaste correction carries only the given client total of 1,840 ms and no injection total.
TEST_F(DeliveryTelemetryTest, TheBlindRepasteCorrectionGoesOutUnderTheSameRequest) {
    transcribeOverRelay(session);
    telemetry->reportBlindRepaste(session, 1'840);
    time.runUntilIdle();
    const auto bodies = reportBodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0].value("client_total_ms", -1), 1'840);
    EXPECT_FALSE(bodies[0].contains("inject_total_ms"));
}

// A quit while the report waits for its turn on the main thread: the runtime's stop ends the report's task, which held
// the transcription manager, before anything goes out, and nothing of it is left to resume once the services go.
TEST_F(DeliveryTelemetryTest, AQuitWhileTheReportWaitsEndsItAndLetsTheManagerGo) {
    transcribeOverRelay(session);
    const TextInjectionResult result(TextInjectionMethod::clipboardPaste, TextInjectionOutcome::injected, "", "");
    const auto measured = telemetry->record(delivery(result, 9'000), 10'900);
    // The holders besides this count's own copy.
    const long holdersBefore = sharedTranscriptionManager().use_count() - 1;
    // The quit comes in the turn that started the report, so the report's task has not run yet.
    long holdersWhileReporting = 0;
    // The coroutine gets only a weak_ptr, so the count it reads inside is the holders left once
    // the caller's temporary is gone, plus the report's task.
    auto stopping =
        concurrency::spawn(time.main(),
                           [](DeliveryTelemetry& reporter, DeliveryTelemetry::Delivery delivered,
                              DeliveryTelemetry::Measured measure, std::weak_ptr<TranscriptionManager> manager,
                              concurrency::ServiceScope& scope, long& holders) -> concurrency::Task<void> {
                               reporter.report(delivered, measure, std::nullopt, false);
                               holders = manager.use_count();
                               co_await scope.stop();
                           }(*telemetry, delivery(result, 9'000), measured, sharedTranscriptionManager(), time.scope(),
                                                                               holdersWhileReporting));
    time.runUntilIdle();
    // One holder more than before: the pending report's task keeps the manager alive.
    EXPECT_EQ(holdersWhileReporting, holdersBefore + 1) << "the report's task held the manager";
    ASSERT_TRUE(stopping.isDone());
    EXPECT_EQ(time.scope().trackedTaskCount(), 0u);
    // After the stop, that holder is released and the scope tracks no tasks.
    EXPECT_EQ(sharedTranscriptionManager().use_count() - 1, holdersBefore) << "the report's task let the manager go";
    telemetry.reset();
    // Ten minutes of virtual time give any delayed send its chance, so the empty list shows the
    // report was ended, not merely late.
    time.advance(std::chrono::minutes(10));
    EXPECT_TRUE(reportBodies().empty()) << "nothing went out";
}

} // namespace
} // namespace orvane
