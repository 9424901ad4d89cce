/*
 * Encodes mono float samples as AAC-LC and muxes them into an M4A container written through a file
 * descriptor the caller already holds. writeFile builds a session whose constructor opens the
 * encoder and then the container, writing its header. The session then feeds the samples in
 * encoder-sized frames, and finally drains the encoder, writes the trailer and flushes buffered
 * output. The libav function table is loaded once, under a mutex, and shared by later writes.
 * Failures surface as an AacFileWriterError carrying a code and the failing step, followed by
 * libav's error text.
 */
#include "platform/linux/media/LibavAacFileWriter.h"

#include "platform/linux/media/LibavFunctions.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::platform::linux_host {
namespace {

// Size of the buffer the muxer fills before handing bytes to writeToDescriptor; once attached it
// is released through IoContextDeleter.
constexpr int kIoBufferBytes = 64 * 1024;
// The file name only picks the container; nothing is opened under it.
constexpr const char* kContainerFileName = "dictation.m4a";

// Renders a negative libav error code as libav's own message; failStep appends it after the step
// name.
std::string describe(const LibavFunctions& av, int avError) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av.strerror(avError, text, sizeof text);
    return text;
}

[[noreturn]] void fail(AacFileWriterErrorCode code, const std::string& message) {
    throw AacFileWriterError(code, message);
}

// The muxer's output: plain writes and seeks on the caller's descriptor.
int writeToDescriptor(void* opaque, std::uint8_t* data, int size) {
    // opaque is the address of the session's descriptor_, so it stays valid as long as the session
    // that also owns the AVIOContext.
    const int descriptor = *static_cast<int*>(opaque);
    int done = 0;
    // write may accept fewer bytes than asked, so this loops until the whole buffer is out. EINTR
    // retries the same range, and any other error returns as a negative AVERROR for the
    // AVIOContext to record.
    while (done < size) {
        const ssize_t written = ::write(descriptor, data + done, static_cast<std::size_t>(size - done));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return AVERROR(errno);
        }
        done += static_cast<int>(written);
    }
    return done;
}

