/*
 * Checks that RealtimeCaptureSampleRoute hands each captured chunk to whichever bridge is attached
 * at the moment of the call. A fake streaming session records each append as a label string, and a
 * helper builds a bridge with that session already installed, all on virtual time, so nothing is
 * recorded until runUntilIdle. The tests cover order across sample rates, dropping chunks when no
 * bridge is attached or the chunk is empty, redirection on attach and detach, and the hook keeping
 * the route alive after its owner lets go.
 */
#include "orvane/session/components/RealtimeCaptureSampleRoute.h"

#include "concurrency/VirtualTime.h"
#include "orvane/providers/RealtimeVivoraCaptureBridge.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orvane {
namespace {

// A streaming session that notes the first sample and the size of every chunk it is handed.
class SampleRouteSession final : public RealtimeVivoraStreamingSession {
public:
    // Each entry reads "<first sample as int> x<count> @<rate as int>"; for example, a 160-frame
    // chunk of 1.0 at 16000 Hz gives "1 x160 @16000".
    std::vector<std::string> appended;

    concurrency::Task<void> start() override { co_return; }
    concurrency::Task<void> append(std::vector<float> samples, double sampleRate) override {
        // Reads front(), so this relies on the route never forwarding an empty chunk, which the
        // second test checks.
        appended.push_back(std::to_string(static_cast<int>(samples.front())) + " x" + std::to_string(samples.size()) +
                           " @" + std::to_string(static_cast<int>(sampleRate)));
        co_return;
    }
    concurrency::Task<RealtimeVivoraResult> finish(concurrency::Duration) override {
        co_return RealtimeVivoraResult{"text", std::nullopt, false};
    }
    concurrency::Task<void> cancel() override { co_return; }
};

class RealtimeCaptureSampleRouteTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    // Held through a shared_ptr because hook() takes the shared pointer; the last test resets this
    // member to show that the hook keeps its own reference.
    std::shared_ptr<RealtimeCaptureSampleRoute> route = std::make_shared<RealtimeCaptureSampleRoute>();

    // A bridge whose session is installed at once, so that what it is fed reaches `session` in order.
    std::shared_ptr<RealtimeVivoraCaptureBridge> makeStreamingBridge(std::shared_ptr<SampleRouteSession> session) {
        // The factory lambda ignores its arguments and returns the same fake session each time, so
        // the test can read what that session recorded.
        auto bridge = RealtimeVivoraCaptureBridge::make(
            [session](auto&&...) { return std::static_pointer_cast<RealtimeVivoraStreamingSession>(session); },
            time.scope(), time.main());
        // The session is installed at once so appended samples reach `session` without waiting;
        // the endpoint and token strings are only test values.
        bridge->installSession("wss://relay.test/v1/vivora/realtime", "bearer", platform::Uuid{},
                               TextProcessingMode::minimal, std::nullopt);
        return bridge;
    }

    static std::vector<float> sampleRouteChunk(std::size_t frames, float label) {
        // Every sample equals `label`, so the value read back through front() tells which chunk
        // arrived.
        return std::vector<float>(frames, label);
    }
};

TEST_F(RealtimeCaptureSampleRouteTest, TheHookFeedsTheAttachedBridgeInCaptureOrder) {
    auto session = std::make_shared<SampleRouteSession>();
    route->attach(makeStreamingBridge(session));
    auto hook = RealtimeCaptureSampleRoute::hook(route);

    // The two chunks differ in size and rate, so the recorded list shows that each chunk keeps its
    // own rate and that call order is kept.
    hook(sampleRouteChunk(160, 1), 16000);
    hook(sampleRouteChunk(320, 2), 48000);
    // Bridge appends are scheduled on virtual time, and nothing reaches the session until the loop
    // runs.
    time.runUntilIdle();

    EXPECT_EQ(session->appended, (std::vector<std::string>{"1 x160 @16000", "2 x320 @48000"}));
}

TEST_F(RealtimeCaptureSampleRouteTest, WithoutABridgeSamplesGoNowhereAndAnEmptyChunkIsNeverForwarded) {
    auto hook = RealtimeCaptureSampleRoute::hook(route);
    hook(sampleRouteChunk(160, 1), 16000); // nothing attached: dropped, not kept for a later bridge

    auto session = std::make_shared<SampleRouteSession>();
    route->attach(makeStreamingBridge(session));
    // An empty chunk is dropped even while a bridge is attached.
    hook({}, 16000);
    hook(sampleRouteChunk(80, 3), 16000);
    time.runUntilIdle();

    EXPECT_EQ(session->appended, (std::vector<std::string>{"3 x80 @16000"}));
}

TEST_F(RealtimeCaptureSampleRouteTest, DetachingOrReplacingTheBridgeRedirectsTheVeryNextChunk) {
    auto first = std::make_shared<SampleRouteSession>();
    auto second = std::make_shared<SampleRouteSession>();
    auto hook = RealtimeCaptureSampleRoute::hook(route);

    // The coordinator keeps its bridge; the route only points at it.
    auto firstBridge = makeStreamingBridge(first);
    auto secondBridge = makeStreamingBridge(second);

    route->attach(firstBridge);
    // Each hook call goes to the bridge attached at that instant, although no work runs until
    // runUntilIdle: chunk 1 reaches `first`, chunk 2 reaches `second` and chunk 3 reaches nothing.
    hook(sampleRouteChunk(10, 1), 16000);
    route->attach(secondBridge);
    hook(sampleRouteChunk(10, 2), 16000);
    route->detach();
    hook(sampleRouteChunk(10, 3), 16000);
    time.runUntilIdle();

    EXPECT_EQ(first->appended, (std::vector<std::string>{"1 x10 @16000"}));
    EXPECT_EQ(second->appended, (std::vector<std::string>{"2 x10 @16000"}));
    EXPECT_EQ(route->attachedBridge(), nullptr);
}

TEST_F(RealtimeCaptureSampleRouteTest, TheHookKeepsTheRouteAliveAfterItsOwnerLetsGo) {
    auto session = std::make_shared<SampleRouteSession>();
    route->attach(makeStreamingBridge(session));
    auto hook = RealtimeCaptureSampleRoute::hook(route);
    std::weak_ptr<RealtimeCaptureSampleRoute> weakRoute = route;

    // Drops the fixture's only other owner; the weak pointer then shows whether the hook's own
    // reference keeps the route alive.
    route.reset();
    hook(sampleRouteChunk(10, 4), 16000);
    time.runUntilIdle();

    EXPECT_FALSE(weakRoute.expired());
    EXPECT_EQ(session->appended, (std::vector<std::string>{"4 x10 @16000"}));
}

} // namespace
} // namespace orvane
