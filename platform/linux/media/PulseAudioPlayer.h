#pragma once

#include "platform/Log.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/linux/media/LibavAudioDecoder.h"

#include <memory>
#include <optional>
#include <string>

namespace orvane::concurrency {
class Executor;
} // namespace orvane::concurrency

namespace orvane::platform::linux_host {

class LibavLoader;

// Players that decode a file with libav and play it on the sound server's default output through the PulseAudio
// client library (PipeWire serves the same protocol).
//
// Making a player only checks that the descriptor is a non-empty regular file and takes a duplicate of it, so the
// caller may close its handle at once. The first play hands the rest to a starting thread of the player's own: it
// loads libav (once per process), checks the whole file by decoding it once to its end (a file that is damaged, cut
// short, holds no audio, is not audio the application writes or is longer than the limits is refused, so it plays
// nothing at all rather than noise or a fragment), connects to the server and opens the stream; the main thread never
// waits for any of that. Decoding and, where the file's rate is not the output's, resampling with libsoxr then happen
// on the connection's loop thread as the server asks for audio. Every report is posted to the main executor.
class PulseAudioPlayerFactory final : public AudioPlayerFactory {
public:
    struct Options {
        // The sound server's address; none follows the client library's own rules.
        std::optional<std::string> server;
    };

    // `limits` bound what a file may hold; the defaults are far beyond any recording.
    PulseAudioPlayerFactory(concurrency::Executor& main, Logger logger, Options options = {},
                            AudioDecodeLimits limits = {});
    ~PulseAudioPlayerFactory() override;
    PulseAudioPlayerFactory(const PulseAudioPlayerFactory&) = delete;
    PulseAudioPlayerFactory& operator=(const PulseAudioPlayerFactory&) = delete;

    std::unique_ptr<AudioPlayer> makePlayer(int descriptor) override;

private:
    concurrency::Executor& main_;
    Logger logger_;
    Options options_;
    AudioDecodeLimits limits_;
    std::shared_ptr<LibavLoader> libav_;
};

} // namespace orvane::platform::linux_host
