/*
 * Drives TranscriptionManager::transcribe end to end on virtual time against the simulated
 * network. The samples are encoded by the simulated AAC writer, a client and route are prepared
 * and a lease token attached. The multipart upload is then posted to the active endpoint, and the
 * timings are reported once through the arguments' callback. Besides a successful run, the tests
 * cover timings without a release time, transient retries and when they are off, reuse or
 * cancellation of a prepared encoding, and an expiring deadline. They also cover a foreign lease,
 * a failed encoding, a selector replaced mid-route, caller cancellation, and a failed direct
 * upload that sends the selector back to the proxy.
 */
#include "orvane/transcription/TranscriptionManager.h"

#include "orvane/transcription/ClientHTTPAttemptDiagnostic.h"
#include "orvane/transcription/TransientRetryPolicy.h"
#include "tests/orvane/transcription/ManagerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orvane;
using namespace orvane::managertest;
using namespace std::chrono_literals;

namespace {

// A JSON reply with the given status, used both for successes and for the 5xx answers the retry
// tests send.
platform::sim::SimHttpReply pipelineReply(int status, std::string body) {
    platform::sim::SimHttpReply reply;
    reply.status = status;
    reply.headers.set("Content-Type", "application/json");
    reply.body = std::move(body);
    return reply;
}

// A reply that fails in transport with a lost connection instead of returning a status; the retry
// test expects it to be retried, and the direct-route test expects it to count as a transport
// failure.
platform::sim::SimHttpReply pipelineLostConnection() {
    platform::sim::SimHttpReply reply;
    reply.failure = platform::HttpError::urlLoading(platform::HttpErrorCode::networkConnectionLost, "connection lost");
    return reply;
}

// The pipeline on virtual time against the simulated network: uploads go straight to the active endpoint (no cloud
// deadline) unless a test gives one.
class TranscriptionManagerPipelineTest : public ManagerRig {
protected:
    platform::Uuid requestID = *platform::Uuid::parse("A1B2C3D4-E5F6-4789-8ABC-DEF012345678");
    // Every ClientPipelineTimings reported through onPipelineTimings, so tests can check there is
    // one per run even across retries.
    std::vector<ClientPipelineTimings> timings;

    void SetUp() override { build(); }

    // By default a sine tone of amplitude 0.2, 16,000 samples at 16 kHz, which is one second of
    // audio.
    TranscriptionManager::TranscribeArguments arguments(std::size_t sampleCount = 16'000) {
        TranscriptionManager::TranscribeArguments args;
        args.samples.resize(sampleCount);
        for (std::size_t i = 0; i < sampleCount; ++i) {
            args.samples[i] = 0.2f * static_cast<float>(std::sin(static_cast<double>(i) * 0.05));
        }
        args.sampleRate = 16'000;
        args.requestID = requestID;
        // The release is placed 5 ms before the current uptime, so with no virtual time passing
        // releaseToManagerEnteredMs comes out as 5.
        args.releaseUptimeMillis = std::llround(concurrency::toMilliseconds(time.uptime().time_since_epoch())) - 5;
        args.historyNamespace = "ns-alice";
        args.onPipelineTimings = [this](const ClientPipelineTimings& t) { timings.push_back(t); };
        return args;
    }

    // Only POSTs to this exact URL are kept, so probe uploads and other paths on the same host are
    // left out.
    std::vector<platform::sim::SimHttpRecordedRequest> uploadsTo(const std::string& url) const {
        std::vector<platform::sim::SimHttpRecordedRequest> found;
        for (const auto& sent : network.requests()) {
            if (sent.request.url == url && sent.request.method == "POST") {
                found.push_back(sent);
            }
        }
        return found;
    }

