/*
 * Shared gtest fixture. Its members build the simulated desktop and plug in the built-in
 * microphone, which the constructor then makes the default. makeService builds a service over
 * those ports and installs callbacks that append to events and side vectors while checking which
 * queue each runs on. start, stop and deliver run virtual time until idle, so each returns with
 * its queued work done. requestStop leaves running time to the caller. Tests change preferences or
 * hardware before calling makeService, and no helper that uses service works before that.
 */
#pragma once

// A capture service on the simulated desktop: a built-in 48 kHz mono microphone as the system default input, the
// engine's automatic input off (buffers come only when a test delivers them), and recorders for every callback.

#include "concurrency/VirtualTime.h"
#include "orvane/capture/AudioCaptureService.h"
#include "orvane/capture/CaptureSettings.h"
#include "orvane/capture/MicInputSelectionStore.h"
#include "platform/sim/SimDesktop.h"

#include <gtest/gtest.h>

#include <expected>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace orvane::testsupport {

class AudioCaptureServiceFixture : public ::testing::Test {
protected:
    using StartResult = std::expected<void, AudioCaptureError>;
    using StopResult = std::expected<AudioCaptureSessionResult, AudioCaptureError>;

    // Members initialise in declaration order: the desktop needs time, the device references need
    // the desktop, and builtIn needs hardware.
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    // The preferences suite is kept outside the desktop, so tests that build their own desktop can
    // still share it.
    platform::sim::SimPreferencesSuite defaults{"com.varnel.dictation.v2.prod.defaults"};
    platform::sim::SimAudioHardware& hardware = desktop.audioHardware();
    platform::sim::SimAudioEngineFactory& engines = desktop.audioEngines();
    platform::sim::SimAudioInputUnitFactory& units = desktop.audioInputUnits();
    platform::AudioObjectId builtIn = hardware.plugIn({.uid = "built-in",
                                                       .name = "MacBook Microphone",
                                                       .transportType = platform::AudioTransportType::builtIn,
                                                       .sampleRate = 48000,
                                                       .channelCount = 1});
    // Null until makeService; a test may reset it from within a callback.
    std::shared_ptr<AudioCaptureService> service;

    // What the callbacks heard, in order, as "name" or "name value".
    std::vector<std::string> events;
    // Route, startup and configuration diagnostics, and the sample vectors handed to
    // onAudioSamples, kept in arrival order.
    std::vector<AudioCaptureRouteDiagnostics> routes;
    std::vector<AudioCaptureStartupDiagnostics> startups;
    std::vector<std::vector<float>> sampleArrays;
    std::vector<AudioCaptureConfigurationChange> changes;

    AudioCaptureServiceFixture() {
        hardware.setDefaultInput(builtIn);
        engines.setAutomaticInput(false);
    }

    // An empty configuration is the default when a test passes none.
    void makeService(AudioCaptureConfiguration configuration = {}) {
        service = AudioCaptureService::make(
            AudioCaptureServiceDependencies{.runtime = time,
                                            .hardware = hardware,
                                            .inputUnits = units,
                                            .engines = engines,
                                            .defaults = defaults,
                                            .process = desktop.process(),
                                            .notifications = desktop.notificationCenter(),
                                            .systemState = desktop.systemState(),
                                            .logger = platform::Logger(desktop.log(), "com.varnel.dictation", "audio")},
            configuration);
        AudioCaptureCallbacks callbacks;
        // Configuration changes are expected on the main queue.
        callbacks.onConfigurationChange = [this](AudioCaptureConfigurationChange change) {
            EXPECT_TRUE(time.main().isCurrent());
            changes.push_back(change);
        };
        callbacks.onFirstBuffer = [this] {
            expectAudioThread();
            events.push_back("firstBuffer");
        };
        callbacks.onFirstNonSilentFrame = [this](float rms) {
            expectAudioThread();
            events.push_back("firstNonSilent " + text(rms));
        };
        callbacks.onMaxRecordingDurationReached = [this](double max) {
            expectAudioThread();
            events.push_back("maxDuration " + text(max));
        };
        callbacks.onAudioLevel = [this](float rms) {
            expectAudioThread();
            events.push_back("level " + text(rms));
        };
        callbacks.onAudioSamples = [this](std::vector<float> samples, double rate) {
            expectAudioThread();
            events.push_back("samples " + std::to_string(samples.size()) + " " + text(rate));
            sampleArrays.push_back(std::move(samples));
        };
        // Dispatch, engine and route callbacks must run on neither the main queue nor the engine's
        // I/O queue.
        callbacks.onDispatchStarted = [this](auto, auto) {
            expectCaptureQueue();
            events.push_back("dispatchStarted");
        };
        callbacks.onEngineStarted = [this](auto, auto, const AudioCaptureStartupDiagnostics& diagnostics) {
            expectCaptureQueue();
            events.push_back("engineStarted");
            startups.push_back(diagnostics);
        };
        callbacks.onRouteResolved = [this](const AudioCaptureRouteDiagnostics& route) {
            expectCaptureQueue();
            events.push_back("routeResolved");
            routes.push_back(route);
        };
        service->setCallbacks(std::move(callbacks));
    }

