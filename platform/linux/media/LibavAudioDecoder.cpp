/*
 * Opens an audio file through a caller-owned descriptor, limited to the container and codec pairs
 * the application writes, and decodes it into interleaved float samples. LibavAudioDecoder::open
 * builds a Session whose open() sets up custom I/O with positioned reads and prepares the demuxer
 * with whitelists and refused nested opens. It then checks the declared length against the limits
 * and opens the decoder. read() advances one step at a time through decodeMore, converting each
 * frame into pending_ and copying out of it. checkAudioFilePlaysThrough decodes a whole file this
 * way to confirm it lasts as long as it declares, and a shared atomic flag cancels reads and
 * chunks.
 */
#include "platform/linux/media/LibavAudioDecoder.h"

#include "platform/linux/media/LibavFunctions.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvane::platform::linux_host {
namespace {

constexpr int kDecoderIoBufferBytes = 64 * 1024;
// Decoded layouts with more channels than this are refused in openDecoder.
constexpr int kMaxDecodedChannels = 8;
// Frames per read in checkAudioFilePlaysThrough; the chunk holds this many frames times the
// channel count, in floats.
constexpr std::size_t kCheckChunkFrames = 4096;
// How much less audio than declared still counts as the whole file: encoders round the declared length to whole
// packets and leave out their priming, which stays well below this; a cut-off file falls short by far more.
constexpr double kDeclaredLengthSlackSeconds = 0.1;

std::string libavText(const LibavFunctions& av, int avError) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av.strerror(avError, text, sizeof text);
    return text;
}

// The containers and codecs the application writes, by libav's names: AAC in M4A, Opus in Ogg, 16-bit PCM in WAV.
// The demuxer's name lists its aliases ("mov,mp4,m4a,3gp,3g2,mj2").
constexpr const char* kAllowedContainers = "mov,ogg,wav";
constexpr const char* kAllowedDecoders = "aac,opus,pcm_s16le";

// A prefix test on "mov," matches the mov demuxer whatever aliases follow. Each container passes
// only with its own codec, so AAC in Ogg or Opus in M4A is refused.
bool containerCarriesCodec(const char* container, AVCodecID codec) {
    const std::string_view name(container);
    return (name.starts_with("mov,") && codec == AV_CODEC_ID_AAC) || (name == "ogg" && codec == AV_CODEC_ID_OPUS) ||
           (name == "wav" && codec == AV_CODEC_ID_PCM_S16LE);
}

AudioDecodeFailure unsupported(std::string reason) {
    return {AudioDecodeFailure::Kind::unsupported, std::move(reason)};
}

// Every file or URL a demuxer would open besides the one it reads (a playlist's entries, a manifest's segments, a
// concatenation list's files, a movie's external references) is refused.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

// Where the demuxer reads: positioned reads on the caller's descriptor.
struct DescriptorReader {
    // Reached by libav's callbacks through the opaque pointer. position is this reader's own
    // offset, because pread leaves the descriptor's file offset untouched.
    int descriptor = -1;
    std::int64_t position = 0;
    const std::atomic<bool>* cancelled = nullptr;
};

int readFromDescriptor(void* opaque, std::uint8_t* data, int size) {
    auto* reader = static_cast<DescriptorReader*>(opaque);
    // A set flag turns the next read into AVERROR_EXIT, which failure() reports as a cancellation
    // rather than a libav error.
    if (reader->cancelled != nullptr && reader->cancelled->load(std::memory_order_relaxed))
        return AVERROR_EXIT;
    for (;;) {
        // Reads at the tracked position, retrying EINTR. A short read is returned as it is, and
        // zero bytes means end of file.
        const ssize_t got = ::pread(reader->descriptor, data, static_cast<std::size_t>(size), reader->position);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return AVERROR(errno);
        if (got == 0)
            return AVERROR_EOF;
        reader->position += got;
        return static_cast<int>(got);
    }
}

