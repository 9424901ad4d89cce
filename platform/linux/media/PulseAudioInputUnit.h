#pragma once

#include "platform/audio/AudioInputUnit.h"

#include <optional>
#include <string>

namespace orvane::platform::linux_host {

// Input units over the PulseAudio client library: a unit is a record stream pinned to one source (it is never moved
// to another device; when its source goes, input simply ends). Each unit has a connection and a loop thread of its
// own, which is the unit's I/O thread. Slices carry at most 4096 frames.
class PulseAudioInputUnitFactory final : public AudioInputUnitFactory {
public:
    struct Options {
        std::optional<std::string> server;
    };

    PulseAudioInputUnitFactory() = default;
    explicit PulseAudioInputUnitFactory(Options options) : options_(std::move(options)) {}

    // The client library is always there; whether a server answers shows at instantiate.
    bool componentAvailable() override { return true; }
    // Fails with notRunning when no sound server answers.
    [[nodiscard]] AudioResult<std::unique_ptr<AudioInputUnit>> instantiate() override;

private:
    Options options_;
};

} // namespace orvane::platform::linux_host