    // The engine's and the pinned unit's I/O queues stand for the audio thread.
    void expectAudioThread() { EXPECT_TRUE(engines.ioQueue()->isCurrent() || units.ioQueue()->isCurrent()); }
    void expectCaptureQueue() {
        EXPECT_FALSE(time.main().isCurrent());
        EXPECT_FALSE(engines.ioQueue()->isCurrent());
    }

    // Uses default stream formatting, so 1.0 prints as "1", 0.5 as "0.5" and 48000 as "48000",
    // matching the event strings the tests compare.
    static std::string text(double value) {
        std::ostringstream out;
        out << value;
        return out.str();
    }

    // Starts and runs the queued work; the completion's answer.
    StartResult start() {
        // A completion that is called twice or never fails the test. When it never arrives, a
        // notRecording error is returned so callers get a value rather than an exception from
        // value().
        std::optional<StartResult> answer;
        service->startCapture([&](StartResult result) {
            EXPECT_FALSE(answer.has_value()) << "completion called twice";
            answer = std::move(result);
        });
        time.runUntilIdle();
        EXPECT_TRUE(answer.has_value()) << "start did not complete";
        return answer.value_or(std::unexpected(AudioCaptureError::notRecording()));
    }

    // Collects the stall, ready and completion callbacks of one stop. The completion count shows
    // whether completion fired once.
    struct StopOutcome {
        std::optional<StopResult> completion;
        std::vector<AudioCaptureSessionResult> ready;
        std::vector<AudioCaptureStopStallEvidence> stalls;
        int completions = 0;
    };

    // Asks for a stop; the caller runs the time.
    std::shared_ptr<StopOutcome> requestStop() {
        // Each callback holds the shared outcome, so it stays valid whenever the service calls
        // back.
        auto outcome = std::make_shared<StopOutcome>();
        service->stopCapture(
            [outcome](const AudioCaptureStopStallEvidence& stall) { outcome->stalls.push_back(stall); },
            [outcome](const AudioCaptureSessionResult& result) { outcome->ready.push_back(result); },
            [outcome](StopResult result) {
                ++outcome->completions;
                outcome->completion = std::move(result);
            });
        return outcome;
    }

    StopResult stop() {
        auto outcome = requestStop();
        time.runUntilIdle();
        // Exactly one completion is expected. With none, the notRecording error stands in as the
        // result.
        EXPECT_EQ(outcome->completions, 1);
        return outcome->completion.value_or(std::unexpected(AudioCaptureError::notRecording()));
    }

    // Hands a buffer to the current engine's tap and lets the I/O queue run it.
    void deliver(platform::sim::SimTapBufferSpec buffer) {
        // Targets whichever engine the service holds at the moment of the call.
        engines.deliver(service->currentEngine(), std::move(buffer));
        time.runUntilIdle();
    }

    std::vector<std::string> engineCalls() {
        std::vector<std::string> calls;
        for (const auto& call : desktop.callLog().calls())
            if (call.operation.starts_with("audio.engine."))
                calls.push_back(call.operation.substr(13) + " " + call.detail);
        return calls;
    }

    std::size_t logCount(std::string_view message) { return desktop.log().count(message); }

    void setDefault(const char* key, platform::PropertyValue value) {
        // As a gtest fatal assertion inside a void helper, a failure ends only this helper, not
        // the calling test.
        ASSERT_TRUE(defaults.set(key, std::move(value)));
    }
};

} // namespace orvane::testsupport