std::int64_t seekDescriptor(void* opaque, std::int64_t offset, int whence) {
    const int descriptor = *static_cast<int*>(opaque);
    // AVSEEK_SIZE asks for the total size rather than a move; fstat's st_size answers it without
    // touching the file offset.
    if ((whence & AVSEEK_SIZE) != 0) {
        struct stat status {};
        return ::fstat(descriptor, &status) == 0 ? static_cast<std::int64_t>(status.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE is only a hint and is masked off, leaving SEEK_SET, SEEK_CUR or SEEK_END for
    // lseek.
    const off_t position = ::lseek(descriptor, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : static_cast<std::int64_t>(position);
}

// Deleters for the unique_ptr members of the session; each holds the function table because every
// release goes through it.
struct CodecContextDeleter {
    const LibavFunctions* av;
    void operator()(AVCodecContext* context) const { av->freeContext(&context); }
};
struct FormatContextDeleter {
    const LibavFunctions* av;
    void operator()(AVFormatContext* context) const { av->freeFormatContext(context); }
};
struct IoContextDeleter {
    const LibavFunctions* av;
    // The buffer is freed through io->buffer, the context's current one, before the context itself
    // is released.
    void operator()(AVIOContext* io) const {
        if (io != nullptr) {
            av->freep(&io->buffer);
        }
        av->ioContextFree(&io);
    }
};
struct FrameDeleter {
    const LibavFunctions* av;
    void operator()(AVFrame* frame) const { av->frameFree(&frame); }
};
struct PacketDeleter {
    const LibavFunctions* av;
    void operator()(AVPacket* packet) const { av->packetFree(&packet); }
};

// One file being written: the encoder, the muxer and the bridge between them.
class M4aWriteSession {
public:
    // Each unique_ptr starts empty with a deleter bound to av. The encoder must open first because
    // openContainer copies its time base and parameters into the stream. If either step throws,
    // the members already built release what they hold.
    M4aWriteSession(const LibavFunctions& av, int descriptor, const AacFileSettings& settings)
        : av_(av), descriptor_(descriptor), codec_(nullptr, {&av}), frame_(nullptr, {&av}), packet_(nullptr, {&av}),
          io_(nullptr, {&av}), format_(nullptr, {&av}) {
        openEncoder(settings);
        openContainer();
    }

    void writeSamples(std::span<const float> samples) {
        // Splits the input into frames of the encoder's frame_size. With frame_size 1024 and 2500
        // samples, the frames hold 1024, 1024 and 452 samples. The last goes out as 452 samples
        // when the encoder accepts a short final frame, or otherwise padded with 572 zeros to
        // 1024. An empty span sends no frame at all.
        const std::size_t frameSize = static_cast<std::size_t>(codec_->frame_size);
        const bool smallLastFrame = (codec_->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
        for (std::size_t offset = 0; offset < samples.size(); offset += frameSize) {
            const std::size_t count = std::min(frameSize, samples.size() - offset);
            sendFrame(samples.subspan(offset, count), smallLastFrame ? count : frameSize);
        }
    }

    // A null frame tells the encoder the input has ended, so it returns the packets it still holds
    // before the trailer is written.
    void finish() {
        encode(nullptr);
        if (const int result = av_.writeTrailer(format_.get()); result < 0) {
            failStep(AacFileWriterErrorCode::writeFailed, "finishing the container", result);
        }
        // AVIO keeps write errors in io->error instead of returning them, so the field is checked
        // after the buffered bytes are pushed out.
        av_.ioFlush(io_.get());
        if (io_->error < 0) {
            failStep(AacFileWriterErrorCode::writeFailed, "writing the file", io_->error);
        }
    }

private:
    void openEncoder(const AacFileSettings& settings) {
        // Only mono is accepted, in line with sendFrame filling only the first data plane. The
        // rate must be finite and between 1 and 768000, and is then rounded: 44100.4 becomes
        // 44100.
        if (!(std::isfinite(settings.sampleRate) && settings.sampleRate >= 1 && settings.sampleRate <= 768000) ||
            settings.channelCount != 1 || settings.bitRate <= 0) {
            fail(AacFileWriterErrorCode::writerUnavailable, "unsupported AAC settings");
        }
        const AVCodec* codec = av_.findEncoder(AV_CODEC_ID_AAC);
        if (codec == nullptr) {
            fail(AacFileWriterErrorCode::writerUnavailable, "no AAC encoder in libavcodec");
        }
        codec_.reset(av_.allocContext(codec));
        if (!codec_) {
            failStep(AacFileWriterErrorCode::writerUnavailable, "allocating the AAC encoder", AVERROR(ENOMEM));
        }
        const int rate = static_cast<int>(std::lround(settings.sampleRate));
        codec_->sample_fmt = AV_SAMPLE_FMT_FLTP;
        codec_->sample_rate = rate;
        av_.channelLayoutDefault(&codec_->ch_layout, settings.channelCount);
        codec_->bit_rate = settings.bitRate;
        codec_->profile = FF_PROFILE_AAC_LOW;
        // A time base of one over the sample rate makes each pts a sample count, which is how
        // sendFrame advances nextPts_.
        codec_->time_base = AVRational{1, rate};
        codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER; // the MPEG-4 container carries the decoder configuration
        // The encoder's closing statistics ("Qavg") would land on stderr at the default level; failures reach the
        // caller through return codes, so its own lines move two levels down.
        codec_->log_level_offset = AV_LOG_VERBOSE - AV_LOG_INFO;
        if (const int result = av_.open(codec_.get(), codec, nullptr); result < 0) {
            failStep(AacFileWriterErrorCode::writerUnavailable, "opening the AAC encoder", result);
        }
        // Allocated once and reused for every frame and packet of the session.
        frame_.reset(av_.frameAlloc());
        packet_.reset(av_.packetAlloc());
        if (!frame_ || !packet_) {
            failStep(AacFileWriterErrorCode::writerUnavailable, "allocating frames", AVERROR(ENOMEM));
        }
    }

    void openContainer() {
        AVFormatContext* format = nullptr;
        // With no format given, the container is chosen from the file name alone.
        const int allocated = av_.allocOutputContext(&format, nullptr, nullptr, kContainerFileName);
        format_.reset(format);
        // The context is taken into format_ before the check, so it is released even when the
        // result reports failure.
        if (allocated < 0 || !format_) {
            failStep(AacFileWriterErrorCode::writerUnavailable, "creating the M4A container", allocated);
        }
        auto* buffer = static_cast<unsigned char*>(av_.malloc(kIoBufferBytes));
        if (buffer == nullptr) {
            failStep(AacFileWriterErrorCode::writerUnavailable, "allocating the output buffer", AVERROR(ENOMEM));
        }
        io_.reset(
            av_.ioAllocContext(buffer, kIoBufferBytes, 1, &descriptor_, nullptr, writeToDescriptor, seekDescriptor));
        if (!io_) {
            // The context was not created, so nothing else owns the buffer yet.
            av_.free(buffer);
            failStep(AacFileWriterErrorCode::writerUnavailable, "creating the output", AVERROR(ENOMEM));
        }
        // Marks the output seekable so that, through seekDescriptor, the muxer can go back into
        // bytes it already wrote.
        io_->seekable = AVIO_SEEKABLE_NORMAL;
        format_->pb = io_.get();
        // Custom I/O tells libavformat that pb belongs to the caller; io_'s own deleter releases
        // it.
        format_->flags |= AVFMT_FLAG_CUSTOM_IO;

        stream_ = av_.newStream(format_.get(), nullptr);
        if (stream_ == nullptr) {
            failStep(AacFileWriterErrorCode::writerUnavailable, "adding the audio track", AVERROR(ENOMEM));
        }
        // The stream starts with the encoder's time base, but writeHeader may change it, which is
        // why encode rescales every packet.
        stream_->time_base = codec_->time_base;
        if (const int result = av_.parametersFromContext(stream_->codecpar, codec_.get()); result < 0) {
            failStep(AacFileWriterErrorCode::writerUnavailable, "describing the audio track", result);
        }
        if (const int result = av_.writeHeader(format_.get(), nullptr); result < 0) {
            failStep(AacFileWriterErrorCode::writerUnavailable, "writing the container header", result);
        }
    }

    void sendFrame(std::span<const float> samples, std::size_t frameLength) {
        // Drops the previous frame's buffer so that frameGetBuffer can allocate one sized for
        // frameLength samples on the same AVFrame.
        av_.frameUnref(frame_.get());
        frame_->format = codec_->sample_fmt;
        frame_->sample_rate = codec_->sample_rate;
        frame_->nb_samples = static_cast<int>(frameLength);
        frame_->pts = nextPts_;
        if (const int result = av_.channelLayoutCopy(&frame_->ch_layout, &codec_->ch_layout); result < 0) {
            failStep(AacFileWriterErrorCode::writeFailed, "preparing a frame", result);
        }
        if (const int result = av_.frameGetBuffer(frame_.get(), 0); result < 0) {
            failStep(AacFileWriterErrorCode::writeFailed, "allocating a frame", result);
        }
        auto* channel = reinterpret_cast<float*>(frame_->data[0]);
        std::copy(samples.begin(), samples.end(), channel);
        // Zero-pads a short final chunk up to frameLength; when frameLength equals samples.size()
        // the range is empty.
        std::fill(channel + samples.size(), channel + frameLength, 0.0f);
        nextPts_ += static_cast<std::int64_t>(frameLength);
        encode(frame_.get());
    }

    // Hands one frame (or, with none, the end of the input) to the encoder and muxes every packet it gives back.
    void encode(const AVFrame* frame) {
        if (const int result = av_.sendFrame(codec_.get(), frame); result < 0) {
            failStep(AacFileWriterErrorCode::writeFailed, "encoding", result);
        }
        while (true) {
            const int received = av_.receivePacket(codec_.get(), packet_.get());
            // EAGAIN means the encoder wants more input, and EOF means it is fully drained after
            // the null frame; neither is a failure.
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
                return;
            }
            if (received < 0) {
                failStep(AacFileWriterErrorCode::writeFailed, "encoding", received);
            }
            av_.packetRescaleTs(packet_.get(), codec_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            if (const int result = av_.interleavedWriteFrame(format_.get(), packet_.get()); result < 0) {
                failStep(AacFileWriterErrorCode::writeFailed, "writing a packet", result);
            }
        }
    }

    [[noreturn]] void failStep(AacFileWriterErrorCode code, const std::string& step, int avError) const {
        throw AacFileWriterError(code, step + ": " + describe(av_, avError));
    }

    const LibavFunctions& av_;
    int descriptor_;
    std::unique_ptr<AVCodecContext, CodecContextDeleter> codec_;
    std::unique_ptr<AVFrame, FrameDeleter> frame_;
    std::unique_ptr<AVPacket, PacketDeleter> packet_;
    // Declared before the format context so that the container is released first and the output after it.
    std::unique_ptr<AVIOContext, IoContextDeleter> io_;
    std::unique_ptr<AVFormatContext, FormatContextDeleter> format_;
    // Owned by format_; set in openContainer and read by encode for its index and time base.
    AVStream* stream_ = nullptr;
    // The next frame's pts in samples, advanced by each frame's full length, padding included.
    std::int64_t nextPts_ = 0;
};

} // namespace

LibavAacFileWriter::LibavAacFileWriter() = default;
LibavAacFileWriter::~LibavAacFileWriter() = default;

// The mutex keeps concurrent first calls from loading twice. A failed load leaves functions_
// empty, so the next call tries again.
const LibavFunctions& LibavAacFileWriter::libav() {
    const std::lock_guard lock(loadMutex_);
    if (!functions_) {
        auto loaded = LibavFunctions::load();
        if (!loaded) {
            fail(AacFileWriterErrorCode::writerUnavailable, "loading libav: " + loaded.error());
        }
        // The reference returned stays valid for the writer's lifetime because the table is never
        // replaced once set.
        functions_ = std::make_unique<const LibavFunctions>(*loaded);
    }
    return *functions_;
}

// A failed load leaves functions_ empty, so writeFile's own call to libav() tries again and throws
// then.
void LibavAacFileWriter::prepare() {
    try {
        (void)libav();
    } catch (const AacFileWriterError&) {
        // The first write reports it.
    }
}

// Whether the write finishes or throws, the session's members release the encoder, frames,
// container and output; the descriptor is never closed here.
void LibavAacFileWriter::writeFile(int descriptor, std::span<const float> samples, const AacFileSettings& settings) {
    M4aWriteSession session(libav(), descriptor, settings);
    session.writeSamples(samples);
    session.finish();
}

} // namespace orvane::platform::linux_host
