/*
 * Tests how the capture service reacts to engine configuration changes, pinned-device unplugs, the
 * Bluetooth route-release grace and warm-up requests. It drives the simulated hardware, engines
 * and clock from the shared fixture. Each test builds a service with makeService, starts a capture
 * and posts changes through engines. Simulated time moves only when the test calls runUntilIdle or
 * advance, so delays such as the 180 ms settle land exactly. Outcomes are read from log line
 * counts, from the changes vector reported to the owner, and from which engine id is current.
 */
#include "tests/orvane/capture/AudioCaptureServiceFixture.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace Transport = platform::AudioTransportType;
using platform::sim::SimTapBufferSpec;
using Change = AudioCaptureConfigurationChange;

// Adds a mono Bluetooth headset to the shared fixture; tests use it only after making it a default
// route.
class AudioCaptureServiceRouteTest : public testsupport::AudioCaptureServiceFixture {
protected:
    // A member initializer, so the headset is plugged in before any test body calls makeService.
    platform::AudioObjectId headset = hardware.plugIn({.uid = "headset",
                                                       .name = "Headset",
                                                       .transportType = Transport::bluetooth,
                                                       .sampleRate = 48000,
                                                       .channelCount = 1});

    // Posts a change naming the current engine and drains the queue. Work the service schedules at
    // once has run on return, but delayed timers such as the settle still need time.advance.
    void postChange() {
        engines.postConfigurationChange(service->currentEngine());
        time.runUntilIdle();
    }
};

// The change is posted before the queued start has run, so both run in the same drain while the
// service is still configuring the engine itself. It is logged as ignored, never reaches changes,
// and does not arm the before-first-buffer restart.
TEST_F(AudioCaptureServiceRouteTest, AChangeWhileTheServiceReconfiguresTheEngineIsItsOwnAndIgnored) {
    makeService();
    service->startCapture({});
    engines.postConfigurationChange(service->currentEngine());
    time.runUntilIdle();

    EXPECT_EQ(logCount("Ignored controlled audio engine configuration change"), 1u);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(logCount("Config-change before first buffer → settle+rebuild-restart-once"), 0u);
}

// With the scoped lifecycle off there is no settle or route-lost handling. The change goes to the
// owner as engineConfigurationChanged both before and after the first buffer.
TEST_F(AudioCaptureServiceRouteTest, WithTheScopedLifecycleOffEveryChangeGoesToTheOwnerOnTheMainThread) {
    setDefault(CaptureSettingsKeys::micScopedLifecycleEnabled, false);
    makeService();
    ASSERT_TRUE(start().has_value());

    postChange();
    deliver(SimTapBufferSpec::constant(0.1f, 480));
    postChange();

    EXPECT_EQ(changes, (std::vector<Change>{Change::engineConfigurationChanged, Change::engineConfigurationChanged}));
}

// The restart waits out a 180 ms settle. At 179 ms the original engine is still current, and at
// 180 ms a fresh one is current and running. The owner is not told.
TEST_F(AudioCaptureServiceRouteTest, AChangeBeforeTheFirstBufferRestartsTheCaptureOnceOnAFreshEngine) {
    makeService();
    ASSERT_TRUE(start().has_value());
    const auto engine = service->currentEngine();

    postChange();
    EXPECT_EQ(logCount("Config-change before first buffer → settle+rebuild-restart-once"), 1u);
    time.advance(179ms);
    EXPECT_EQ(service->currentEngine(), engine);
    time.advance(1ms);

    EXPECT_NE(service->currentEngine(), engine);
    EXPECT_TRUE(engines.isRunning(service->currentEngine()));
    EXPECT_EQ(logCount("A3c rebuild-restart succeeded on fresh engine"), 1u);
    EXPECT_TRUE(changes.empty());
    deliver(SimTapBufferSpec::constant(0.1f, 480));
    // Only the 480 frames delivered to the fresh engine are counted; nothing arrived before the
    // restart.
    EXPECT_EQ(service->deadlineStatistics().framesWritten, 480);

    // The one restart is used: the next change reports the route as lost.
    postChange();
    EXPECT_EQ(changes, (std::vector<Change>{Change::capturedRouteLost}));
    // The route loss does not discard audio: the stop still returns the 480 samples captured after
    // the restart.
    const auto result = stop();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->samples.size(), 480u);
}

