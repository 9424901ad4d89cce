#include "platform/linux/media/PulseAudioPlayer.h"

#include "concurrency/Executor.h"
#include "platform/linux/ScopedDescriptor.h"
#include "platform/linux/media/LibavAudioDecoder.h"
#include "platform/linux/media/LibavFunctions.h"
#include "platform/linux/media/PulseConnection.h"
#include "platform/linux/media/PulseDevices.h"
#include "platform/linux/media/SoxrStreamResampler.h"

#include <pulse/channelmap.h>
#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/sample.h>
#include <pulse/stream.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

namespace orvane::platform::linux_host {
namespace {

// What the server keeps buffered ahead of the speaker: a recording is no call, so a generous buffer that rides out a
// busy machine without a gap is worth more than low latency. Pausing and stopping still act at once: the server takes
// back what the speaker has not played yet.
constexpr pa_usec_t kPlaybackBufferMicroseconds = 1'000'000;
constexpr std::size_t kDecodeChunkFrames = 2048;

[[noreturn]] void refusePlayer(AudioPlayerErrorCode code, const std::string& reason) {
    throw AudioPlayerError(code, reason);
}

// The finish report's way to the main executor. Only the main thread touches it; `epoch` changes whenever a report
// still on its way must be dropped (a stop, a new stream), and `onEnd` is cleared when the player goes.
struct PlaybackEndRelay {
    std::function<void()> onEnd;
    std::function<void()> handler;
    std::uint64_t epoch = 0;
};

// The audio as the output wants it: decoded, then resampled where the file's rate is not the output's.
class PlaybackSource {
public:
    PlaybackSource(std::unique_ptr<LibavAudioDecoder> decoder, std::unique_ptr<SoxrStreamResampler> resampler)
        : decoder_(std::move(decoder)), resampler_(std::move(resampler)),
          channels_(static_cast<std::size_t>(decoder_->format().channelCount)) {
        if (resampler_)
            input_.resize(kDecodeChunkFrames * channels_);
    }

    std::size_t channels() const { return channels_; }

    // Fills `out` (interleaved) as far as the audio goes; fewer frames than asked only at its end.
    std::size_t produce(std::span<float> out) {
        if (!resampler_) {
            auto got = decoder_->read(out);
            return got ? *got : 0; // the file changed since it was checked: its end comes early
        }
        std::size_t done = 0;
        const std::size_t wanted = out.size() / channels_;
        while (done < wanted) {
            const auto rest = out.subspan(done * channels_);
            if (inputOffset_ == inputFill_ && !decoderOver_)
                refill();
            if (inputOffset_ < inputFill_) {
                auto step = resampler_->process(
                    std::span<const float>(input_).subspan(inputOffset_, inputFill_ - inputOffset_), rest);
                if (!step || (step->consumedFrames == 0 && step->producedFrames == 0))
                    break;
                inputOffset_ += step->consumedFrames * channels_;
                done += step->producedFrames;
                continue;
            }
            auto tail = resampler_->drain(rest);
            if (!tail || *tail == 0)
                break;
            done += *tail;
        }
        return done;
    }

private:
    void refill() {
        auto got = decoder_->read(input_);
        inputOffset_ = 0;
        inputFill_ = got ? *got * channels_ : 0;
        decoderOver_ = inputFill_ == 0;
    }

    std::unique_ptr<LibavAudioDecoder> decoder_;
    std::unique_ptr<SoxrStreamResampler> resampler_;
    std::size_t channels_;
    std::vector<float> input_;
    std::size_t inputOffset_ = 0;
    std::size_t inputFill_ = 0;
    bool decoderOver_ = false;
};

class PulseAudioPlayer final : public AudioPlayer {
public:
    PulseAudioPlayer(concurrency::Executor& main, const LibavFunctions& av, ScopedDescriptor file,
                     std::unique_ptr<PulseConnection> connection, int outputRate)
        : main_(main), av_(av), file_(std::move(file)), connection_(std::move(connection)), outputRate_(outputRate),
          relay_(std::make_shared<PlaybackEndRelay>()) {
        relay_->onEnd = [this] { playedToEnd(); };
    }

    ~PulseAudioPlayer() override {
        relay_->onEnd = nullptr;
        relay_->handler = nullptr;
        PulseConnection::Lock lock(*connection_);
        releaseStream();
        source_.reset();
    }

    bool prepareToPlay() override { return !stopped_; }

    bool play() override {
        if (stopped_)
            return false;
        if (playing_)
            return true;
        PulseConnection::Lock lock(*connection_);
        if (stream_) {
            cork(false);
        } else if (!startStream()) {
            return false;
        }
        playing_ = true;
        return true;
    }

    void pause() override {
        if (!playing_)
            return;
        playing_ = false;
        PulseConnection::Lock lock(*connection_);
        cork(true);
    }

