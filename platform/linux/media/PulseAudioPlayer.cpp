#include "platform/linux/media/PulseAudioPlayer.h"

#include "concurrency/Executor.h"
#include "platform/linux/ScopedDescriptor.h"
#include "platform/linux/media/LibavFunctions.h"
#include "platform/linux/media/PlaybackSource.h"
#include "platform/linux/media/PulseConnection.h"
#include "platform/linux/media/PulseDevices.h"

#include <pulse/channelmap.h>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/operation.h>
#include <pulse/sample.h>
#include <pulse/stream.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>

namespace orvane::platform::linux_host {

// libav, loaded by the first player that starts, on its starting thread: opening its libraries takes long enough to
// be felt on the main thread.
class LibavLoader {
public:
    const std::expected<LibavFunctions, std::string>& functions() {
        std::call_once(once_, [this] { loaded_ = LibavFunctions::load(); });
        return *loaded_;
    }

private:
    std::once_flag once_;
    std::optional<std::expected<LibavFunctions, std::string>> loaded_;
};

namespace {

using Ending = AudioPlaybackEnding;

// What the server keeps buffered ahead of the speaker: a recording is no call, so a generous buffer that rides out a
// busy machine without a gap is worth more than low latency. Pausing and stopping still act at once: the server takes
// back what the speaker has not played yet.
constexpr pa_usec_t kPlaybackBufferMicroseconds = 1'000'000;

// Under the connection's lock: the rate of the server's default output, which the player plays at so that the server
// has nothing to convert.
std::expected<int, std::string> defaultOutputRate(PulseConnection& connection) {
    auto defaults = PulseDevices::defaults(connection);
    if (!defaults || defaults->sink.empty())
        return std::unexpected("the sound server has no output");
    auto sink = PulseDevices::byName(connection, PulseDevices::Kind::sink, defaults->sink);
    if (!sink || !*sink || (*sink)->format.sampleRate <= 0)
        return std::unexpected("the sound server's output cannot be read");
    return static_cast<int>((*sink)->format.sampleRate);
}

class PulseAudioPlayer;

// The way from the player's threads to the main executor. Only the main thread touches it; the player clears
// `player` when it goes, so a report still on its way then is dropped.
struct PlayerReports {
    PulseAudioPlayer* player = nullptr;
};

class PulseAudioPlayer final : public AudioPlayer {
public:
    PulseAudioPlayer(concurrency::Executor& main, Logger logger, std::shared_ptr<LibavLoader> libav,
                     ScopedDescriptor file, PulseAudioPlayerFactory::Options options, AudioDecodeLimits limits)
        : main_(main), logger_(std::move(logger)), libav_(std::move(libav)), file_(std::move(file)),
          options_(std::move(options)), limits_(limits), reports_(std::make_shared<PlayerReports>()) {
        reports_->player = this;
    }

    ~PulseAudioPlayer() override {
        reports_->player = nullptr;
        release();
    }

    bool play() override {
        switch (phase_) {
        case Phase::ended:
            return false;
        case Phase::idle:
            begin();
            return true;
        case Phase::running:
            askPause(false);
            return true;
        }
        return false;
    }

    void pause() override {
        if (phase_ == Phase::running)
            askPause(true);
    }

    void stop() override {
        const bool wasRunning = phase_ == Phase::running;
        if (phase_ == Phase::ended)
            return;
        phase_ = Phase::ended;
        release();
        if (!wasRunning)
            return;
        main_.post([reports = reports_] {
            if (reports->player)
                reports->player->reportEnd(Ending::of(Ending::Kind::stopped));
        });
    }

    bool isPlaying() const override {
        if (phase_ != Phase::running)
            return false;
        if (!connection_)
            return !pauseAsked_;
        PulseConnection::Lock lock(*connection_);
        return !pauseAsked_;
    }

    void setHandlers(AudioPlaybackHandlers handlers) override { handlers_ = std::move(handlers); }

private:
    enum class Phase { idle, running, ended };

    // Main thread: records the owner's latest wish and brings the stream to it if it is ready; a stream still being
    // created takes it once it is ready.
    void askPause(bool pause) {
        if (!connection_) {
            pauseAsked_ = pause; // no connection, so no other thread: the start was refused already
            return;
        }
        PulseConnection::Lock lock(*connection_);
        pauseAsked_ = pause;
        applyAskedPause();
    }