std::int64_t seekInDescriptor(void* opaque, std::int64_t offset, int whence) {
    auto* reader = static_cast<DescriptorReader*>(opaque);
    struct stat status {};
    const auto size = [&]() -> std::int64_t {
        return ::fstat(reader->descriptor, &status) == 0 ? static_cast<std::int64_t>(status.st_size) : AVERROR(errno);
    };
    // AVSEEK_FORCE is masked off. Positions are recorded, not checked against the file, so a seek
    // past the end succeeds and the next pread ends the input. At position 100, SEEK_CUR with -40
    // moves to 60; SEEK_END with -40 on a 1000-byte file moves to 960.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return size();
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += reader->position;
        break;
    case SEEK_END: {
        const auto end = size();
        if (end < 0)
            return end;
        offset += end;
        break;
    }
    default:
        return AVERROR(EINVAL);
    }
    if (offset < 0)
        return AVERROR(EINVAL);
    reader->position = offset;
    return offset;
}

// Appends the frame's samples, interleaved, as float in [-1, 1].
void appendInterleaved(const AVFrame& frame, int channels, std::vector<float>& out) {
    // Resizes once, then writes each float in place, frame by frame and channel by channel. A
    // planar format keeps each channel in its own plane at index i. A packed format holds one
    // plane at i * count + channel, so channel 1 of frame 3 in packed stereo is element 7.
    const auto frames = static_cast<std::size_t>(frame.nb_samples);
    const auto count = static_cast<std::size_t>(channels);
    const std::size_t start = out.size();
    out.resize(start + frames * count);
    float* target = out.data() + start;
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const bool planar = format == AV_SAMPLE_FMT_FLTP || format == AV_SAMPLE_FMT_S16P || format == AV_SAMPLE_FMT_S32P ||
                        format == AV_SAMPLE_FMT_DBLP || format == AV_SAMPLE_FMT_U8P || format == AV_SAMPLE_FMT_S64P;
    const auto sample = [&](std::size_t i, std::size_t channel) -> float {
        const std::size_t plane = planar ? channel : 0;
        const std::size_t at = planar ? i : i * count + channel;
        const std::uint8_t* data = frame.extended_data[plane];
        switch (format) {
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_FLTP:
            return reinterpret_cast<const float*>(data)[at];
        case AV_SAMPLE_FMT_DBL:
        case AV_SAMPLE_FMT_DBLP:
            return static_cast<float>(reinterpret_cast<const double*>(data)[at]);
        case AV_SAMPLE_FMT_S16:
        case AV_SAMPLE_FMT_S16P:
            // Signed integers are divided by two to the bit depth minus one: an S16 of -32768
            // becomes -1.0 and 32767 about 0.99997.
            return static_cast<float>(reinterpret_cast<const std::int16_t*>(data)[at]) / 32768.0f;
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_S32P:
            return static_cast<float>(static_cast<double>(reinterpret_cast<const std::int32_t*>(data)[at]) /
                                      2147483648.0);
        case AV_SAMPLE_FMT_S64:
        case AV_SAMPLE_FMT_S64P:
            return static_cast<float>(static_cast<double>(reinterpret_cast<const std::int64_t*>(data)[at]) /
                                      9223372036854775808.0);
        case AV_SAMPLE_FMT_U8:
        case AV_SAMPLE_FMT_U8P:
            // U8 is centred on 128: 0 gives -1.0 and 255 gives 0.9921875.
            return (static_cast<float>(data[at]) - 128.0f) / 128.0f;
        default:
            // Not reached for frames that takeFrame lets through, since it checks
            // knownSampleFormat first.
            return 0.0f;
        }
    };
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t channel = 0; channel < count; ++channel)
            target[i * count + channel] = sample(i, channel);
}

