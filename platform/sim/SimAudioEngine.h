#pragma once

#include "concurrency/SerialQueue.h"
#include "platform/audio/AudioEngine.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform::sim {

class SimDesktop;
class SimAudioHardware;

// A call of a simulated engine that a test can make take time.
enum class SimAudioEngineCall { inputFormat, installTap, removeTap, prepare, start, stop, reset };

std::string_view simAudioEngineCallName(SimAudioEngineCall call);

// A buffer a test hands to an engine's tap: one vector per channel, all of `frameLength` samples. The format the
// buffer reports may differ from its data (a format of 0 channels, say); without float data the tap sees no channels.
struct SimTapBufferSpec {
    std::vector<std::vector<float>> channels;
    double sampleRate = 48000;
    std::optional<std::uint32_t> reportedChannelCount = std::nullopt; // none: channels.size()
    bool floatData = true;

    // `frames` frames of `level` on each of `channelCount` channels.
    static SimTapBufferSpec constant(float level, std::uint32_t frames, std::uint32_t channelCount = 1,
                                     double sampleRate = 48000);
};

// Makes simulated engines over the simulated devices. An engine's input node is the system default input of
// SimAudioHardware at the moment it is asked. A running engine with a tap hears its device on an I/O serial queue of
// the virtual time, one buffer of the tap's size every buffer duration (unless automatic input is off); a test may
// also hand buffers to the tap of any engine itself, and post configuration changes as any engine. Every call is
// written to the call log ("audio.engine.<call>", detail: the engine's identity).
class SimAudioEngineFactory final : public AudioEngineFactory {
public:
    SimAudioEngineFactory(SimDesktop& desktop, SimAudioHardware& hardware);
    ~SimAudioEngineFactory() override;

    [[nodiscard]] std::unique_ptr<AudioEngine> makeEngine() override;

    // Script.
    // The next starts fail, one message each, in order; then starts succeed again.
    void failNextStarts(std::vector<std::string> localizedDescriptions,
                        AudioStatus status = AudioHardwareStatus::unspecified);
    // The input node reports this format instead of the default input's (none: back to the device).
    void setInputFormat(std::optional<AudioStreamFormat> format) { inputFormatOverride_ = format; }
    // Whether a float tap format can be built at all.
    void setFloatConversionAvailable(bool available) { floatConversion_ = available; }
    // The call blocks its caller that long, as a hung sound system would, while the rest of the process goes on: the
    // virtual time advances and runs what falls due meanwhile (timers, watchdogs, other queues). Virtual time cannot
    // hold back work queued on the caller's own queue, so a script queues nothing there behind a blocked call.
    void setCallDuration(SimAudioEngineCall call, concurrency::Duration duration);
    // Whether running engines hear their device by themselves (true unless set); buffers a test delivers arrive either
    // way.
    void setAutomaticInput(bool automatic) { automaticInput_ = automatic; }

    // Hands `buffer` to the current tap of engine `engine` on the I/O queue (nothing when it has none then).
    void deliver(AudioEngineIdentity engine, SimTapBufferSpec buffer);
    // Hands `buffer` to the tap the engine removed last, as a buffer already in flight when the tap went would reach
    // it.
    void deliverToRemovedTap(AudioEngineIdentity engine, SimTapBufferSpec buffer);
    // Calls the current tap of engine `engine` with `buffer` on the calling thread at once, as its I/O thread would
    // (for measuring the tap's own cost); false when it has no tap.
    bool callTap(AudioEngineIdentity engine, const AudioTapBuffer& buffer);
    // Posts a configuration-change notice to the observers of engine `observed`, naming `poster` as its sender.
    void postConfigurationChange(AudioEngineIdentity observed, std::optional<AudioEngineIdentity> poster);
    void postConfigurationChange(AudioEngineIdentity engine) { postConfigurationChange(engine, engine); }

    // State.
    // The identity of the engine made last (0 before any).
    AudioEngineIdentity latestEngine() const { return nextIdentity_ - 1; }
    std::size_t liveEngines() const;
    bool isRunning(AudioEngineIdentity engine) const;
    bool hasTap(AudioEngineIdentity engine) const;
    std::size_t observerCount(AudioEngineIdentity engine) const;

    // For the engines.
    void enter(SimAudioEngineCall call, AudioEngineIdentity engine);
    SimDesktop& desktop() { return desktop_; }
    SimAudioHardware& hardware() { return hardware_; }
    std::optional<AudioStreamFormat> inputFormatOverride() const { return inputFormatOverride_; }
    bool floatConversion() const { return floatConversion_; }
    bool automaticInput() const { return automaticInput_; }
    std::optional<AudioEngineStartError> takeStartFailure();
    std::shared_ptr<concurrency::SerialQueue> ioQueue();

    // The engines register themselves so the script can reach them; shared with each engine.
    class Engine;
    struct Registry {
        std::mutex mutex;
        std::map<AudioEngineIdentity, Engine*> engines;
    };

private:
    SimDesktop& desktop_;
    SimAudioHardware& hardware_;
    std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
    AudioEngineIdentity nextIdentity_ = 1;
    std::deque<AudioEngineStartError> startFailures_;
    std::optional<AudioStreamFormat> inputFormatOverride_;
    bool floatConversion_ = true;
    bool automaticInput_ = true;
    std::map<SimAudioEngineCall, concurrency::Duration> durations_;
    std::shared_ptr<concurrency::SerialQueue> ioQueue_;
};

} // namespace orvane::platform::sim
