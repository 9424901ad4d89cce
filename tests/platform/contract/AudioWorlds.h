/*
 * Each world exposes the platform's device list, input-unit factory and engine factory, the
 * executor their reports arrive on, and three waits: runUntil for an awaited event, runQueued for
 * what is already due, and settle for a pause with nothing awaited. Tests change devices mid-run
 * through plugIn, unplug and makeDefaultInput, which the simulated world applies to its desktop
 * and the Linux world sends to the daemon with pactl. The Linux world leaves its factories empty
 * when the daemon fails to start, and unavailable() then says why.
 */
#pragma once

// The two sound systems the audio contracts run on: the simulated desktop's devices on virtual time, and a private
// PulseAudio daemon that the test starts for itself. Both hold the same three devices: a microphone (USB, 16 kHz mono,
// a 440 Hz sine), a line input (44.1 kHz stereo, silence) and a speaker that only plays; the microphone is the
// default input and the speaker the default output.

#include "concurrency/VirtualTime.h"
#include "platform/linux/media/PulseAudioEngine.h"
#include "platform/linux/media/PulseAudioHardware.h"
#include "platform/linux/media/PulseAudioInputUnit.h"
#include "platform/sim/SimDesktop.h"
#include "tests/platform/contract/ContractTesting.h"
#include "tests/support/PulseAudioDaemon.h"
#include "tests/support/TestThreadExecutor.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace orvane::testsupport {

// Shared with the tests so their expectations match both worlds; the Linux daemon's commands spell
// out the same 16000, 440 and 44100.
inline constexpr double kWorldMicrophoneRate = 16000;
inline constexpr double kWorldLineRate = 44100;
inline constexpr double kWorldMicrophoneFrequency = 440;

struct SimAudioWorld {
    static constexpr std::string_view kName = "Sim";
    concurrency::VirtualTime time;
    // The desktop runs on `time`, so its devices change and report only as virtual time runs.
    platform::sim::SimDesktop desktop{time};

    SimAudioWorld() {
        auto& devices = desktop.audioHardware();
        using platform::AudioTransportType::usb;
        // No input streams: the speaker only plays and never lists as an input.
        devices.setDefaultOutput(devices.plugIn({.uid = "speaker",
                                                 .name = "Speaker",
                                                 .transportType = platform::AudioTransportType::virtualDevice,
                                                 .inputStreams = 0,
                                                 .sampleRate = 48000,
                                                 .channelCount = 2}));
        // A sine of amplitude 0.5 at kWorldMicrophoneFrequency; made the default input.
        devices.setDefaultInput(
            devices.plugIn({.uid = "microphone",
                            .name = "Microphone",
                            .transportType = usb,
                            .sampleRate = kWorldMicrophoneRate,
                            .channelCount = 1,
                            .source = platform::sim::SimMicrophoneSource::sine(kWorldMicrophoneFrequency, 0.5f)}));
        // Plugged in but never made a default.
        devices.plugIn({.uid = "line",
                        .name = "Line",
                        .transportType = platform::AudioTransportType::virtualDevice,
                        .sampleRate = kWorldLineRate,
                        .channelCount = 2});
        // Lets the plug-ins and default changes settle before any test looks at the devices.
        time.runUntilIdle();
    }

    std::optional<std::string> unavailable() const { return std::nullopt; }
    platform::AudioHardware& hardware() { return desktop.audioHardware(); }
    platform::AudioInputUnitFactory& inputUnits() { return desktop.audioInputUnits(); }
    platform::AudioEngineFactory& engines() { return desktop.audioEngines(); }
    concurrency::Executor& executor() { return time.main(); }
    // Advances virtual time deadline after deadline, up to an hour of it, until `done` holds.
    bool runUntil(const std::function<bool()>& done) { return runVirtualTimeUntil(time, done); }
    // Runs only what is queued, without advancing virtual time.
    void runQueued() { time.runUntilIdle(); }
    // Lets a while pass in which nothing is awaited.
    void settle() { time.advance(std::chrono::seconds(1)); }