    void stop() override {
        if (stopped_)
            return;
        stopped_ = true;
        playing_ = false;
        ++relay_->epoch;
        {
            PulseConnection::Lock lock(*connection_);
            releaseStream();
            source_.reset();
        }
        file_ = ScopedDescriptor();
    }

    bool isPlaying() const override { return playing_; }

    void setFinishHandler(std::function<void()> handler) override { relay_->handler = std::move(handler); }

private:
    // Main thread, under the lock: a new stream from the start of the file (again, after it played to its end).
    bool startStream() {
        if (!source_ && !openSource())
            return false;
        if (!connection_->ensureConnected())
            return false;
        spec_ = pa_sample_spec{.format = PA_SAMPLE_FLOAT32NE,
                               .rate = static_cast<std::uint32_t>(outputRate_),
                               .channels = static_cast<std::uint8_t>(source_->channels())};
        pa_channel_map map;
        pa_channel_map_init_extend(&map, spec_.channels, PA_CHANNEL_MAP_DEFAULT);
        stream_ = pa_stream_new(connection_->context(), "Orvane playback", &spec_, &map);
        if (!stream_)
            return false;
        streamEpoch_ = ++relay_->epoch;
        sourceOver_ = false;
        pa_stream_set_state_callback(
            stream_, [](pa_stream*, void* self) { static_cast<PulseAudioPlayer*>(self)->connection_->signal(); }, this);
        pa_stream_set_write_callback(
            stream_,
            [](pa_stream*, size_t bytes, void* self) { static_cast<PulseAudioPlayer*>(self)->writable(bytes); }, this);
        const auto bufferBytes = static_cast<std::uint32_t>(pa_usec_to_bytes(kPlaybackBufferMicroseconds, &spec_));
        const auto unset = static_cast<std::uint32_t>(-1);
        pa_buffer_attr attributes{
            .maxlength = unset, .tlength = bufferBytes, .prebuf = unset, .minreq = unset, .fragsize = unset};
        // The default output: the server follows the user's choice of speaker.
        if (pa_stream_connect_playback(stream_, nullptr, &attributes, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0) {
            releaseStream();
            return false;
        }
        const bool settled = connection_->waitUntil([&] {
            const auto state = pa_stream_get_state(stream_);
            return state == PA_STREAM_READY || state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
        });
        if (!settled || pa_stream_get_state(stream_) != PA_STREAM_READY) {
            releaseStream();
            return false;
        }
        return true;
    }

    bool openSource() {
        auto decoder = LibavAudioDecoder::open(av_, file_.get());
        if (!decoder)
            return false;
        const auto format = (*decoder)->format();
        std::unique_ptr<SoxrStreamResampler> resampler;
        if (format.sampleRate != outputRate_) {
            auto made =
                SoxrStreamResampler::make(format.sampleRate, outputRate_, static_cast<unsigned>(format.channelCount));
            if (!made)
                return false;
            resampler = std::move(*made);
        }
        source_.emplace(std::move(*decoder), std::move(resampler));
        return true;
    }

    void cork(bool corked) {
        if (!stream_)
            return;
        if (pa_operation* operation = pa_stream_cork(stream_, corked ? 1 : 0, nullptr, nullptr))
            pa_operation_unref(operation);
    }

    // Under the lock: the stream and a drain still waiting go; no callback of theirs runs afterwards.
    void releaseStream() {
        if (drain_) {
            pa_operation_cancel(drain_);
            pa_operation_unref(drain_);
            drain_ = nullptr;
        }
        if (!stream_)
            return;
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        const auto state = pa_stream_get_state(stream_);
        if (state == PA_STREAM_READY || state == PA_STREAM_CREATING)
            pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }

    // Loop thread: the server has room for `bytes` more.
    void writable(std::size_t bytes) {
        if (sourceOver_ || !source_)
            return;
        const std::size_t frameBytes = pa_frame_size(&spec_);
        while (bytes >= frameBytes) {
            void* data = nullptr;
            std::size_t room = bytes;
            if (pa_stream_begin_write(stream_, &data, &room) < 0 || data == nullptr)
                return;
            room = std::min(room, bytes);
            const std::size_t frames = room / frameBytes;
            const std::size_t produced =
                source_->produce(std::span<float>(static_cast<float*>(data), frames * source_->channels()));
            if (produced > 0)
                pa_stream_write(stream_, data, produced * frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
            else
                pa_stream_cancel_write(stream_);
            if (produced < frames) {
                sourceOver_ = true;
                drain_ = pa_stream_drain(stream_, &PulseAudioPlayer::drained, this);
                return;
            }
            bytes -= produced * frameBytes;
        }
    }

    // Loop thread: everything written has been played.
    static void drained(pa_stream*, int success, void* self) {
        auto* player = static_cast<PulseAudioPlayer*>(self);
        if (player->drain_) {
            pa_operation_unref(player->drain_);
            player->drain_ = nullptr;
        }
        if (!success)
            return;
        player->main_.post([relay = player->relay_, epoch = player->streamEpoch_] {
            if (relay->epoch != epoch || !relay->onEnd)
                return;
            relay->onEnd();
            // The handler may destroy the player: nothing of it is touched afterwards.
            if (auto handler = relay->handler)
                handler();
        });
    }

    // Main thread: the end was reached; a later play starts from the beginning.
    void playedToEnd() {
        playing_ = false;
        PulseConnection::Lock lock(*connection_);
        releaseStream();
        source_.reset();
    }

    concurrency::Executor& main_;
    const LibavFunctions& av_;
    ScopedDescriptor file_;
    std::unique_ptr<PulseConnection> connection_;
    const int outputRate_;
    std::shared_ptr<PlaybackEndRelay> relay_;
    // Main thread only.
    bool playing_ = false;
    bool stopped_ = false;
    // Under the connection's lock (the loop thread's callbacks hold it).
    std::optional<PlaybackSource> source_;
    pa_stream* stream_ = nullptr;
    pa_operation* drain_ = nullptr;
    pa_sample_spec spec_{};
    std::uint64_t streamEpoch_ = 0;
    bool sourceOver_ = false;
};

// The rate of the server's default output, which the player plays at so that the server has nothing to convert.
std::expected<int, std::string> defaultOutputRate(PulseConnection& connection) {
    PulseConnection::Lock lock(connection);
    if (!connection.ensureConnected())
        return std::unexpected("no sound server answers");
    auto defaults = PulseDevices::defaults(connection);
    if (!defaults || defaults->sink.empty())
        return std::unexpected("the sound server has no output");
    auto sink = PulseDevices::byName(connection, PulseDevices::Kind::sink, defaults->sink);
    if (!sink || !*sink || (*sink)->format.sampleRate <= 0)
        return std::unexpected("the sound server's output cannot be read");
    return static_cast<int>((*sink)->format.sampleRate);
}

} // namespace

PulseAudioPlayerFactory::PulseAudioPlayerFactory(concurrency::Executor& main, Logger logger, Options options)
    : main_(main), logger_(std::move(logger)), options_(std::move(options)) {}

PulseAudioPlayerFactory::~PulseAudioPlayerFactory() = default;

const LibavFunctions& PulseAudioPlayerFactory::libav() {
    if (!functions_) {
        auto loaded = LibavFunctions::load();
        if (!loaded)
            refusePlayer(AudioPlayerErrorCode::unavailable, "libav cannot be loaded: " + loaded.error());
        functions_ = std::make_unique<const LibavFunctions>(*loaded);
    }
    return *functions_;
}

std::unique_ptr<AudioPlayer> PulseAudioPlayerFactory::makePlayer(int descriptor) {
    try {
        return makeCheckedPlayer(descriptor);
    } catch (const AudioPlayerError& error) {
        logger_.notice("audio_player_refused", {{"reason", std::string(error.what()), Privacy::publicValue}});
        throw;
    }
}

std::unique_ptr<AudioPlayer> PulseAudioPlayerFactory::makeCheckedPlayer(int descriptor) {
    struct ::stat status {};
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        refusePlayer(AudioPlayerErrorCode::unreadableFile, "not an open regular file");
    if (status.st_size == 0)
        refusePlayer(AudioPlayerErrorCode::unsupportedFormat, "the file holds no audio");
    ScopedDescriptor file(::fcntl(descriptor, F_DUPFD_CLOEXEC, 0));
    if (!file)
        refusePlayer(AudioPlayerErrorCode::unreadableFile,
                     std::string("cannot hold the file: ") + std::strerror(errno));
    const LibavFunctions& av = libav();
    if (auto checked = checkAudioFilePlaysThrough(av, file.get()); !checked)
        refusePlayer(AudioPlayerErrorCode::unsupportedFormat, checked.error());
    std::unique_ptr<PulseConnection> connection;
    try {
        connection = std::make_unique<PulseConnection>(
            PulseConnection::Options{.server = options_.server, .clientName = "Orvane playback"});
    } catch (const std::runtime_error& error) {
        refusePlayer(AudioPlayerErrorCode::unavailable, error.what());
    }
    const auto rate = defaultOutputRate(*connection);
    if (!rate)
        refusePlayer(AudioPlayerErrorCode::unavailable, rate.error());
    return std::make_unique<PulseAudioPlayer>(main_, av, std::move(file), std::move(connection), *rate);
}

} // namespace orvane::platform::linux_host
