/*
 * Turns one audio file into interleaved float frames at the output's rate. open builds a
 * LibavAudioDecoder and, only when the file's rate differs from the output rate, a
 * SoxrStreamResampler for the file's channel count. Without a resampler, produce reads the decoder
 * straight into the caller's buffer. With one, refill decodes a chunk into input_, process
 * consumes it from inputOffset_, and drain flushes the resampler's tail once the decoder has
 * returned 0 frames; inputOffset_, inputFill_ and decoderOver_ carry that position across calls.
 */
#include "platform/linux/media/PlaybackSource.h"

#include "platform/linux/media/SoxrStreamResampler.h"

namespace orvane::platform::linux_host {
namespace {

// Frames decoded per refill when resampling; with 2 channels input_ holds 4096 floats.
constexpr std::size_t kDecodeChunkFrames = 2048;

} // namespace

std::expected<std::unique_ptr<PlaybackSource>, AudioDecodeFailure>
PlaybackSource::open(const LibavFunctions& av, int descriptor, int outputRate, const AudioDecodeLimits& limits,
                     const std::atomic<bool>* cancelled) {
    auto decoder = LibavAudioDecoder::open(av, descriptor, limits, cancelled);
    if (!decoder)
        return std::unexpected(decoder.error());
    const auto format = (*decoder)->format();
    std::unique_ptr<SoxrStreamResampler> resampler;
    if (format.sampleRate != outputRate) {
        auto made =
            SoxrStreamResampler::make(format.sampleRate, outputRate, static_cast<unsigned>(format.channelCount));
        if (!made)
            return std::unexpected(AudioDecodeFailure{AudioDecodeFailure::Kind::unsupported, made.error()});
        resampler = std::move(*made);
    }
    return std::unique_ptr<PlaybackSource>(new PlaybackSource(std::move(*decoder), std::move(resampler)));
}

PlaybackSource::PlaybackSource(std::unique_ptr<LibavAudioDecoder> decoder,
                               std::unique_ptr<SoxrStreamResampler> resampler)
    : decoder_(std::move(decoder)), resampler_(std::move(resampler)),
      channels_(static_cast<std::size_t>(decoder_->format().channelCount)) {
    // The chunk buffer is sized only when resampling; without a resampler, input_ stays empty and
    // is never used.
    if (resampler_)
        input_.resize(kDecodeChunkFrames * channels_);
}

PlaybackSource::~PlaybackSource() = default;

std::expected<std::size_t, std::string> PlaybackSource::produce(std::span<float> out) {
    if (!resampler_) {
        // Only the failure's reason is passed on; its kind is dropped.
        auto got = decoder_->read(out);
        if (!got)
            return std::unexpected(got.error().reason);
        return *got;
    }
    std::size_t done = 0;
    // Counted in frames, rounded down: 1001 floats with 2 channels ask for 500 frames.
    const std::size_t wanted = out.size() / channels_;
    while (done < wanted) {
        const auto rest = out.subspan(done * channels_);
        // The decoder is read again only once the chunk is used up and it has not yet reported its
        // end; after that the loop falls through to drain.
        if (inputOffset_ == inputFill_ && !decoderOver_) {
            if (auto refilled = refill(); !refilled)
                return std::unexpected(refilled.error());
        }
        if (inputOffset_ < inputFill_) {
            auto step = resampler_->process(
                std::span<const float>(input_).subspan(inputOffset_, inputFill_ - inputOffset_), rest);
            if (!step)
                return std::unexpected(step.error());
            // No progress either way would loop forever, so produce returns the frames it has,
            // fewer than asked.
            if (step->consumedFrames == 0 && step->producedFrames == 0)
                break;
            // consumedFrames is in frames, so the float offset moves by frames times channels.
            inputOffset_ += step->consumedFrames * channels_;
            done += step->producedFrames;
            continue;
        }
        // Reached only with the chunk empty and the decoder over: the resampler's held-back frames
        // go out, and 0 from drain marks the true end of the audio.
        auto tail = resampler_->drain(rest);
        if (!tail)
            return std::unexpected(tail.error());
        if (*tail == 0)
            break;
        done += *tail;
    }
    return done;
}

std::expected<void, std::string> PlaybackSource::refill() {
    auto got = decoder_->read(input_);
    if (!got)
        return std::unexpected(got.error().reason);
    inputOffset_ = 0;
    // e.g. 2048 frames in stereo fill 4096 floats.
    inputFill_ = *got * channels_;
    // A read of 0 frames is the end; produce never calls refill again after it.
    decoderOver_ = inputFill_ == 0;
    return {};
}

} // namespace orvane::platform::linux_host