// A buffer at 50 ms into the settle cancels the restart. At 250 ms the original engine is still
// current and nothing was reported.
TEST_F(AudioCaptureServiceRouteTest, AudioArrivingDuringTheSettleKeepsTheLiveCapture) {
    makeService();
    ASSERT_TRUE(start().has_value());
    const auto engine = service->currentEngine();

    postChange();
    time.advance(50ms);
    deliver(SimTapBufferSpec::constant(0.1f, 480));
    time.advance(200ms);

    EXPECT_EQ(service->currentEngine(), engine);
    EXPECT_EQ(logCount("A3c: audio flowing after config-change (first buffer during settle) → continue live capture"),
              1u);
    EXPECT_TRUE(changes.empty());
}

// Once a buffer has arrived there is no settle or restart; the change goes straight to the owner
// as capturedRouteLost.
TEST_F(AudioCaptureServiceRouteTest, AChangeAfterTheFirstBufferReportsTheRouteLost) {
    makeService();
    ASSERT_TRUE(start().has_value());
    deliver(SimTapBufferSpec::constant(0.1f, 480));

    postChange();

    EXPECT_EQ(changes, (std::vector<Change>{Change::capturedRouteLost}));
}

// A change for an older engine id and one with no id are both dropped. The extra second of time
// shows that neither arms a delayed restart.
TEST_F(AudioCaptureServiceRouteTest, AChangeNamingAnEarlierEngineIsDropped) {
    makeService();
    ASSERT_TRUE(start().has_value());
    const auto current = service->currentEngine();

    engines.postConfigurationChange(current, current - 1);
    engines.postConfigurationChange(current, std::nullopt);
    time.runUntilIdle();
    time.advance(1s);

    EXPECT_EQ(logCount("Config-change dropped (stale or not the current capture)"), 2u);
    EXPECT_EQ(service->currentEngine(), current);
    EXPECT_TRUE(changes.empty());
}

// The stop lands inside the settle. When the 180 ms elapses, the restart sees the capture is no
// longer current and skips itself. The stop completes successfully and the current engine is left
// stopped.
TEST_F(AudioCaptureServiceRouteTest, AStopDuringTheSettleLeavesTheRestartUndone) {
    makeService();
    ASSERT_TRUE(start().has_value());
    postChange();

    auto stopped = requestStop();
    time.advance(1s);

    ASSERT_TRUE(stopped->completion && stopped->completion->has_value());
    EXPECT_EQ(logCount("A3c settle elapsed but capture no longer current → skip rebuild-restart"), 1u);
    EXPECT_EQ(logCount("A3c rebuild-restart succeeded on fresh engine"), 0u);
    EXPECT_FALSE(engines.isRunning(service->currentEngine()));
}

// failNextStarts makes the fresh engine's start fail with "gone". The service keeps the buffered
// capture, reports capturedRouteLost, and a later stop still succeeds.
TEST_F(AudioCaptureServiceRouteTest, AFailedRestartKeepsTheCaptureAndReportsTheRouteLost) {
    makeService();
    ASSERT_TRUE(start().has_value());
    engines.failNextStarts({"gone"});

    postChange();
    time.advance(180ms);

    EXPECT_EQ(logCount("A3c rebuild-restart failed → preserve buffered audio"), 1u);
    EXPECT_EQ(changes, (std::vector<Change>{Change::capturedRouteLost}));
    EXPECT_TRUE(stop().has_value());
}

// Pinning the USB device by its uid sends this capture down the raw pinned path. The unplug is
// reported once as capturedRouteLost. The later engine change is ignored because the engine is
// idle. No deliver call is made, so the samples returned come from the pinned capture while
// simulated time advances.
TEST_F(AudioCaptureServiceRouteTest, APinnedMicrophonePulledOutMidCaptureIsReportedOnceAndItsAudioKept) {
    const auto usb =
        hardware.plugIn({.uid = "usb", .name = "USB", .transportType = Transport::usb, .sampleRate = 48000});
    setDefault(MicInputSelectionStore::kSelectedDeviceUIDKey, "usb");
    makeService();
    ASSERT_TRUE(start().has_value());
    time.advance(100ms);

    hardware.unplug(usb);
    time.runUntilIdle();
    postChange(); // the engine is idle during a pinned capture
    time.advance(100ms);

    EXPECT_EQ(logCount("Pinned microphone disconnected during capture — preserving buffered audio"), 1u);
    EXPECT_EQ(changes, (std::vector<Change>{Change::capturedRouteLost}));
    EXPECT_EQ(logCount("Config-change ignored: raw pinned-mic capture active, engine idle"), 1u);
    const auto result = stop();
    ASSERT_TRUE(result.has_value());
    EXPECT_GT(result->samples.size(), 0u);
}