    // Yields an empty string when the recorded body is not held as a string.
    static std::string bodyOf(const platform::sim::SimHttpRecordedRequest& sent) {
        const auto* body = std::get_if<std::string>(&sent.request.body);
        return body ? *body : std::string();
    }
};

TEST_F(TranscriptionManagerPipelineTest, AFinishedRecordingIsEncodedRoutedAndUploadedWithItsTimings) {
    network.route("POST", kManagerProxyURL, pipelineReply(200, R"({"text":"привет мир"})"));
    const auto response = run(manager->transcribe(arguments()));
    EXPECT_EQ(response.text, "привет мир");
    const auto uploads = uploadsTo(kManagerProxyURL);
    ASSERT_EQ(uploads.size(), 1u);
    const auto body = bodyOf(uploads.front());
    // The audio part is named after the request ID in upper case with an m4a extension and is sent
    // as audio/mp4.
    EXPECT_NE(body.find("filename=\"dictation-" + requestID.upperString() + ".m4a\""), std::string::npos);
    EXPECT_NE(body.find("Content-Type: audio/mp4"), std::string::npos);
    EXPECT_NE(body.find("SIMAAC"), std::string::npos); // the encoder's output is what travels
    EXPECT_EQ(uploads.front().request.headers.get("Authorization"), "Bearer token-alice");
    // The encoder runs once over all 16,000 samples.
    ASSERT_EQ(aacWriter.calls().size(), 1u);
    EXPECT_EQ(aacWriter.calls().front().sampleCount, 16'000u);
    ASSERT_EQ(timings.size(), 1u);
    EXPECT_EQ(timings.front().endpointLabel, "cloud-run");
    EXPECT_EQ(timings.front().inputSamples, 16'000);
    EXPECT_GT(timings.front().outputBytes, 0);
    EXPECT_EQ(timings.front().releaseToManagerEnteredMs, 5);
    // Each pipeline stage is logged exactly once for a single successful run.
    for (const auto* line :
         {"pipeline_transcribe_entered", "pipeline_client_prepared", "audio_encoding", "pipeline_http_dispatch"}) {
        EXPECT_EQ(log.count(line), 1u) << line;
    }
    EXPECT_FALSE(manager->earlyCloudCapture(requestID));
}

TEST_F(TranscriptionManagerPipelineTest, WithoutAReleaseTheReleaseRelativeValuesAreMinusOne) {
    network.route("POST", kManagerProxyURL, pipelineReply(200, R"({"text":"ok"})"));
    auto args = arguments();
    // With the release time cleared, every release-relative duration is -1 rather than a computed
    // value.
    args.releaseUptimeMillis.reset();
    (void)run(manager->transcribe(std::move(args)));
    ASSERT_EQ(timings.size(), 1u);
    EXPECT_EQ(timings.front().releaseToManagerEnteredMs, -1);
    EXPECT_EQ(timings.front().releaseToClientPreparedMs, -1);
    EXPECT_EQ(timings.front().releaseToEncodingDoneMs, -1);
    EXPECT_EQ(timings.front().releaseToHttpDispatchMs, -1);
}

TEST_F(TranscriptionManagerPipelineTest, ATransientFailureIsRetriedAfterTheBackoffOnTheSameRoute) {
    // Queued replies are used in order before the standing route applies: a 503, then a lost
    // connection, then success on the third attempt.
    network.enqueue("POST", kManagerProxyURL, pipelineReply(503, R"({"detail":"busy"})"));
    network.enqueue("POST", kManagerProxyURL, pipelineLostConnection());
    network.route("POST", kManagerProxyURL, pipelineReply(200, R"({"text":"третий раз"})"));
    const auto response = run(manager->transcribe(arguments()));
    EXPECT_EQ(response.text, "третий раз");
    const auto uploads = uploadsTo(kManagerProxyURL);
    ASSERT_EQ(uploads.size(), 3u);
    // All three attempts go to the same proxy URL, and the gaps grow from at least 250 ms to at
    // least 500 ms.
    EXPECT_GE(uploads[1].at - uploads[0].at, 250ms);
    EXPECT_GE(uploads[2].at - uploads[1].at, 500ms);
    EXPECT_EQ(log.count("transcribe_retry"), 2u);
    EXPECT_EQ(log.count("transcribe_retry_succeeded"), 1u);
    EXPECT_EQ(timings.size(), 1u); // the timings and the dispatch line are not repeated
    EXPECT_EQ(log.count("pipeline_http_dispatch"), 1u);
}

TEST_F(TranscriptionManagerPipelineTest, AttemptsEndAtThreeOrAtOnceWhenRetriesAreOffOrNotAllowed) {
    struct Case {
        const char* name;
        std::optional<bool> setting;
        bool staticToken;
        std::size_t attempts;
    };
    // Every attempt gets a 502: with the setting absent the run makes three attempts, stored as
    // false only one, and with a legacy static token only one even though the setting is absent.
    const std::vector<Case> cases{
        {"retries on", std::nullopt, false, 3},
        {"setting off", false, false, 1},
        {"static token without resolver", std::nullopt, true, 1},
    };
    for (const auto& c : cases) {
        // Recorded requests are cleared each round so the uploads counted belong to this case
        // alone.
        network.clearRequests();
        network.route("POST", kManagerProxyURL, pipelineReply(502, R"({"detail":"bad gateway"})"));
        if (c.setting) {
            ASSERT_TRUE(defaults->set(TransientRetryPolicy::kSettingKey, platform::PropertyValue(*c.setting)));
        } else {
            ASSERT_TRUE(defaults->remove(TransientRetryPolicy::kSettingKey));
        }
        configuration = managerTestConfiguration(managerTestCandidates());
        if (c.staticToken) {
            configuration.apiKey = "token-alice";
            configuration.clientAuthMode = BakedClientConfig::ClientAuthMode::legacyStatic;
        }
        // The unload comes before transcribe so the configuration and setting of this case apply
        // to the run.
        run(manager->unload());
        const auto failure = failureOf(manager->transcribe(arguments()));
        // The failure is rethrown to recover the TranscriptionClientError and its status; any
        // other exception type yields nullopt and fails the case.
        const auto clientError = [&]() -> std::optional<TranscriptionClientError> {
            try {
                std::rethrow_exception(failure);
            } catch (const TranscriptionClientError& e) {
                return e;
            } catch (...) {
                return std::nullopt;
            }
        }();
        ASSERT_TRUE(clientError) << c.name;
        EXPECT_EQ(clientError->statusCode(), 502) << c.name;
        EXPECT_EQ(uploadsTo(kManagerProxyURL).size(), c.attempts) << c.name;
    }
    // Only the retries-on case runs out of attempts, so the exhausted line appears once across all
    // three cases.
    EXPECT_EQ(log.count("transcribe_retry_exhausted"), 1u);
}

TEST_F(TranscriptionManagerPipelineTest, APreparedEncodingOfAnotherRequestIsCancelledBeforeAnything) {
    // The prepared encoding belongs to a random request ID; transcribe must cancel it and fail
    // with cancellation before logging entry or sending anything.
    auto other = manager->startEncoding(crypto.randomUuid(), std::vector<float>(1600, 0.1f), 0, 16'000);
    auto args = arguments();
    args.preparedEncoding = other;
    const auto failure = failureOf(manager->transcribe(std::move(args)));
    EXPECT_TRUE(managerFailedWith<concurrency::CancellationError>(failure));
    EXPECT_TRUE(other.task.isCancelled());
    EXPECT_FALSE(log.contains("pipeline_transcribe_entered"));
    EXPECT_EQ(network.requestCount(), 0u);
}

TEST_F(TranscriptionManagerPipelineTest, APreparedEncodingOfThisRequestIsUsedInsteadOfANewOne) {
    network.route("POST", kManagerProxyURL, pipelineReply(200, R"({"text":"ok"})"));
    auto args = arguments();
    // An encoding started beforehand for this request is taken over, so the writer still runs once
    // rather than twice.
    args.preparedEncoding = manager->startEncoding(requestID, args.samples, 0, args.sampleRate);
    (void)run(manager->transcribe(std::move(args)));
    EXPECT_EQ(aacWriter.calls().size(), 1u);
}

TEST_F(TranscriptionManagerPipelineTest, ADeadlineWithLessThanAMillisecondLeftFailsAtEntry) {
    auto args = arguments();
    // A deadline 500 µs away leaves less than a millisecond, so transcribe fails at entry with the
    // deadline error, before logging entry or registering a capture.
    args.cloudDeadline = CloudDictationDeadline{CloudDictationTimeoutPolicy{}, time.continuousNow() + 500us};
    const auto failure = failureOf(manager->transcribe(std::move(args)));
    EXPECT_TRUE(managerFailedWith<CloudDictationDeadlineExceeded>(failure));
    EXPECT_FALSE(log.contains("pipeline_transcribe_entered"));
    EXPECT_FALSE(manager->earlyCloudCapture(requestID));
}

TEST_F(TranscriptionManagerPipelineTest, ALeaseOfAnotherAccountEndsTheRunWithoutUpload) {
    // A lease for an account other than the history namespace ends the run with cancellation
    // before any upload.
    jwt = "token-bob";
    const auto failure = failureOf(manager->transcribe(arguments()));
    EXPECT_TRUE(managerFailedWith<concurrency::CancellationError>(failure));
    EXPECT_EQ(uploadsTo(kManagerProxyURL).size(), 0u);
}

TEST_F(TranscriptionManagerPipelineTest, AFailedEncodingBecomesATransportErrorAndNothingIsUploaded) {
    // The writer's next call fails; transcribe turns that into a transportError client error, logs
    // the encoding failure and uploads nothing.
    aacWriter.failNext(platform::AacFileWriterErrorCode::writerUnavailable, "no encoder");
    auto failure = failureOf(manager->transcribe(arguments()));
    try {
        std::rethrow_exception(failure);
    } catch (const TranscriptionClientError& error) {
        EXPECT_EQ(error.errorCase(), TranscriptionClientError::Case::transportError);
    } catch (...) {
        ADD_FAILURE() << "not a transport error";
    }
    EXPECT_TRUE(log.contains("Audio encoding failed:"));
    EXPECT_EQ(uploadsTo(kManagerProxyURL).size(), 0u);
}

TEST_F(TranscriptionManagerPipelineTest, ASelectorReplacedWhileItRoutesEndsTheRunWithoutUpload) {
    network.route("POST", kManagerProxyURL, pipelineReply(200, R"({"text":"ok"})"));
    (void)run(manager->prepareClient());
    // The dispatch diagnostic is recorded while the route is handed out: the unload runs while the pipeline waits.
    onDiagnostic = [this](const FriendFlowDiagnostic& diagnostic) {
        if (diagnostic.stage == FriendFlowDiagnostic::Stage::recognitionRouteDispatch) {
            (void)start(manager->unload());
        }
    };
    const auto failure = failureOf(manager->transcribe(arguments()));
    // The hook is cleared after the run so later diagnostics start no more unloads.
    onDiagnostic = nullptr;
    EXPECT_TRUE(managerFailedWith<concurrency::CancellationError>(failure));
    EXPECT_EQ(uploadsTo(kManagerProxyURL).size(), 0u);
}

TEST_F(TranscriptionManagerPipelineTest, CancellingTheCallerWhileItWaitsForTheEncodingEndsTheRun) {
    network.route("POST", kManagerProxyURL, pipelineReply(200, R"({"text":"ok"})"));
    auto transcription = start(manager->transcribe(arguments()));
    // The cancel comes before virtual time runs, while the run still waits for its encoding, so no
    // upload happens.
    transcription.cancel();
    time.runUntilIdle();
    ASSERT_TRUE(transcription.isDone());
    EXPECT_TRUE(managerFailedWith<concurrency::CancellationError>(transcription.error()));
    EXPECT_EQ(uploadsTo(kManagerProxyURL).size(), 0u);
}

TEST_F(TranscriptionManagerPipelineTest, AFailedUploadOnTheDirectRouteSendsTheSelectorBackToTheProxy) {
    // The probe passes first so the selector can promote the direct endpoint, while every upload
    // to the direct URL loses its connection.
    network.route("POST", "/v1/probe-upload", pipelineReply(200, R"({"ok":true,"bytes_received":98304})"));
    network.route("POST", kManagerDirectURL, pipelineLostConnection());
    (void)run(manager->prepareClient());
    // Up to 40 rounds of 10 seconds let the probe cooldown elapse until the selector's active
    // label is the direct one.
    for (int i = 0; i < 40 && run(manager->endpointSelector()->activeLabel()) != "hetzner-direct"; ++i) {
        time.advance(10s);
        run(manager->prepareForRecordingSession(TranscriptionModel::tavrin));
    }
    ASSERT_EQ(run(manager->endpointSelector()->activeLabel()), "hetzner-direct");
    // From here the probe answers 500, so a new probe of the direct server no longer passes.
    network.route("POST", "/v1/probe-upload", pipelineReply(500, "{}"));
    const auto failure = failureOf(manager->transcribe(arguments()));
    EXPECT_TRUE(TransientRetryPolicy::isTransportFailure(failure));
    // All three attempts go to the direct URL; the return to the proxy label is checked only after
    // the remaining virtual work has run.
    EXPECT_EQ(uploadsTo(kManagerDirectURL).size(), 3u);
    time.runUntilIdle();
    EXPECT_EQ(run(manager->endpointSelector()->activeLabel()), "cloud-run");
}

} // namespace
