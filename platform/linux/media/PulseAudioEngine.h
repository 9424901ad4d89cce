#pragma once

#include "platform/audio/AudioEngine.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace orvane::platform::linux_host {

// Engines over the PulseAudio client library (PipeWire serves the same protocol). An engine's input node is the
// server's default source; its tap is a record stream of that source in the tap's format, which the server converts
// and resamples, and which follows the default source when it moves. Each engine has a connection and a threaded main
// loop of its own, whose thread is the engine's I/O thread. A running engine posts a configuration change when the
// server's default source changes or its stream fails.
class PulseAudioEngineFactory final : public AudioEngineFactory {
public:
    struct Options {
        std::optional<std::string> server;
    };

    PulseAudioEngineFactory() = default;
    explicit PulseAudioEngineFactory(Options options) : options_(std::move(options)) {}

    // Always an engine: whether a server answers shows in its input format (no channels) and its start.
    [[nodiscard]] std::unique_ptr<AudioEngine> makeEngine() override;

private:
    Options options_;
    std::atomic<AudioEngineIdentity> nextIdentity_{1};
};

} // namespace orvane::platform::linux_host