// The first change after a buffer is reported once. The second identical change comes after
// requestStop, and it is not reported.
TEST_F(AudioCaptureServiceRouteTest, ARouteLostAfterANewRequestIsNotReported) {
    makeService();
    ASSERT_TRUE(start().has_value());
    deliver(SimTapBufferSpec::constant(0.1f, 480));

    engines.postConfigurationChange(service->currentEngine());
    time.runUntilIdle();
    EXPECT_EQ(changes.size(), 1u);

    // The same loss, decided just before a stop request raised the generation.
    changes.clear();
    auto stopped = requestStop();
    engines.postConfigurationChange(service->currentEngine());
    time.runUntilIdle();
    EXPECT_TRUE(changes.empty());
}

// With the headset as default input and a 2000 ms grace, a start 1 s after a stop reuses the held
// engine. That held engine stays through 5 s of capture, so the grace timer does not fire
// mid-capture. Only 2 s after the second stop is the engine replaced.
TEST_F(AudioCaptureServiceRouteTest, ANewCaptureDuringTheGraceReusesTheHeldBluetoothRoute) {
    hardware.setDefaultInput(headset);
    setDefault(CaptureSettingsKeys::routeReleaseGraceMs, std::int64_t{2000});
    makeService();
    ASSERT_TRUE(start().has_value());
    ASSERT_TRUE(stop().has_value());
    const auto engine = service->currentEngine();

    time.advance(1s);
    ASSERT_TRUE(start().has_value());

    EXPECT_EQ(logCount("Reusing the route held by the release grace — skipping the cold Bluetooth switch"), 1u);
    EXPECT_EQ(service->currentEngine(), engine);
    time.advance(5s);
    EXPECT_EQ(service->currentEngine(), engine);
    ASSERT_TRUE(stop().has_value());
    time.advance(2s);
    EXPECT_NE(service->currentEngine(), engine);
}

// Each pass first clears the selection and runs an unpinned start and stop to enter the grace. It
// then pins a device and starts again. The "headset" pin exists, so the graced route is released
// at start and the engine changes at once. The "unplugged" pin matches no device: the start first
// reuses the graced route, still ends on the pinned path, and releases the route only at stop.
TEST_F(AudioCaptureServiceRouteTest, APinnedCaptureDuringTheGraceReleasesTheHeldRouteAtItsStartOrItsStop) {
    hardware.setDefaultInput(headset);
    setDefault(CaptureSettingsKeys::routeReleaseGraceMs, std::int64_t{2000});
    makeService();
    struct GraceCase {
        const char* selection;
        const char* atStart;
        const char* atStop;
    };
    // A pinned microphone is known at the start; a missing pin replaced by a live one only once the policy ran.
    const GraceCase cases[] = {
        {"headset", "Releasing the graced route — this capture runs on the raw pinned AUHAL", nullptr},
        {"unplugged", "Reusing the route held by the release grace — skipping the cold Bluetooth switch",
         "Releasing a graced route stranded by a raw pinned capture"},
    };
    for (const auto& graceCase : cases) {
        SCOPED_TRACE(graceCase.selection);
        ASSERT_TRUE(defaults.remove(MicInputSelectionStore::kSelectedDeviceUIDKey));
        ASSERT_TRUE(start().has_value());
        ASSERT_TRUE(stop().has_value());
        const auto engine = service->currentEngine();
        // Clears the log so logCount sees only this pass's pinned start and stop.
        desktop.log().clear();

        setDefault(MicInputSelectionStore::kSelectedDeviceUIDKey, graceCase.selection);
        ASSERT_TRUE(start().has_value());
        EXPECT_EQ(logCount(graceCase.atStart), 1u);
        EXPECT_EQ(startups.back().stages.capturePath, AudioCaptureStartupPath::pinnedAUHAL);
        // The engine changes at start exactly when no stop-time release line is expected.
        EXPECT_EQ(service->currentEngine() != engine, graceCase.atStop == nullptr);
        ASSERT_TRUE(stop().has_value());
        if (graceCase.atStop) {
            EXPECT_EQ(logCount(graceCase.atStop), 1u);
        }
        EXPECT_NE(service->currentEngine(), engine);
        // Runs past the 2000 ms grace so the next pass starts with no route held.
        time.advance(3s);
    }
}