// Exactly the formats appendInterleaved converts; takeFrame refuses any other.
bool knownSampleFormat(int format) {
    switch (static_cast<AVSampleFormat>(format)) {
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_FLTP:
    case AV_SAMPLE_FMT_DBL:
    case AV_SAMPLE_FMT_DBLP:
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P:
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S32P:
    case AV_SAMPLE_FMT_S64:
    case AV_SAMPLE_FMT_S64P:
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_U8P:
        return true;
    default:
        return false;
    }
}

} // namespace

// The demuxer, the decoder and what is left of the last decoded frame.
class LibavAudioDecoder::Session {
public:
    // Only stores its inputs; nothing is allocated until open().
    Session(const LibavFunctions& av, int descriptor, const AudioDecodeLimits& limits,
            const std::atomic<bool>* cancelled)
        : av_(av), reader_{descriptor, 0, cancelled}, limits_(limits) {}

    // The format context goes before the I/O context it reads through. closeInput is skipped when
    // openInput has already freed and nulled format_. The buffer is freed through io_->buffer, the
    // context's current one.
    ~Session() {
        av_.frameFree(&frame_);
        av_.packetFree(&packet_);
        av_.freeContext(&codec_);
        if (format_ != nullptr)
            av_.closeInput(&format_);
        if (io_ != nullptr)
            av_.freep(&io_->buffer);
        av_.ioContextFree(&io_);
    }

    std::expected<void, AudioDecodeFailure> open() {
        // Every failure returns early, and whatever was allocated so far stays in the members for
        // the destructor to free.
        auto* buffer = static_cast<unsigned char*>(av_.malloc(kDecoderIoBufferBytes));
        if (buffer == nullptr)
            return std::unexpected(unsupported("out of memory"));
        // Write flag 0 and no write callback: reads and seeks go through reader_.
        io_ = av_.ioAllocContext(buffer, kDecoderIoBufferBytes, 0, &reader_, &readFromDescriptor, nullptr,
                                 &seekInDescriptor);
        if (io_ == nullptr) {
            av_.free(buffer);
            return std::unexpected(unsupported("out of memory"));
        }
        format_ = av_.allocFormatContext();
        if (format_ == nullptr)
            return std::unexpected(unsupported("out of memory"));
        format_->pb = io_;
        format_->flags |= AVFMT_FLAG_CUSTOM_IO;
        // The demuxer reads this descriptor and nothing else, and only what the application writes is opened at all:
        // libav checks the lists before a demuxer reads the file's header.
        format_->io_open = &refuseNestedOpen;
        // The lists are stored on the context, which releases them with itself, so they are copied
        // with libav's allocator.
        format_->format_whitelist = av_.duplicateString(kAllowedContainers);
        format_->codec_whitelist = av_.duplicateString(kAllowedDecoders);
        format_->protocol_whitelist = av_.duplicateString("file");
        if (format_->format_whitelist == nullptr || format_->codec_whitelist == nullptr ||
            format_->protocol_whitelist == nullptr)
            return std::unexpected(unsupported("out of memory"));
        // Ogg pages carry a checksum; a page that fails it is damage, not something to skip.
        format_->error_recognition = AV_EF_CRCCHECK | AV_EF_EXPLODE;
        // On failure libav frees the context and nulls format_, which the destructor relies on.
        if (const int opened = av_.openInput(&format_, nullptr, nullptr, nullptr); opened < 0)
            return std::unexpected(failure("not an audio file the application writes", opened));
        if (const int found = av_.findStreamInfo(format_, nullptr); found < 0)
            return std::unexpected(failure("unreadable streams", found));
        const AVCodec* decoder = nullptr;
        // Picks the audio stream and its decoder; a stream with no available decoder is refused.
        streamIndex_ = av_.findBestStream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (streamIndex_ < 0 || decoder == nullptr)
            return std::unexpected(unsupported("no audio stream libav can decode"));
        const AVCodecID codec = format_->streams[streamIndex_]->codecpar->codec_id;
        if (!containerCarriesCodec(format_->iformat->name, codec))
            return std::unexpected(unsupported(std::string("not audio the application writes: ") +
                                               format_->iformat->name + " holding codec " +
                                               std::to_string(static_cast<int>(codec))));
        // Refuses before decoding anything when the header's length, or libav's estimate, already
        // exceeds maxSeconds.
        if (const auto length = lengthForLimit(); length && *length > limits_.maxSeconds)
            return std::unexpected(AudioDecodeFailure{AudioDecodeFailure::Kind::tooLong,
                                                      "the file says it lasts " + std::to_string(*length) + " s"});
        return openDecoder(*decoder);
    }