    // An input device that hears silence; it is not made a default.
    void plugIn(const std::string& uid) {
        // Every device plugged in this way is a 44.1 kHz stereo virtual device named after its
        // uid.
        desktop.audioHardware().plugIn({.uid = uid,
                                        .name = uid,
                                        .transportType = platform::AudioTransportType::virtualDevice,
                                        .sampleRate = 44100,
                                        .channelCount = 2});
    }
    void unplug(const std::string& uid) {
        // An unknown uid passes device 0 on.
        desktop.audioHardware().unplug(desktop.audioHardware().deviceForUid(uid).value_or(0));
    }
    void makeDefaultInput(const std::string& uid) {
        // An unknown uid passes device 0 on, as unplug does.
        desktop.audioHardware().setDefaultInput(desktop.audioHardware().deviceForUid(uid).value_or(0));
    }
};

struct LinuxAudioWorld {
    static constexpr std::string_view kName = "Linux";
    std::unique_ptr<testsupport::PulseAudioDaemon> daemon;
    std::string failure;
    std::optional<platform::linux_host::PulseAudioHardware> devices;
    std::optional<platform::linux_host::PulseAudioInputUnitFactory> units;
    std::optional<platform::linux_host::PulseAudioEngineFactory> engineFactory;
    TestThreadExecutor runner;
    // Filled only by plugIn, so devices loaded at construction cannot be unplugged through it.
    std::map<std::string, std::string> modules; // uid -> module index, for unplugging

    LinuxAudioWorld() {
        // The sine source carries a USB bus property so it matches the simulated microphone's
        // transport type; the line input is a silent null source.
        auto started = testsupport::PulseAudioDaemon::start({
            "load-module module-null-sink sink_name=speaker rate=48000 channels=2 "
            "sink_properties=device.description=Speaker",
            "load-module module-sine-source source_name=microphone rate=16000 frequency=440 "
            "source_properties='device.description=Microphone device.class=sound device.bus=usb'",
            "load-module module-null-source source_name=line rate=44100 channels=2 description=Line",
            "set-default-source microphone",
            "set-default-sink speaker",
        });
        if (!started) {
            failure = started.error();
            return;
        }
        daemon = std::move(*started);
        // All three clients connect to the same private daemon.
        devices.emplace(platform::linux_host::PulseAudioHardware::Options{.server = daemon->server()});
        units.emplace(platform::linux_host::PulseAudioInputUnitFactory::Options{.server = daemon->server()});
        engineFactory.emplace(platform::linux_host::PulseAudioEngineFactory::Options{.server = daemon->server()});
    }

    std::optional<std::string> unavailable() const {
        return daemon ? std::nullopt : std::optional<std::string>("no PulseAudio daemon: " + failure);
    }
    platform::AudioHardware& hardware() { return *devices; }
    platform::AudioInputUnitFactory& inputUnits() { return *units; }
    platform::AudioEngineFactory& engines() { return *engineFactory; }
    concurrency::Executor& executor() { return runner; }
    // Bounded by kRealWaitLimit, as in every real wait.
    bool runUntil(const std::function<bool()>& done) { return runner.runUntil(done, kRealWaitLimit); }
    // Runs only what is already due on the runner, without waiting.
    void runQueued() { runner.runDueWork(); }
    // Lets a while pass in which nothing is awaited.
    void settle() {
        (void)runner.runUntil([] { return false; }, std::chrono::milliseconds(300));
    }

    void plugIn(const std::string& uid) {
        // pactl answers a loaded module's index on its output; a failure is thrown so the test
        // stops.
        auto index = daemon->pactl({"load-module", "module-null-source", "source_name=" + uid, "description=" + uid});
        if (!index)
            throw std::runtime_error(index.error());
        // Keeps the text up to the first line break, e.g. "27\n" becomes "27", for unload-module.
        modules[uid] = index->substr(0, index->find_first_of("\r\n"));
    }
    void unplug(const std::string& uid) {
        // modules.at throws std::out_of_range for a uid this world's plugIn never loaded.
        if (auto done = daemon->pactl({"unload-module", modules.at(uid)}); !done)
            throw std::runtime_error(done.error());
    }
    void makeDefaultInput(const std::string& uid) {
        // The uid doubles as the source name given at load time.
        if (auto done = daemon->pactl({"set-default-source", uid}); !done)
            throw std::runtime_error(done.error());
    }
};

} // namespace orvane::testsupport
