#pragma once

#include "platform/Log.h"
#include "platform/audio/AudioPlayer.h"

#include <memory>
#include <optional>
#include <string>

namespace orvane::concurrency {
class Executor;
} // namespace orvane::concurrency

namespace orvane::platform::linux_host {

struct LibavFunctions;

// Players that decode a file with libav and play it on the sound server's default output through the PulseAudio
// client library (PipeWire serves the same protocol).
//
// Making a player checks the whole file first: it is decoded once to its end, and a file that is damaged, cut short or
// holds no audio makes no player (unsupportedFormat), so such a file plays nothing at all rather than a burst of noise
// or a fragment. The player then reads its own duplicate of the caller's descriptor, so the caller may close its handle
// once the player stops. Each player has a connection and a loop thread of its own; decoding and, where the file's
// rate is not the output's, resampling with libsoxr happen there as the server asks for audio, so memory stays small
// whatever the length. The finish report is posted to the main executor. libav is loaded by the first player (see
// LibavFunctions).
class PulseAudioPlayerFactory final : public AudioPlayerFactory {
public:
    struct Options {
        // The sound server's address; none follows the client library's own rules.
        std::optional<std::string> server;
    };

    PulseAudioPlayerFactory(concurrency::Executor& main, Logger logger, Options options = {});
    ~PulseAudioPlayerFactory() override;
    PulseAudioPlayerFactory(const PulseAudioPlayerFactory&) = delete;
    PulseAudioPlayerFactory& operator=(const PulseAudioPlayerFactory&) = delete;

    // Throws AudioPlayerError: unreadableFile for what is no open regular file, unsupportedFormat for a file that does
    // not play through, unavailable without libav or a sound server with an output.
    std::unique_ptr<AudioPlayer> makePlayer(int descriptor) override;

private:
    std::unique_ptr<AudioPlayer> makeCheckedPlayer(int descriptor);
    const LibavFunctions& libav();

    concurrency::Executor& main_;
    Logger logger_;
    Options options_;
    std::unique_ptr<const LibavFunctions> functions_;
};

} // namespace orvane::platform::linux_host