    // Main thread: the first play. The connection's loop thread starts here, everything slow on the starting thread.
    void begin() {
        phase_ = Phase::running;
        try {
            connection_ = std::make_unique<PulseConnection>(
                PulseConnection::Options{.server = options_.server, .clientName = "Orvane playback"});
        } catch (const std::runtime_error& error) {
            refuse(AudioPlayerErrorCode::unavailable, error.what());
            return;
        }
        starter_ = std::thread([this] { start(); });
    }

    // Starting thread: check the file, connect, open the stream. Gives up quietly once the player is released.
    void start() {
        const auto& av = libav_->functions();
        if (!av) {
            refuse(AudioPlayerErrorCode::unavailable, "libav cannot be loaded: " + av.error());
            return;
        }
        if (auto checked = checkAudioFilePlaysThrough(*av, file_.get(), limits_, &cancelled_); !checked) {
            refuseDecoding(checked.error());
            return;
        }
        int rate = 0;
        {
            PulseConnection::Lock lock(*connection_);
            if (!connection_->ensureConnected()) {
                if (!cancelled_)
                    refuse(AudioPlayerErrorCode::unavailable, "no sound server answers");
                return;
            }
            const auto found = defaultOutputRate(*connection_);
            if (!found) {
                if (!cancelled_)
                    refuse(AudioPlayerErrorCode::unavailable, found.error());
                return;
            }
            rate = *found;
        }
        auto source = PlaybackSource::open(*av, file_.get(), rate, limits_, &cancelled_);
        if (!source) {
            refuseDecoding(source.error());
            return;
        }
        PulseConnection::Lock lock(*connection_);
        if (cancelled_)
            return;
        source_ = std::move(*source);
        if (!openStream(rate)) {
            if (!cancelled_)
                refuse(AudioPlayerErrorCode::unavailable, "the sound server refused the stream");
            return;
        }
        main_.post([reports = reports_] {
            if (reports->player)
                reports->player->reportStarted();
        });
    }

    void refuseDecoding(const AudioDecodeFailure& failure) {
        switch (failure.kind) {
        case AudioDecodeFailure::Kind::cancelled:
            return;
        case AudioDecodeFailure::Kind::tooLong:
            refuse(AudioPlayerErrorCode::tooLong, failure.reason);
            return;
        case AudioDecodeFailure::Kind::unsupported:
            refuse(AudioPlayerErrorCode::unsupportedFormat, failure.reason);
            return;
        }
    }

    // Any thread.
    void refuse(AudioPlayerErrorCode code, const std::string& reason) {
        logger_.notice("audio_player_refused", {{"reason", reason, Privacy::publicValue}});
        postEnd(Ending::refusedFor(code, reason));
    }

    // Any thread: the end as the player's threads saw it; the first to reach the main thread counts.
    void postEnd(Ending ending) {
        main_.post([reports = reports_, ending = std::move(ending)] {
            if (reports->player)
                reports->player->endOnMain(ending);
        });
    }

    // Main thread.
    void reportStarted() {
        if (phase_ != Phase::running)
            return;
        if (auto handler = handlers_.started)
            handler();
    }

    void endOnMain(const Ending& ending) {
        if (phase_ == Phase::ended)
            return;
        phase_ = Phase::ended;
        release();
        reportEnd(ending);
    }

    void reportEnd(const Ending& ending) {
        // The handler may destroy the player: nothing of it is touched afterwards.
        if (auto handler = handlers_.ended)
            handler(ending);
    }

    // Main thread: the starting thread, the stream, the connection with its loop thread and the file go, in that
    // order, before this returns.
    void release() {
        cancelled_ = true;
        if (connection_) {
            PulseConnection::Lock lock(*connection_);
            connection_->interrupt();
        }
        if (starter_.joinable())
            starter_.join();
        if (connection_) {
            {
                PulseConnection::Lock lock(*connection_);
                releaseStream();
                source_.reset();
            }
            connection_.reset();
        }
        file_ = ScopedDescriptor();
    }

