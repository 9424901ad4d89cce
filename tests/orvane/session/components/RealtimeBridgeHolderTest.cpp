/*
 * Tests the realtime bridge holder alone on the session fixture's transcription manager, with a
 * fake streaming session that counts starts, cancels and the size of each appended chunk. prepare
 * makes one bridge per streaming session plus a bootstrap that starts the stream. The sample hook
 * passes captured audio to the current bridge. Preparing another model, or tearing down that
 * session, cancels the stream and clears the bridge. The holder builds no bridge without a session
 * factory and starts no stream without a transcription manager.
 */
#include "orvane/session/components/RealtimeBridgeHolder.h"

#include "orvane/providers/RealtimeVivoraStreamingSession.h"
#include "tests/orvane/session/support/SessionCoordinatorFixture.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Each call completes at once; finish answers with the fixed text "text".
class HolderTestStreamingSession final : public RealtimeVivoraStreamingSession {
public:
    concurrency::Task<void> start() override {
        ++starts;
        co_return;
    }
    concurrency::Task<void> append(std::vector<float> samples, double) override {
        appendedFrames.push_back(samples.size());
        co_return;
    }
    concurrency::Task<RealtimeVivoraResult> finish(concurrency::Duration) override {
        co_return RealtimeVivoraResult{"text", std::nullopt, false};
    }
    concurrency::Task<void> cancel() override {
        ++cancels;
        co_return;
    }

    std::vector<std::size_t> appendedFrames;
    int starts = 0;
    int cancels = 0;
};

// The holder on the session fixture's transcription manager (its relay on the simulated network), without the
// coordinator; its trace is a list of event names.
class RealtimeBridgeHolderTest : public testsupport::SessionCoordinatorFixture {
protected:
    // Either dependency can be left out as an empty factory or a null manager; the factory hands
    // back the fixture's one fake stream whatever its arguments, so the test can inspect it
    // afterwards.
    void makeHolder(bool withFactory = true, bool withManager = true) {
        buildWorld();
        RealtimeVivoraCaptureBridge::SessionFactory factory;
        if (withFactory) {
            factory = [this](auto&&...) { return std::static_pointer_cast<RealtimeVivoraStreamingSession>(stream); };
        }
        holder = RealtimeBridgeHolder::make(RealtimeBridgeHolder::Dependencies{
            .runtime = time,
            .sessionFactory = std::move(factory),
            .transcriptionManager = withManager ? sharedTranscriptionManager() : nullptr,
            .trace = [this](std::string_view event, const platform::Uuid&, std::string_view,
                            std::optional<HotkeyDiagnosticDetail>) { events.emplace_back(event); },
        });
    }
    // A pending start with a fresh random session ID, pressed now, for the given model.
    PendingSessionStart pendingOf(TranscriptionModel model) {
        PendingSessionStart pending;
        pending.sessionID = desktop.crypto().randomUuid();
        pending.hotkeyPressDate = time.wallNow();
        pending.transcriptionModel = model;
        return pending;
    }
    void feed(std::size_t frames) {
        // Passes the given number of samples, each 0.2, at 48 kHz through the holder's hook, then
        // runs the clock so the bridge's tasks finish.
        holder->sampleHook()(std::vector<float>(frames, 0.2f), 48'000);
        time.runUntilIdle();
    }

    std::shared_ptr<HolderTestStreamingSession> stream = std::make_shared<HolderTestStreamingSession>();
    std::shared_ptr<RealtimeBridgeHolder> holder;
    std::vector<std::string> events;
};

TEST_F(RealtimeBridgeHolderTest, AStreamingDictationGetsOneBridgeThatReceivesTheCapturedAudio) {
    makeHolder();
    const auto pending = pendingOf(TranscriptionModel::vivoraV2Realtime);
    holder->prepare(pending);
    const auto bridge = holder->bridge();
    ASSERT_NE(bridge, nullptr);
    holder->prepare(pending); // the begin's call after the microphone check
    EXPECT_EQ(holder->bridge(), bridge) << "one bridge per session";
    EXPECT_EQ(holder->bridgeOf(pending.sessionID), bridge);
    EXPECT_EQ(holder->bridgeOf(desktop.crypto().randomUuid()), nullptr);
    time.runUntilIdle();
    // Running the bootstrap traces the ready event once, and it is the only event.
    EXPECT_EQ(events, std::vector<std::string>{"realtime_vivora_ready"});

    feed(1024);
    EXPECT_EQ(stream->starts, 1);
    // The first audio starts the stream once and appends one chunk of 1024 samples.
    EXPECT_EQ(stream->appendedFrames, (std::vector<std::size_t>{1024}));
}

TEST_F(RealtimeBridgeHolderTest, AnotherModelOrATeardownOfItsSessionEndsTheBridgeAndTheAudioGoesNowhere) {
    makeHolder();
    const auto streaming = pendingOf(TranscriptionModel::vivoraV2Realtime);
    holder->prepare(streaming);
    time.runUntilIdle();
    // A random ID never matches the prepared session, so this teardown is ignored.
    holder->tearDown(desktop.crypto().randomUuid());
    EXPECT_NE(holder->bridge(), nullptr) << "another session's teardown leaves it";

    holder->prepare(pendingOf(TranscriptionModel::tavrin));
    time.runUntilIdle();
    EXPECT_EQ(holder->bridge(), nullptr);
    EXPECT_FALSE(holder->sessionID());
    EXPECT_FALSE(holder->bootstrapTask());
    // Preparing a non-streaming model cancels the old stream once and clears the bridge, its
    // session ID and its bootstrap task; later audio reaches no stream.
    EXPECT_EQ(stream->cancels, 1);
    feed(512);
    EXPECT_TRUE(stream->appendedFrames.empty());

    const auto again = pendingOf(TranscriptionModel::vivoraV2Realtime);
    holder->prepare(again);
    time.runUntilIdle();
    // Tearing down the session that owns the bridge clears it as well.
    holder->tearDown(again.sessionID);
    EXPECT_EQ(holder->bridge(), nullptr);
}

TEST_F(RealtimeBridgeHolderTest, WithoutAWayToStreamNoBridgeIsMade) {
    makeHolder(/*withFactory=*/false);
    holder->prepare(pendingOf(TranscriptionModel::vivoraV2Realtime));
    EXPECT_EQ(holder->bridge(), nullptr);
    EXPECT_FALSE(holder->bootstrapTask());
}

TEST_F(RealtimeBridgeHolderTest, WithoutATranscriptionManagerTheBootstrapCancelsTheBridge) {
    makeHolder(/*withFactory=*/true, /*withManager=*/false);
    holder->prepare(pendingOf(TranscriptionModel::vivoraV2Realtime));
    time.runUntilIdle();
    // With no manager given, the bootstrap never starts the stream and traces no ready event.
    EXPECT_EQ(stream->starts, 0);
    EXPECT_TRUE(events.empty());
}

} // namespace
} // namespace orvane
