#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace orvane::platform::linux_host {

struct LibavFunctions;

// The audio of one file (M4A/AAC, Opus or Vorbis in Ogg, WAV, whatever libavformat recognises) decoded to interleaved
// 32-bit float at the file's own rate and channel count. It reads the caller's descriptor with positioned reads from
// the start of the file, so it never reopens a path and never moves the descriptor's offset; the descriptor must stay
// open for as long as the decoder lives. Not thread-safe: one thread at a time.
//
// Damage counts as an error rather than something to play around: the decoder is told to give up on bitstream
// errors, Ogg pages must pass their checksum, and a packet the container could not read whole fails the read.
class LibavAudioDecoder {
public:
    struct Format {
        int sampleRate = 0;
        int channelCount = 0;
    };

    // The file's first audio stream with its decoder open; why not, when the file holds no audio libav can decode.
    [[nodiscard]] static std::expected<std::unique_ptr<LibavAudioDecoder>, std::string> open(const LibavFunctions& av,
                                                                                             int descriptor);
    ~LibavAudioDecoder();
    LibavAudioDecoder(const LibavAudioDecoder&) = delete;
    LibavAudioDecoder& operator=(const LibavAudioDecoder&) = delete;

    Format format() const;
    // How long the container says the audio lasts; none when it does not say.
    std::optional<double> declaredSeconds() const;
    // Fills `interleaved` (a whole number of frames) with the next frames; fewer only at the end of the audio, 0 once
    // it is over. An error when the file turns out damaged or unreadable; the decoder is spent then.
    [[nodiscard]] std::expected<std::size_t, std::string> read(std::span<float> interleaved);

private:
    class Session;
    explicit LibavAudioDecoder(std::unique_ptr<Session> session);

    std::unique_ptr<Session> session_;
};

// Decodes the whole file once to prove that it plays to its end: every packet read whole and decoded without error,
// at least one frame, and no less audio than the container declares. The number of frames, or why the file must not
// be played.
[[nodiscard]] std::expected<std::uint64_t, std::string> checkAudioFilePlaysThrough(const LibavFunctions& av,
                                                                                   int descriptor);

} // namespace orvane::platform::linux_host