    // Reads the opened decoder's rate and channel count, so it holds only after openDecoder has
    // succeeded.
    Format format() const { return {codec_->sample_rate, codec_->ch_layout.nb_channels}; }

    std::optional<double> declaredSeconds() const {
        const AVStream* stream = format_->streams[streamIndex_];
        // The stream duration counts in its time base (480000 at 1/48000 is 10 s). The container's
        // counts in AV_TIME_BASE units (2500000 is 2.5 s).
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            return static_cast<double>(stream->duration) * av_q2d(stream->time_base);
        // A length guessed from the bit rate is no promise about the file.
        if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0 &&
            format_->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE)
            return static_cast<double>(format_->duration) / AV_TIME_BASE;
        return std::nullopt;
    }

    std::expected<std::size_t, AudioDecodeFailure> read(std::span<float> out) {
        // Once any read has failed, every later read fails too without touching the decoder again.
        if (failed_)
            return std::unexpected(unsupported("the decoder failed before"));
        const auto channels = static_cast<std::size_t>(format().channelCount);
        std::size_t filled = 0;
        // Copies from pending_ first and decodes only once it is used up, which lets decodeMore
        // clear it. The loop stops early only when the decoder is drained, so a short result means
        // the end.
        while (filled < out.size()) {
            if (pendingOffset_ < pending_.size()) {
                const std::size_t count = std::min(out.size() - filled, pending_.size() - pendingOffset_);
                std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(pendingOffset_), count,
                            out.begin() + filled);
                filled += count;
                pendingOffset_ += count;
                continue;
            }
            if (drained_)
                break;
            if (auto more = decodeMore(); !more) {
                failed_ = true;
                return std::unexpected(more.error());
            }
        }
        // The limit counts floats, not frames, across all reads. It is checked after copying, so
        // the read that crosses it fails as a whole.
        decodedSamples_ += filled;
        if (decodedSamples_ > limits_.maxDecodedSamples) {
            failed_ = true;
            return std::unexpected(
                AudioDecodeFailure{AudioDecodeFailure::Kind::tooLong, "more audio than any recording holds"});
        }
        // Returns frames: with 2 channels and 8192 floats filled, 4096. A drained decoder gives 0.
        return filled / channels;
    }

