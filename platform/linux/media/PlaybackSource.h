#pragma once

#include "platform/linux/media/LibavAudioDecoder.h"

#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace orvane::platform::linux_host {

class SoxrStreamResampler;

// The audio of one file as the output wants it: decoded, then resampled with libsoxr where the file's rate is not the
// output's. Pulled a buffer at a time, so memory stays small whatever the file's length.
class PlaybackSource {
public:
    // The decoder (and a resampler) for the file; why not when the file does not open.
    [[nodiscard]] static std::expected<std::unique_ptr<PlaybackSource>, AudioDecodeFailure>
    open(const LibavFunctions& av, int descriptor, int outputRate, const AudioDecodeLimits& limits,
         const std::atomic<bool>* cancelled);
    ~PlaybackSource();
    PlaybackSource(const PlaybackSource&) = delete;
    PlaybackSource& operator=(const PlaybackSource&) = delete;

    std::size_t channels() const { return channels_; }

    // Fills `out` (interleaved) as far as the audio goes; fewer frames than asked only at its end. An error when the
    // audio fails midway.
    [[nodiscard]] std::expected<std::size_t, std::string> produce(std::span<float> out);

private:
    PlaybackSource(std::unique_ptr<LibavAudioDecoder> decoder, std::unique_ptr<SoxrStreamResampler> resampler);
    [[nodiscard]] std::expected<void, std::string> refill();

    std::unique_ptr<LibavAudioDecoder> decoder_;
    std::unique_ptr<SoxrStreamResampler> resampler_;
    std::size_t channels_;
    std::vector<float> input_;
    std::size_t inputOffset_ = 0;
    std::size_t inputFill_ = 0;
    bool decoderOver_ = false;
};

} // namespace orvane::platform::linux_host