// Moving the default input to the built-in device during a 4000 ms grace releases the route
// immediately. The rebuilt engine then survives 5 s, and the deferred release never fires.
TEST_F(AudioCaptureServiceRouteTest, ChangingTheDefaultInputDuringTheGraceReleasesTheRouteAtOnce) {
    hardware.setDefaultInput(headset);
    setDefault(CaptureSettingsKeys::routeReleaseGraceMs, std::int64_t{4000});
    makeService();
    ASSERT_TRUE(start().has_value());
    ASSERT_TRUE(stop().has_value());
    const auto engine = service->currentEngine();

    hardware.setDefaultInput(builtIn);
    time.runUntilIdle();

    EXPECT_EQ(logCount("Default input changed during the release grace — releasing the route now"), 1u);
    EXPECT_NE(service->currentEngine(), engine);
    const auto rebuilt = service->currentEngine();
    time.advance(5s);
    EXPECT_EQ(service->currentEngine(), rebuilt);
    EXPECT_EQ(logCount("Deferred route release firing — returning the headset to A2DP"), 0u);
}

// Each pass resets to a baseline and applies one condition: both settings keys removed, built-in
// default input, no default output. It then builds a fresh service and schedules a warm-up. The
// matching skip line must be logged once and the engine must not start. The empty arrangement gets
// the general retired reason.
TEST_F(AudioCaptureServiceRouteTest, TheRetiredWarmUpSaysWhyItLeftTheEngineIdle) {
    struct WarmUpCase {
        std::function<void()> arrange;
        const char* line;
    };
    // Plugged in once outside the loop; the default input is reset each pass, so only the second
    // case selects it.
    const auto aggregate =
        hardware.plugIn({.uid = "aggregate", .name = "Aggregate", .transportType = Transport::aggregate});
    const WarmUpCase cases[] = {
        {[&] { setDefault(CaptureSettingsKeys::micScopedLifecycleEnabled, true); },
         "Audio warm-up skipped: scoped lifecycle forced on — input route left idle"},
        {[&] { hardware.setDefaultInput(aggregate); }, "Audio warm-up skipped: unsafe System Default input"},
        {[&] { setDefault(CaptureSettingsKeys::automaticRouteUsesRawCapture, true); },
         "Audio warm-up skipped: capture will use the raw pinned AUHAL — engine left idle"},
        {[&] { hardware.setDefaultInput(headset); },
         "Audio warm-up skipped: Bluetooth System Default — leaving the headset in A2DP"},
        {[&] { hardware.setDefaultOutput(headset); },
         "Audio warm-up skipped: Bluetooth output route — a warm engine binds to the headset"},
        {[] {}, "Audio warm-up skipped: warm-up retired — a headset can connect at any time"},
    };
    for (const auto& warmUpCase : cases) {
        SCOPED_TRACE(warmUpCase.line);
        ASSERT_TRUE(defaults.remove(CaptureSettingsKeys::micScopedLifecycleEnabled));
        ASSERT_TRUE(defaults.remove(CaptureSettingsKeys::automaticRouteUsesRawCapture));
        hardware.setDefaultInput(builtIn);
        hardware.setDefaultOutput(platform::kAudioObjectUnknown);
        warmUpCase.arrange();
        makeService();
        const auto engine = service->currentEngine();

        service->scheduleWarmUp();
        time.runUntilIdle();

        EXPECT_EQ(logCount(warmUpCase.line), 1u);
        EXPECT_FALSE(engines.isRunning(engine));
        // Clears the log so the next pass counts only its own skip line.
        desktop.log().clear();
    }
}

} // namespace
} // namespace orvane