private:
    // A libav failure, told apart from the caller giving up.
    AudioDecodeFailure failure(const std::string& what, int avError) const {
        // AVERROR_EXIT with the flag set is taken as the caller's cancellation; any other error
        // keeps libav's text.
        if (avError == AVERROR_EXIT && reader_.cancelled != nullptr && reader_.cancelled->load())
            return {AudioDecodeFailure::Kind::cancelled, "cancelled"};
        return unsupported(what + ": " + libavText(av_, avError));
    }

    // The length to hold against the limit: what the container declares or, failing that, libav's estimate from the
    // bit rate, which is enough to refuse a header claiming hours.
    std::optional<double> lengthForLimit() const {
        // Unlike declaredSeconds, falls back to a container duration estimated from the bit rate.
        if (const auto declared = declaredSeconds())
            return declared;
        if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
            return static_cast<double>(format_->duration) / AV_TIME_BASE;
        return std::nullopt;
    }

    std::expected<void, AudioDecodeFailure> openDecoder(const AVCodec& decoder) {
        // All three are allocated before any is checked; the destructor frees whichever succeeded.
        codec_ = av_.allocContext(&decoder);
        frame_ = av_.frameAlloc();
        packet_ = av_.packetAlloc();
        if (codec_ == nullptr || frame_ == nullptr || packet_ == nullptr)
            return std::unexpected(unsupported("out of memory"));
        const AVStream* stream = format_->streams[streamIndex_];
        // The packet time base is taken from the stream so the decoder reads packet timestamps in
        // the stream's units.
        if (const int copied = av_.parametersToContext(codec_, stream->codecpar); copied < 0)
            return std::unexpected(failure("unusable stream parameters", copied));
        codec_->pkt_timebase = stream->time_base;
        // With AV_EF_EXPLODE, damaged data comes back as a decode error instead of being
        // concealed.
        codec_->err_recognition |= AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_EXPLODE;
        if (const int opened = av_.open(codec_, &decoder, nullptr); opened < 0)
            return std::unexpected(failure("cannot open the decoder", opened));
        const Format opened = format();
        // The layout is checked on the opened decoder: a rate or channel count of zero or below,
        // or more than kMaxDecodedChannels channels, is refused.
        if (opened.sampleRate <= 0 || opened.channelCount <= 0 || opened.channelCount > kMaxDecodedChannels)
            return std::unexpected(unsupported("unsupported audio layout: " + std::to_string(opened.channelCount) +
                                               " channels at " + std::to_string(opened.sampleRate) + " Hz"));
        return {};
    }

    // One step: a decoded frame into `pending_`, or one more packet into the decoder, or the end.
    std::expected<void, AudioDecodeFailure> decodeMore() {
        // Only called once pending_ has been copied out in full, so clearing it loses nothing.
        pending_.clear();
        pendingOffset_ = 0;
        // Receives first because one packet can yield several frames. Only EAGAIN, meaning the
        // decoder wants input, leads to another packet, and EAGAIN after the input has ended
        // counts as the end.
        const int received = av_.receiveFrame(codec_, frame_);
        if (received == 0)
            return takeFrame();
        if (received == AVERROR_EOF) {
            drained_ = true;
            return {};
        }
        if (received != AVERROR(EAGAIN))
            return std::unexpected(failure("damaged audio", received));
        if (inputEnded_) {
            drained_ = true;
            return {};
        }
        return sendNextPacket();
    }

    std::expected<void, AudioDecodeFailure> takeFrame() {
        const Format expected = format();
        // Each frame must keep the rate and channel count the decoder reported on opening and use
        // a convertible format, or pending_ would not match format().
        const bool sameShape = frame_->sample_rate == expected.sampleRate &&
                               frame_->ch_layout.nb_channels == expected.channelCount &&
                               knownSampleFormat(frame_->format);
        if (sameShape)
            appendInterleaved(*frame_, expected.channelCount, pending_);
        // Released on both outcomes so frame_ is empty for the next receiveFrame.
        av_.frameUnref(frame_);
        if (!sameShape)
            return std::unexpected(unsupported("the audio changes its format midway"));
        return {};
    }

    std::expected<void, AudioDecodeFailure> sendNextPacket() {
        const int read = av_.readFrame(format_, packet_);
        if (read == AVERROR_EOF) {
            // From here decodeMore receives the held frames until AVERROR_EOF sets drained_.
            inputEnded_ = true;
            (void)av_.sendPacket(codec_, nullptr); // starts draining what the decoder holds back
            return {};
        }
        if (read < 0)
            return std::unexpected(failure("unreadable file", read));
        const bool ours = packet_->stream_index == streamIndex_;
        const bool corrupt = (packet_->flags & AV_PKT_FLAG_CORRUPT) != 0;
        // Packets of other streams are read and dropped. A packet of ours flagged corrupt is never
        // sent and fails the read.
        const int sent = ours && !corrupt ? av_.sendPacket(codec_, packet_) : 0;
        // Released before any return so packet_ is empty for the next readFrame.
        av_.packetUnref(packet_);
        if (ours && corrupt)
            return std::unexpected(unsupported("a packet of the file is cut short"));
        if (sent < 0)
            return std::unexpected(failure("damaged audio", sent));
        return {};
    }

    const LibavFunctions& av_;
    DescriptorReader reader_;
    AudioDecodeLimits limits_;
    // Floats returned so far, held against maxDecodedSamples.
    std::uint64_t decodedSamples_ = 0;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    // Index of the chosen audio stream, set in open() and matched against each packet.
    int streamIndex_ = -1;
    // Interleaved floats of the last decoded frame; pendingOffset_ marks how far read() has copied
    // out of them.
    std::vector<float> pending_;
    std::size_t pendingOffset_ = 0;
    // inputEnded_ is set when the demuxer reaches end of file. drained_ is set once the decoder
    // has nothing left, which ends read(), and failed_ latches any read failure.
    bool inputEnded_ = false;
    bool drained_ = false;
    bool failed_ = false;
};

