#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace orvane::platform::linux_host {

struct LibavFunctions;

// Why a file does not play.
struct AudioDecodeFailure {
    enum class Kind {
        unsupported, // not one of the forms below, damaged, cut short or holding no audio
        tooLong,     // more audio than any recording holds
        cancelled,   // the caller gave up
    };
    Kind kind = Kind::unsupported;
    std::string reason;
};

// What a file may hold at most. A recording lasts at most eleven minutes (the capture's ring buffer) and is written
// at no more than 48 kHz in two channels; four hours is far beyond any recording and bounds what a file that claims
// or turns out to be longer can cost to check and to play.
struct AudioDecodeLimits {
    double maxSeconds = 4 * 60 * 60;
    std::uint64_t maxDecodedSamples = std::uint64_t{4} * 60 * 60 * 48'000 * 2;
};

// The audio of one file of the forms the application writes (AAC in M4A, Opus in Ogg, 16-bit PCM in WAV) decoded to
// interleaved 32-bit float at the file's own rate and channel count. It reads the caller's descriptor with positioned
// reads from the start of the file, so it never reopens a path and never moves the descriptor's offset; the descriptor
// must stay open for as long as the decoder lives. Not thread-safe: one thread at a time.
//
// Only those three containers and their one codec each are opened, and the demuxer may open nothing besides the
// descriptor: a playlist, a manifest, a concatenation list or a reference to another file or URL saved under an
// audio name is refused before anything it names is touched. A file longer than the limits is refused when it
// declares its length, and fails the read at the limit when it does not.
//
// Damage counts as an error rather than something to play around: the decoder is told to give up on bitstream
// errors, Ogg pages must pass their checksum, and a packet the container could not read whole fails the read.
class LibavAudioDecoder {
public:
    struct Format {
        int sampleRate = 0;
        int channelCount = 0;
    };

    // The file's audio stream with its decoder open. `cancelled`, when given, makes reads give up once it is set.
    [[nodiscard]] static std::expected<std::unique_ptr<LibavAudioDecoder>, AudioDecodeFailure>
    open(const LibavFunctions& av, int descriptor, const AudioDecodeLimits& limits = {},
         const std::atomic<bool>* cancelled = nullptr);
    ~LibavAudioDecoder();
    LibavAudioDecoder(const LibavAudioDecoder&) = delete;
    LibavAudioDecoder& operator=(const LibavAudioDecoder&) = delete;

    Format format() const;
    // How long the container says the audio lasts; none when it does not say.
    std::optional<double> declaredSeconds() const;
    // Fills `interleaved` (a whole number of frames) with the next frames; fewer only at the end of the audio, 0 once
    // it is over. An error when the file turns out damaged, unreadable or longer than the limits; the decoder is spent
    // then.
    [[nodiscard]] std::expected<std::size_t, AudioDecodeFailure> read(std::span<float> interleaved);

private:
    class Session;
    explicit LibavAudioDecoder(std::unique_ptr<Session> session);

    std::unique_ptr<Session> session_;
};

// Decodes the whole file once to prove that it plays to its end: every packet read whole and decoded without error,
// at least one frame, and no less audio than the container declares. The number of frames, or why the file must not
// be played.
[[nodiscard]] std::expected<std::uint64_t, AudioDecodeFailure>
checkAudioFilePlaysThrough(const LibavFunctions& av, int descriptor, const AudioDecodeLimits& limits = {},
                           const std::atomic<bool>* cancelled = nullptr);

} // namespace orvane::platform::linux_host