    // Starting thread, under the lock.
    bool openStream(int rate) {
        spec_ = pa_sample_spec{.format = PA_SAMPLE_FLOAT32NE,
                               .rate = static_cast<std::uint32_t>(rate),
                               .channels = static_cast<std::uint8_t>(source_->channels())};
        pa_channel_map map;
        pa_channel_map_init_extend(&map, spec_.channels, PA_CHANNEL_MAP_DEFAULT);
        stream_ = pa_stream_new(connection_->context(), "Orvane playback", &spec_, &map);
        if (!stream_)
            return false;
        pa_stream_set_state_callback(stream_, &PulseAudioPlayer::streamStateChanged, this);
        pa_stream_set_write_callback(
            stream_,
            [](pa_stream*, size_t bytes, void* self) { static_cast<PulseAudioPlayer*>(self)->writable(bytes); }, this);
        const auto bufferBytes = static_cast<std::uint32_t>(pa_usec_to_bytes(kPlaybackBufferMicroseconds, &spec_));
        const auto unset = static_cast<std::uint32_t>(-1);
        pa_buffer_attr attributes{
            .maxlength = unset, .tlength = bufferBytes, .prebuf = unset, .minreq = unset, .fragsize = unset};
        // The default output: the server follows the user's choice of speaker. A pause asked for before now holds from
        // the start; one asked for while the server creates the stream is applied once it is ready.
        const auto flags = pauseAsked_ ? PA_STREAM_START_CORKED : PA_STREAM_NOFLAGS;
        if (pa_stream_connect_playback(stream_, nullptr, &attributes, flags, nullptr, nullptr) < 0)
            return false;
        const bool settled = connection_->waitUntil([&] {
            const auto state = pa_stream_get_state(stream_);
            return state == PA_STREAM_READY || state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
        });
        if (!settled || pa_stream_get_state(stream_) != PA_STREAM_READY)
            return false;
        streamReady_ = true;
        return true;
    }

    // Under the lock: a ready stream is corked exactly when the owner's latest ask was a pause. Whoever sees the stream
    // ready applies it: the main thread asking, or the loop thread as the stream gets ready, whichever comes second.
    void applyAskedPause() {
        if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY)
            return;
        if ((pa_stream_is_corked(stream_) == 1) == pauseAsked_)
            return;
        if (pauseAsked_)
            cancelDrain();
        if (pa_operation* operation = pa_stream_cork(stream_, pauseAsked_ ? 1 : 0, nullptr, nullptr))
            pa_operation_unref(operation);
        drainIfPlaying();
    }

    // Under the lock, the stream ready: once the whole file is written, asks the server to tell when the output has
    // played it. Only while the stream plays: a paused stream does not drain however long the pause, and the client
    // library gives up on a request unanswered for half a minute, which would end a long pause as a failure.
    void drainIfPlaying() {
        if (!sourceOver_ || drain_ || pa_stream_is_corked(stream_) != 0)
            return;
        drain_ = pa_stream_drain(stream_, &PulseAudioPlayer::drained, this);
        if (!drain_) {
            // No drain would ever report: the end is now, or there would be none.
            postEnd(Ending::of(Ending::Kind::streamFailed,
                               std::string("the output cannot drain: ") +
                                   pa_strerror(pa_context_errno(pa_stream_get_context(stream_)))));
        }
    }

    // Under the lock: a drain still waiting is forgotten; its answer, should one come, reaches no callback.
    void cancelDrain() {
        if (!drain_)
            return;
        pa_operation_cancel(drain_);
        pa_operation_unref(drain_);
        drain_ = nullptr;
    }

    // Under the lock: the stream and a drain still waiting go; no callback of theirs runs afterwards.
    void releaseStream() {
        cancelDrain();
        if (!stream_)
            return;
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        const auto state = pa_stream_get_state(stream_);
        if (state == PA_STREAM_READY || state == PA_STREAM_CREATING)
            pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
        streamReady_ = false;
    }

