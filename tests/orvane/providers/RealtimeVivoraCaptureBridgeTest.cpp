/*
 * Tests a bridge that stages captured audio chunks until installSession creates a streaming
 * session through an injected factory. The session is then started and fed the staged chunks, then
 * the live ones, in order. finish waits for both the start and the drain before asking the session
 * for its transcript. A recording session logs every call and sleeps for scripted spans of virtual
 * time. This lets the tests check ordering, the staging and queue bounds, cancellation, failure
 * before and after installation, and errors passing through unchanged. One test uses the default
 * session factory against a simulated WebSocket relay, and another races a real capture thread
 * against installation.
 */
#include "orvane/providers/RealtimeVivoraCaptureBridge.h"

#include "concurrency/Sleep.h"
#include "concurrency/VirtualTime.h"
#include "orvane/providers/RealtimeVivoraError.h"
#include "platform/sim/SimWebSocket.h"
#include "tests/platform/network/NetworkTestHelpers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

using namespace orvane;
using namespace std::chrono_literals;

namespace {

// Passed to the factory at installation; the recording session ignores it.
constexpr std::string_view kBridgeRequestID = "1B4E28BA-2FA1-11D2-883F-0016D3CCA427";

// A session that records what the bridge hands it, with scripted waits on virtual time.
class RecordingRealtimeSession final : public RealtimeVivoraStreamingSession {
public:
    // Virtual time spent by start and by each append. The sleep ignores cancellation, so these
    // spans hold even when the bridge cancels.
    concurrency::Duration startDuration{0};
    concurrency::Duration appendDuration{0};
    // When set, finish throws this code, which lands in the task's failure, so tests can check
    // that the bridge passes it through.
    std::optional<RealtimeVivoraErrorCode> finishFailure;

    std::vector<std::string> events; // "start", "started", "append <first sample> x<frames>", "finish", "cancel"
    // Records the timeout the bridge passed to finish.
    std::optional<concurrency::Duration> finishTimeout;

    concurrency::Task<void> start() override {
        events.push_back("start");
        co_await concurrency::sleepForIgnoringCancellation(startDuration);
        events.push_back("started");
    }
    concurrency::Task<void> append(std::vector<float> samples, double) override {
        // The chunk's first sample, as an integer, is its label. This relies on the bridge never
        // forwarding an empty chunk, since front() needs one sample.
        events.push_back("append " + std::to_string(static_cast<int>(samples.front())) + " x" +
                         std::to_string(samples.size()));
        co_await concurrency::sleepForIgnoringCancellation(appendDuration);
    }
    concurrency::Task<RealtimeVivoraResult> finish(concurrency::Duration timeout) override {
        events.push_back("finish");
        finishTimeout = timeout;
        if (finishFailure)
            throw RealtimeVivoraError(*finishFailure);
        co_return RealtimeVivoraResult{"готово", std::nullopt, false};
    }
    concurrency::Task<void> cancel() override {
        events.push_back("cancel");
        co_return;
    }

    // Keeps only the append entries, so tests can compare chunk order without the start, finish
    // and cancel events.
    std::vector<std::string> appended() const {
        std::vector<std::string> only;
        for (const auto& event : events)
            if (event.starts_with("append"))
                only.push_back(event);
        return only;
    }
};

// Every sample equals label, so a chunk shows up in the log as "append <label> x<frames>".
std::vector<float> bridgeChunk(std::size_t frames, float label = 0) {
    return std::vector<float>(frames, label);
}

// Returns a code only for a task that is done, failed, and threw RealtimeVivoraError. A comparison
// against a code therefore also asserts that the task ended.
std::optional<RealtimeVivoraErrorCode> bridgeFailureOf(const concurrency::TaskHandle<RealtimeVivoraResult>& task) {
    if (!task.isDone() || !task.failed())
        return std::nullopt;
    try {
        std::rethrow_exception(task.error());
    } catch (const RealtimeVivoraError& error) {
        return error.code();
    } catch (...) {
        return std::nullopt;
    }
}

class RealtimeVivoraCaptureBridgeTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    std::shared_ptr<concurrency::SerialQueue> tasks = time.makeSerialQueue("realtime-bridge");
    std::shared_ptr<RecordingRealtimeSession> session = std::make_shared<RecordingRealtimeSession>();
    // Counts factory calls, so tests can tell whether a failed bridge ever made a session.
    int sessionsMade = 0;
    std::shared_ptr<RealtimeVivoraCaptureBridge> bridge = RealtimeVivoraCaptureBridge::make(
        [this](std::string, std::string, platform::Uuid, TextProcessingMode, std::optional<std::string>) {
            ++sessionsMade;
            return std::static_pointer_cast<RealtimeVivoraStreamingSession>(session);
        },
        time.scope(), *tasks);