std::expected<std::unique_ptr<LibavAudioDecoder>, AudioDecodeFailure>
LibavAudioDecoder::open(const LibavFunctions& av, int descriptor, const AudioDecodeLimits& limits,
                        const std::atomic<bool>* cancelled) {
    // On a failed open only the error is returned; the session and everything it allocated are
    // freed as it leaves scope.
    auto session = std::make_unique<Session>(av, descriptor, limits, cancelled);
    if (auto opened = session->open(); !opened)
        return std::unexpected(opened.error());
    return std::unique_ptr<LibavAudioDecoder>(new LibavAudioDecoder(std::move(session)));
}

LibavAudioDecoder::LibavAudioDecoder(std::unique_ptr<Session> session) : session_(std::move(session)) {}

LibavAudioDecoder::~LibavAudioDecoder() = default;

LibavAudioDecoder::Format LibavAudioDecoder::format() const {
    return session_->format();
}

std::optional<double> LibavAudioDecoder::declaredSeconds() const {
    return session_->declaredSeconds();
}

std::expected<std::size_t, AudioDecodeFailure> LibavAudioDecoder::read(std::span<float> interleaved) {
    return session_->read(interleaved);
}

std::expected<std::uint64_t, AudioDecodeFailure> checkAudioFilePlaysThrough(const LibavFunctions& av, int descriptor,
                                                                            const AudioDecodeLimits& limits,
                                                                            const std::atomic<bool>* cancelled) {
    // Returns the whole file's frame count, failing on any decode error, on cancellation, on an
    // empty file, or on a file shorter than it declares.
    auto decoder = LibavAudioDecoder::open(av, descriptor, limits, cancelled);
    if (!decoder)
        return std::unexpected(decoder.error());
    const auto format = (*decoder)->format();
    std::vector<float> chunk(kCheckChunkFrames * static_cast<std::size_t>(format.channelCount));
    std::uint64_t frames = 0;
    for (;;) {
        auto got = (*decoder)->read(chunk);
        if (!got)
            return std::unexpected(got.error());
        if (*got == 0)
            break;
        frames += *got;
        // Checked between chunks as well, since a chunk can be served entirely from samples
        // already decoded without calling the read callback.
        if (cancelled != nullptr && cancelled->load(std::memory_order_relaxed))
            return std::unexpected(AudioDecodeFailure{AudioDecodeFailure::Kind::cancelled, "cancelled"});
    }
    if (frames == 0)
        return std::unexpected(unsupported("the file holds no audio"));
    const double seconds = static_cast<double>(frames) / format.sampleRate;
    // With 10.0 s declared the threshold is 9.9 s: 441000 frames at 44100 Hz is 10.0 s and passes,
    // while 418950 frames (9.5 s) fails. A file with no declared length, or a longer one, passes.
    if (const auto declared = (*decoder)->declaredSeconds();
        declared && seconds < *declared - kDeclaredLengthSlackSeconds)
        return std::unexpected(unsupported("the file is cut short: " + std::to_string(seconds) + " s of the " +
                                           std::to_string(*declared) + " s it declares"));
    return frames;
}

} // namespace orvane::platform::linux_host