    // Loop thread. A stream that gets ready takes the owner's latest play or pause at once, before it is asked for
    // audio. While starting, the starting thread waits for the stream; once it played, a stream that fails or is ended
    // by the server ends the playback, and when the whole connection went with it, the server is gone.
    static void streamStateChanged(pa_stream* stream, void* self) {
        auto* player = static_cast<PulseAudioPlayer*>(self);
        player->connection_->signal();
        const auto state = pa_stream_get_state(stream);
        if (state == PA_STREAM_READY)
            player->applyAskedPause();
        if (!player->streamReady_ || (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED))
            return;
        pa_context* context = pa_stream_get_context(stream);
        const bool serverGone = pa_context_get_state(context) != PA_CONTEXT_READY;
        player->postEnd(Ending::of(serverGone ? Ending::Kind::serverGone : Ending::Kind::streamFailed,
                                   pa_strerror(pa_context_errno(context))));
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
            const std::size_t frames = std::min(room, bytes) / frameBytes;
            if (frames == 0) {
                // Less room than a frame: the server asks again once it has more.
                pa_stream_cancel_write(stream_);
                return;
            }
            const auto produced =
                source_->produce(std::span<float>(static_cast<float*>(data), frames * source_->channels()));
            if (!produced) {
                // The file changed since it was checked, or outgrew the limits: what was heard so far stays heard.
                pa_stream_cancel_write(stream_);
                sourceOver_ = true;
                postEnd(Ending::of(Ending::Kind::streamFailed, produced.error()));
                return;
            }
            if (*produced > 0)
                pa_stream_write(stream_, data, *produced * frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
            else
                pa_stream_cancel_write(stream_);
            if (*produced < frames) {
                sourceOver_ = true;
                drainIfPlaying();
                return;
            }
            bytes -= *produced * frameBytes;
        }
    }

    // Loop thread: everything written has been played.
    static void drained(pa_stream*, int success, void* self) {
        auto* player = static_cast<PulseAudioPlayer*>(self);
        if (player->drain_) {
            pa_operation_unref(player->drain_);
            player->drain_ = nullptr;
        }
        player->postEnd(success ? Ending::of(Ending::Kind::drained)
                                : Ending::of(Ending::Kind::streamFailed, "the output did not drain"));
    }

    concurrency::Executor& main_;
    Logger logger_;
    std::shared_ptr<LibavLoader> libav_;
    ScopedDescriptor file_;
    const PulseAudioPlayerFactory::Options options_;
    const AudioDecodeLimits limits_;
    std::shared_ptr<PlayerReports> reports_;
    // Main thread only.
    AudioPlaybackHandlers handlers_;
    Phase phase_ = Phase::idle;
    std::unique_ptr<PulseConnection> connection_;
    std::thread starter_;
    // Set by the main thread when the player lets go; the starting thread and the decoder give up on seeing it.
    std::atomic<bool> cancelled_ = false;
    // Under the connection's lock (the loop thread's callbacks hold it).
    std::unique_ptr<PlaybackSource> source_;
    pa_stream* stream_ = nullptr;
    bool streamReady_ = false;
    // The owner's latest play or pause: the one record of it, which the stream follows whenever it is ready.
    bool pauseAsked_ = false;
    pa_operation* drain_ = nullptr;
    pa_sample_spec spec_{};
    bool sourceOver_ = false;
};

} // namespace

PulseAudioPlayerFactory::PulseAudioPlayerFactory(concurrency::Executor& main, Logger logger, Options options,
                                                 AudioDecodeLimits limits)
    : main_(main), logger_(std::move(logger)), options_(std::move(options)), limits_(limits),
      libav_(std::make_shared<LibavLoader>()) {}

PulseAudioPlayerFactory::~PulseAudioPlayerFactory() = default;

std::unique_ptr<AudioPlayer> PulseAudioPlayerFactory::makePlayer(int descriptor) {
    const auto refuse = [&](AudioPlayerErrorCode code, const std::string& reason) {
        logger_.notice("audio_player_refused", {{"reason", reason, Privacy::publicValue}});
        throw AudioPlayerError(code, reason);
    };
    struct ::stat status {};
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        refuse(AudioPlayerErrorCode::unreadableFile, "not an open regular file");
    if (status.st_size == 0)
        refuse(AudioPlayerErrorCode::unsupportedFormat, "the file holds no audio");
    ScopedDescriptor file(::fcntl(descriptor, F_DUPFD_CLOEXEC, 0));
    if (!file)
        refuse(AudioPlayerErrorCode::unreadableFile, std::string("cannot hold the file: ") + std::strerror(errno));
    return std::make_unique<PulseAudioPlayer>(main_, logger_, libav_, std::move(file), options_, limits_);
}

} // namespace orvane::platform::linux_host