    // Minimal text processing and no client bundle id.
    void install() {
        bridge->installSession("https://relay.test/v1/vivora/realtime", "bearer",
                               *platform::Uuid::parse(kBridgeRequestID), TextProcessingMode::minimal, std::nullopt);
    }

    concurrency::TaskHandle<RealtimeVivoraResult> finish() { return concurrency::spawn(*tasks, bridge->finish()); }
};

} // namespace

// Staging bounds: 10 × 48,000 = 480,000 frames is allowed, while 10 × 48,001 = 480,010 is not. 120
// × 4,800 = 576,000 frames fails on frames alone, with far fewer than 2,048 chunks. 2,048
// one-frame chunks pass and 2,049 fail.
TEST_F(RealtimeVivoraCaptureBridgeTest, StagingIsBoundedByFramesAndByChunks) {
    struct Case {
        const char* name;
        std::size_t chunks;
        std::size_t framesPerChunk;
        bool fails;
    };
    const Case cases[] = {
        {"exactly 480,000 frames", 10, 48'000, false},
        {"one frame over 480,000", 10, 48'000 + 1, true},
        {"12 s at 48 kHz", 120, 4'800, true},
        {"2,048 chunks", 2'048, 1, false},
        {"2,049 chunks", 2'049, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own time, queue and session, so factory counts and logs do not leak
        // between cases.
        concurrency::VirtualTime caseTime;
        auto caseTasks = caseTime.makeSerialQueue("realtime-bridge-case");
        auto caseSession = std::make_shared<RecordingRealtimeSession>();
        int made = 0;
        auto caseBridge = RealtimeVivoraCaptureBridge::make(
            [&](std::string, std::string, platform::Uuid, TextProcessingMode, std::optional<std::string>) {
                ++made;
                return std::static_pointer_cast<RealtimeVivoraStreamingSession>(caseSession);
            },
            caseTime.scope(), *caseTasks);
        for (std::size_t i = 0; i < c.chunks; ++i)
            caseBridge->ingest(bridgeChunk(c.framesPerChunk), 48000);
        caseBridge->ingest(bridgeChunk(0), 48000); // an empty chunk changes nothing
        caseBridge->installSession("https://relay.test/r", "bearer", *platform::Uuid::parse(kBridgeRequestID),
                                   TextProcessingMode::minimal, std::nullopt);
        // Lets the session's start and the drain of the staged chunks run.
        caseTime.runUntilIdle(); // the session takes the staged audio
        // Ingested after installation, this chunk must be the last appended, giving c.chunks + 1
        // appends in all; the empty chunk is never appended.
        caseBridge->ingest(bridgeChunk(10, 7), 48000);
        auto finished = concurrency::spawn(*caseTasks, caseBridge->finish());
        caseTime.runUntilIdle();
        if (c.fails) {
            EXPECT_EQ(made, 0) << "a failed bridge makes no session";
            EXPECT_EQ(bridgeFailureOf(finished), RealtimeVivoraErrorCode::relayUnavailable);
        } else {
            EXPECT_EQ(made, 1);
            ASSERT_TRUE(finished.isDone() && !finished.failed());
            EXPECT_EQ(caseSession->appended().size(), c.chunks + 1);
            EXPECT_EQ(caseSession->appended().back(), "append 7 x10");
        }
    }
}

TEST_F(RealtimeVivoraCaptureBridgeTest, StagedChunksReachTheSessionFirstInTheirOrder) {
    bridge->ingest(bridgeChunk(160, 1), 16000);
    bridge->ingest(bridgeChunk(160, 2), 16000);
    install();
    // Chunk 3 arrives after installation but before the drain has run, and still follows the two
    // staged chunks.
    bridge->ingest(bridgeChunk(160, 3), 16000);
    time.runUntilIdle();
    bridge->ingest(bridgeChunk(160, 4), 16000); // the drain ended with the empty queue: a new one takes this
    time.runUntilIdle();
    EXPECT_EQ(session->appended(),
              (std::vector<std::string>{"append 1 x160", "append 2 x160", "append 3 x160", "append 4 x160"}));
    EXPECT_EQ(time.pendingCount(), 0u) << "no drain task is left waiting";
}

TEST_F(RealtimeVivoraCaptureBridgeTest, FinishWaitsForTheStartAndTheDrainThenAsksForTheTranscript) {
    // Done between 1,990 ms and 2,010 ms: the five 100 ms appends (500 ms in all) run while the 2
    // s start is still waiting, so the start alone sets the finish time.
    session->startDuration = 2s; // as while the session waits for its connection
    session->appendDuration = 100ms;
    install();
    for (int i = 1; i <= 5; ++i)
        bridge->ingest(bridgeChunk(1600, static_cast<float>(i)), 16000);
    auto finished = finish();
    time.runUntilIdle();
    bridge->ingest(bridgeChunk(1600, 9), 16000); // after the release nothing more is taken
    time.advance(1990ms);
    EXPECT_FALSE(finished.isDone());
    time.advance(20ms);
    ASSERT_TRUE(finished.isDone());
    EXPECT_EQ(finished.get(), (RealtimeVivoraResult{"готово", std::nullopt, false}));
    // The bridge passes this fixed 22 s timeout to the session's finish.
    EXPECT_EQ(session->finishTimeout, 22s);
    EXPECT_EQ(session->appended().size(), 5u);
    EXPECT_EQ(session->events.back(), "finish");
}

// Each append takes 1 s, so at 1,500 ms the drain is partway through the five chunks when cancel
// arrives.
TEST_F(RealtimeVivoraCaptureBridgeTest, CancelWhileFinishWaitsForTheDrainEndsInStartupBufferExceeded) {
    session->appendDuration = 1s;
    install();
    for (int i = 0; i < 5; ++i)
        bridge->ingest(bridgeChunk(1600), 16000);
    auto finished = finish();
    time.advance(1500ms);
    EXPECT_FALSE(finished.isDone());
    bridge->cancel();
    time.advance(1s);
    EXPECT_EQ(bridgeFailureOf(finished), RealtimeVivoraErrorCode::startupBufferExceeded);
    EXPECT_LT(session->appended().size(), 5u) << "the queue was dropped";
    EXPECT_NE(std::find(session->events.begin(), session->events.end(), "cancel"), session->events.end());
    // Cancel replaces the transcript request: finish fails and the session's finish is never
    // called.
    EXPECT_EQ(std::count(session->events.begin(), session->events.end(), "finish"), 0);
}

TEST_F(RealtimeVivoraCaptureBridgeTest, QueueOverflowFailsTheBridgeAndCancelsTheSession) {
    struct Case {
        const char* name;
        std::size_t chunks;
        std::size_t framesPerChunk;
        bool fails;
    };
    // The first chunk is taken by the drain at once and stays in hand (the session is slow); the rest wait.
    const Case cases[] = {
        {"480,000 frames in all", 10, 48'000, false},
        {"one frame more", 10, 48'001, true},
        {"2,048 waiting behind the taken one", 2'049, 1, false},
        {"2,049 waiting", 2'050, 1, true},
    };
    // Staged chunks wait behind the one in hand. The frame bound counts that chunk too (9 waiting
    // × 48,001 alone would stay under 480,000), while the chunk bound counts only the waiting
    // ones.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        concurrency::VirtualTime caseTime;
        auto caseTasks = caseTime.makeSerialQueue("realtime-bridge-case");
        auto caseSession = std::make_shared<RecordingRealtimeSession>();
        // An hour-long append keeps the first chunk in hand for the whole case.
        caseSession->appendDuration = 1h;
        auto caseBridge = RealtimeVivoraCaptureBridge::make(
            [&](std::string, std::string, platform::Uuid, TextProcessingMode, std::optional<std::string>) {
                return std::static_pointer_cast<RealtimeVivoraStreamingSession>(caseSession);
            },
            caseTime.scope(), *caseTasks);
        caseBridge->installSession("https://relay.test/r", "bearer", *platform::Uuid::parse(kBridgeRequestID),
                                   TextProcessingMode::minimal, std::nullopt);
        caseTime.runUntilIdle();
        for (std::size_t i = 0; i < c.chunks; ++i) {
            caseBridge->ingest(bridgeChunk(c.framesPerChunk), 48000);
            if (i == 0)
                caseTime.runUntilIdle(); // the drain takes the first chunk
        }
        caseTime.runUntilIdle();
        const bool cancelled =
            std::find(caseSession->events.begin(), caseSession->events.end(), "cancel") != caseSession->events.end();
        EXPECT_EQ(cancelled, c.fails);
        auto finished = concurrency::spawn(*caseTasks, caseBridge->finish());
        caseTime.runUntilIdle();
        if (c.fails) {
            EXPECT_EQ(bridgeFailureOf(finished), RealtimeVivoraErrorCode::relayUnavailable);
            // Only the chunk taken before the overflow reached the session.
            EXPECT_EQ(caseSession->appended().size(), 1u);
        }
        // Cancels every case's bridge before its virtual time goes out of scope.
        caseBridge->cancel();
        caseTime.runUntilIdle();
    }
}

TEST_F(RealtimeVivoraCaptureBridgeTest, WithoutASessionFinishReportsTheRelayUnavailable) {
    struct Case {
        const char* name;
        bool failBootstrap;
    };
    // Two ways to lack a session: finish before any installation, or fail before installation.
    // Both report relayUnavailable.
    for (const auto& c : {Case{"finish before the session", false}, Case{"bootstrap failed", true}}) {
        SCOPED_TRACE(c.name);
        auto caseBridge = RealtimeVivoraCaptureBridge::make(
            [](std::string, std::string, platform::Uuid, TextProcessingMode, std::optional<std::string>) {
                return std::shared_ptr<RealtimeVivoraStreamingSession>(std::make_shared<RecordingRealtimeSession>());
            },
            time.scope(), *tasks);
        // Audio staged without a session does not keep finish from failing.
        caseBridge->ingest(bridgeChunk(160), 16000);
        if (c.failBootstrap)
            caseBridge->fail();
        auto finished = concurrency::spawn(*tasks, caseBridge->finish());
        time.runUntilIdle();
        EXPECT_EQ(bridgeFailureOf(finished), RealtimeVivoraErrorCode::relayUnavailable);
    }
}

TEST_F(RealtimeVivoraCaptureBridgeTest, FailAfterInstallationCancelsTheSessionAndDropsLaterAudio) {
    session->appendDuration = 10ms;
    install();
    bridge->ingest(bridgeChunk(160, 1), 16000);
    time.runUntilIdle();
    // After fail, the session is cancelled, and later chunks, including an empty one, never reach
    // it.
    bridge->fail();
    bridge->ingest(bridgeChunk(160, 2), 16000);
    bridge->ingest(bridgeChunk(0), 16000);
    time.runUntilIdle();
    EXPECT_EQ(session->appended(), (std::vector<std::string>{"append 1 x160"}));
    EXPECT_EQ(session->events.back(), "cancel");
    auto finished = finish();
    time.runUntilIdle();
    EXPECT_EQ(bridgeFailureOf(finished), RealtimeVivoraErrorCode::relayUnavailable);
}

TEST_F(RealtimeVivoraCaptureBridgeTest, SessionErrorsPassThroughFinishUnchanged) {
    // The session's own error code comes out of finish as it is, not mapped to relayUnavailable.
    session->finishFailure = RealtimeVivoraErrorCode::providerRejected;
    install();
    bridge->ingest(bridgeChunk(160), 16000);
    auto finished = finish();
    time.runUntilIdle();
    EXPECT_EQ(bridgeFailureOf(finished), RealtimeVivoraErrorCode::providerRejected);
}

// The bridge with the real session its default factory makes, against the simulated relay.
TEST_F(RealtimeVivoraCaptureBridgeTest, DefaultSessionCarriesStagedAudioToTheRelayAndReturnsItsTranscript) {
    platform::sim::SimWebSocketNetwork network;
    platform::sim::SimWebSocketClient client{network};
    platform::sim::SimWebSocketEndpoint endpoint;
    // The relay connects after 300 ms and sends the committed transcript 200 ms after the commit
    // message, both within the 2 s advance below.
    endpoint.connectDelay = 300ms;
    endpoint.onMessage = [](platform::sim::SimWebSocketPeer& peer, const platform::WebSocketMessage& message) {
        if (nlohmann::json::parse(message.data).value("commit", false))
            peer.send(platform::WebSocketMessage::text(R"({"message_type": "committed_transcript", "text": "ок"})"),
                      200ms);
    };
    network.endpoint("/v1/vivora/realtime", endpoint);
    auto realBridge = RealtimeVivoraCaptureBridge::make(
        RealtimeVivoraCaptureBridge::defaultSessionFactory(client, time), time.scope(), *tasks);
    // Staged before installation, 500 ms ahead of it, so this chunk must reach the relay from
    // staging.
    realBridge->ingest(bridgeChunk(800, 0), 16000);
    time.advance(500ms); // the relay URL takes a while to resolve
    realBridge->installSession("https://relay.test/v1/vivora/realtime", "bearer-7",
                               *platform::Uuid::parse(kBridgeRequestID), TextProcessingMode::repairOnly,
                               "com.example.App");
    // Five 800-frame chunks at 16 kHz are 50 ms each, 250 ms in all, which reaches the relay as
    // three audio messages.
    for (int i = 0; i < 4; ++i)
        realBridge->ingest(bridgeChunk(800, 0), 16000);
    auto finished = concurrency::spawn(*tasks, realBridge->finish());
    time.advance(2s);
    ASSERT_TRUE(finished.isDone());
    EXPECT_EQ(finished.get().text, "ок");

    ASSERT_EQ(network.peers().size(), 1u);
    auto peer = network.peers().front();
    EXPECT_EQ(peer.request().headers.get("Authorization"), "Bearer bearer-7");
    // The connection request to the relay carries a 15 s timeout.
    EXPECT_EQ(peer.request().timeout, 15s);
    auto received = peer.received();
    ASSERT_EQ(received.size(), 4u) << "configuration, then 250 ms as 100 + 100 + 50";
    auto config = nlohmann::json::parse(received[0].data);
    EXPECT_EQ(config["language_code"], "ru");
    EXPECT_EQ(config["text_processing_mode"], "repair_only");
    EXPECT_EQ(config["client_app_bundle_id"], "com.example.App");
    // The commit flag is on the last audio message; no separate commit message is sent.
    EXPECT_TRUE(nlohmann::json::parse(received[3].data)["commit"].get<bool>());
    // The bridge closes the socket normally once it has the transcript.
    EXPECT_EQ(peer.clientCloseCode(), platform::WebSocketCloseCode::normalClosure);
}

// The capture thread ingests while the coordinator installs the session and the drain runs on the pool: every chunk
// still reaches the session once, in capture order.
TEST(RealtimeVivoraCaptureBridgeThreads, ChunksFromTheAudioThreadKeepTheirOrderAcrossInstallation) {
    concurrency::RealTimeRuntime runtime;
    auto tasks = runtime.makeSerialQueue("realtime-bridge-threads");
    auto session = std::make_shared<RecordingRealtimeSession>();
    auto bridge = RealtimeVivoraCaptureBridge::make(
        [&](std::string, std::string, platform::Uuid, TextProcessingMode, std::optional<std::string>) {
            return std::static_pointer_cast<RealtimeVivoraStreamingSession>(session);
        },
        runtime.scope(), *tasks);
    // 1,500 four-frame chunks make 6,000 frames, well inside the staging bounds, so only ordering
    // is under test.
    constexpr int kChunks = 1'500;
    std::atomic<int> ingested{0};
    std::thread audio([&] {
        for (int i = 0; i < kChunks; ++i) {
            bridge->ingest(bridgeChunk(4, static_cast<float>(i)), 16000);
            ingested.store(i + 1);
        }
    });
    // Installs once a third of the chunks are in, so some are staged and some arrive while
    // installation and draining run.
    while (ingested.load() < kChunks / 3)
        std::this_thread::yield();
    bridge->installSession("https://relay.test/r", "bearer", *platform::Uuid::parse(kBridgeRequestID),
                           TextProcessingMode::minimal, std::nullopt);
    audio.join();
    auto finished = testsupport::spawnObserved(*tasks, bridge->finish());
    auto outcome = finished.waitFor(30s);
    ASSERT_TRUE(outcome && *outcome);
    auto appended = session->appended();
    // The exact count and per-index labels show that no chunk was dropped, duplicated or reordered
    // across installation.
    ASSERT_EQ(appended.size(), static_cast<std::size_t>(kChunks));
    for (int i = 0; i < kChunks; ++i)
        ASSERT_EQ(appended[i], "append " + std::to_string(i) + " x4");
}
