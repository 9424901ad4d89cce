/*
 * Records the sound server's default source as 32-bit float and hands it to one tap block in
 * per-channel buffers, and reports configuration changes to observers. installTap, start, stop and
 * removeTap all hold the connection's lock, and a record stream exists only while a tap is
 * installed and the engine runs; the stream and context callbacks run on the connection's loop
 * thread under that same lock. Observers live in a separately locked map; while running, a failed
 * or terminated stream, a change of default source or a lost connection posts the engine's
 * identity to each observer's executor.
 */
#include "platform/linux/media/PulseAudioEngine.h"

#include "platform/linux/media/PulseConnection.h"
#include "platform/linux/media/PulseDevices.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

namespace orvane::platform::linux_host {

namespace {

using PulseDevices::Kind;

// The most frames one tap buffer carries when the tap asks for fewer.
constexpr std::uint32_t kMaxTapFrames = 16384;

class PulseAudioEngine final : public AudioEngine {
public:
    // The handlers capture this; connection_ is declared last, so it is also destroyed before the
    // members those handlers touch.
    PulseAudioEngine(const std::optional<std::string>& server, AudioEngineIdentity identity)
        : identity_(identity), connection_(std::make_unique<PulseConnection>(
                                   PulseConnection::Options{.server = server, .clientName = "Orvane engine"})) {
        connection_->setConnectedHandler([this](pa_context* context) { connected(context); });
        connection_->setLostHandler([this] { lost(); });
    }

    ~PulseAudioEngine() override {
        {
            // With the lock held no read callback is running, and once the stream and tap are gone
            // none can reach the block.
            PulseConnection::Lock lock(*connection_);
            releaseStream();
            tap_.reset();
        }
        // Stops the loop thread before the members its callbacks use go.
        connection_.reset();
    }

    AudioEngineIdentity identity() const override { return identity_; }

    // An empty format comes back when the server is unreachable, has no default source, or the
    // lookup fails or finds nothing.
    AudioStreamFormat inputFormat() override {
        PulseConnection::Lock lock(*connection_);
        if (!connection_->ensureConnected())
            return {};
        auto defaults = PulseDevices::defaults(*connection_);
        if (!defaults || defaults->source.empty())
            return {};
        auto info = PulseDevices::byName(*connection_, Kind::source, defaults->source);
        if (!info || !*info)
            return {};
        return (*info)->format;
    }

    bool canDeliverFloat(const AudioStreamFormat& format) override {
        // The rate must be a whole number within PulseAudio's range: 44100.0 passes, while
        // 44100.5, NaN or 0 fail.
        return format.channelCount > 0 && format.channelCount <= PA_CHANNELS_MAX && std::isfinite(format.sampleRate) &&
               format.sampleRate > 0 && format.sampleRate <= PA_RATE_MAX &&
               format.sampleRate == std::floor(format.sampleRate);
    }

    bool installTap(std::uint32_t bufferFrames, const AudioStreamFormat& format, TapBlock block) override {
        if (!canDeliverFloat(format))
            return false;
        // The deinterleaved buffers are made here, so the I/O thread never allocates.
        Tap tap;
        tap.block = std::move(block);
        tap.format = format;
        // A request of 0 frames becomes 1, and one of 20000 becomes 16384. Storage is planar:
        // channel c starts at c times capacity, so with a capacity of 1024 and 2 channels the 2048
        // floats split at 0 and 1024.
        tap.capacity = std::clamp<std::uint32_t>(bufferFrames, 1, kMaxTapFrames);
        tap.storage.assign(static_cast<std::size_t>(tap.capacity) * format.channelCount, 0.0f);
        for (std::uint32_t channel = 0; channel < format.channelCount; ++channel)
            tap.pointers.push_back(tap.storage.data() + static_cast<std::size_t>(channel) * tap.capacity);
        tap.readPointers.assign(tap.pointers.begin(), tap.pointers.end());
        PulseConnection::Lock lock(*connection_);
        // The old stream was opened in the old tap's format, so it goes before tap_ is replaced
        // and a new one is opened in the new format when running. A failed open is ignored here:
        // the tap stays installed and true is still returned.
        releaseStream();
        tap_ = std::move(tap);
        if (running_.load())
            (void)openStream();
        return true;
    }

    void removeTap() override {
        // Callbacks run on the loop's thread with its lock held: once this holds the lock and the stream is gone,
        // the block is neither running nor called again.
        PulseConnection::Lock lock(*connection_);
        releaseStream();
        tap_.reset();
    }

    void prepare() override {
        PulseConnection::Lock lock(*connection_);
        (void)connection_->ensureConnected();
    }

    std::expected<void, AudioEngineStartError> start() override {
        PulseConnection::Lock lock(*connection_);
        // Starting twice is a no-op that succeeds.
        if (running_.load())
            return {};
        if (!connection_->ensureConnected())
            return std::unexpected(AudioEngineStartError{.status = AudioHardwareStatus::notRunning,
                                                         .localizedDescription = "The sound server is not running."});
        if (tap_) {
            if (auto failure = openStream())
                return std::unexpected(*failure);
        }
        // running_ is set only after the stream opened, so a failed start leaves the engine
        // stopped with no stream.
        running_.store(true);
        return {};
    }

    void stop() override {
        PulseConnection::Lock lock(*connection_);
        // The tap is kept, so a later start opens a stream for it again.
        releaseStream();
        running_.store(false);
    }

    void reset() override { stop(); }

    bool isRunning() override { return running_.load(); }

    concurrency::Subscription observeConfigurationChanges(concurrency::Executor& deliverOn,
                                                          ConfigurationChangeHandler handler) override {
        // Shared with every task posted for this observer, so a change already queued when the
        // subscription ends is skipped when it runs.
        auto active = std::make_shared<std::atomic<bool>>(true);
        std::uint64_t key;
        {
            std::lock_guard lock(observers_->mutex);
            // Keys come from a per-engine counter, so each subscription erases only its own entry.
            key = observers_->next++;
            observers_->entries.emplace(key, Observer{&deliverOn, std::move(handler), active});
        }
        {
            // Connecting subscribes to the server's changes, so a later default move is heard.
            PulseConnection::Lock lock(*connection_);
            (void)connection_->ensureConnected();
        }
        // The weak pointer lets the subscription outlive the engine: ending it then only clears
        // the flag.
        return concurrency::Subscription([weak = std::weak_ptr<Observers>(observers_), key, active] {
            active->store(false);
            if (auto observers = weak.lock()) {
                std::lock_guard lock(observers->mutex);
                observers->entries.erase(key);
            }
        });
    }

private:
    struct Tap {
        TapBlock block;
        AudioStreamFormat format;
        // Frames per channel buffer, between 1 and kMaxTapFrames.
        std::uint32_t capacity = 0;
        std::vector<float> storage;
        std::vector<float*> pointers;
        std::vector<const float*> readPointers;
    };
    struct Observer {
        concurrency::Executor* deliverOn;
        ConfigurationChangeHandler handler;
        std::shared_ptr<std::atomic<bool>> active;
    };
    // Held through a shared_ptr so that subscriptions can reach the map through a weak_ptr.
    struct Observers {
        std::mutex mutex;
        std::map<std::uint64_t, Observer> entries;
        std::uint64_t next = 0;
    };

    // Under the lock, with a tap: a record stream of the default source in the tap's format.
    std::optional<AudioEngineStartError> openStream() {
        // Returns nothing on success, with stream_ ready and its callbacks pointing at this; on
        // any failure the stream is released and the reason is returned.
        if (!connection_->ensureConnected())
            return AudioEngineStartError{.status = AudioHardwareStatus::notRunning,
                                         .localizedDescription = "The sound server is not running."};
        pa_sample_spec spec{.format = PA_SAMPLE_FLOAT32NE,
                            .rate = static_cast<std::uint32_t>(tap_->format.sampleRate),
                            .channels = static_cast<std::uint8_t>(tap_->format.channelCount)};
        pa_channel_map map;
        // Builds a map for the channel count from PulseAudio's default mapping, so counts without
        // a standard layout still get a map.
        pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
        stream_ = pa_stream_new(connection_->context(), "Orvane dictation input", &spec, &map);
        if (!stream_)
            return failure();
        // Four bytes per channel, e.g. 8 for stereo; read divides fragment sizes by it.
        frameBytes_ = pa_frame_size(&spec);
        pa_stream_set_state_callback(
            stream_, [](pa_stream*, void* self) { static_cast<PulseAudioEngine*>(self)->streamStateChanged(); }, this);
        pa_stream_set_read_callback(
            stream_, [](pa_stream* stream, size_t, void* self) { static_cast<PulseAudioEngine*>(self)->read(stream); },
            this);
        // -1 leaves each field to the server except fragsize, which asks for fragments of one tap
        // buffer: a capacity of 1024 in stereo asks for 8192 bytes. PA_STREAM_ADJUST_LATENCY lets
        // the server adjust the source's latency to that size.
        pa_buffer_attr attributes{
            .maxlength = static_cast<std::uint32_t>(-1),
            .tlength = static_cast<std::uint32_t>(-1),
            .prebuf = static_cast<std::uint32_t>(-1),
            .minreq = static_cast<std::uint32_t>(-1),
            .fragsize = static_cast<std::uint32_t>(static_cast<std::size_t>(tap_->capacity) * frameBytes_)};
        // No device named: the server records its default source and moves the stream when the default moves.
        if (pa_stream_connect_record(stream_, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY) < 0)
            return failure();
        // The state callback signals the connection, which makes waitUntil test the state again;
        // ready, failed and terminated all end the wait.
        const bool settled = connection_->waitUntil([&] {
            const auto state = pa_stream_get_state(stream_);
            return state == PA_STREAM_READY || state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
        });
        // A wait that did not settle, or a stream that settled without becoming ready, is a
        // failure.
        if (!settled || pa_stream_get_state(stream_) != PA_STREAM_READY)
            return failure();
        return std::nullopt;
    }

    AudioEngineStartError failure() {
        // The errno is read before the stream is released; with no context at all, the error
        // counts as a refused connection. PA_ERR_NOENTITY, a missing entity such as the source,
        // maps to badDevice.
        const int error = connection_->context() ? pa_context_errno(connection_->context()) : PA_ERR_CONNECTIONREFUSED;
        releaseStream();
        return AudioEngineStartError{.status = error == PA_ERR_NOENTITY ? AudioHardwareStatus::badDevice
                                                                        : AudioHardwareStatus::unspecified,
                                     .localizedDescription = pa_strerror(error)};
    }

    void releaseStream() {
        if (!stream_)
            return;
        // Callbacks are cleared first, so the disconnect's state change is not reported back into
        // this engine; only a ready or creating stream is disconnected.
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        if (pa_stream_get_state(stream_) == PA_STREAM_READY || pa_stream_get_state(stream_) == PA_STREAM_CREATING)
            pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }

    // On the loop's thread.
    void streamStateChanged() {
        // Wakes openStream's wait on every state change.
        connection_->signal();
        const auto state = pa_stream_get_state(stream_);
        // Only while running: stop and removeTap clear this callback before disconnecting, so
        // their own termination is never reported.
        if (running_.load() && (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED))
            notify();
    }

    // On the loop's thread: every readable fragment goes to the tap in buffers of at most its capacity.
    void read(pa_stream* stream) {
        // Drains everything readable in one callback, one fragment at a time.
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            // A failed peek or an empty buffer ends the loop; a hole comes back as null data with
            // a non-zero size and is still delivered and dropped.
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                return;
            // e.g. 8192 bytes of stereo float are 1024 frames.
            deliver(static_cast<const float*>(data), bytes / frameBytes_);
            pa_stream_drop(stream);
        }
    }

    // Splits the frames into buffers of at most capacity: with a capacity of 1024, 2500 frames go
    // out as 1024, 1024 and 452.
    void deliver(const float* interleaved, std::size_t frames) {
        if (!tap_ || !tap_->block)
            return;
        auto& tap = *tap_;
        const std::size_t channels = tap.format.channelCount;
        while (frames > 0) {
            const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(frames, tap.capacity));
            for (std::size_t channel = 0; channel < channels; ++channel) {
                float* out = tap.pointers[channel];
                if (!interleaved) {
                    std::fill(out, out + count, 0.0f); // a hole in the stream is silence
                    continue;
                }
                for (std::uint32_t frame = 0; frame < count; ++frame)
                    out[frame] = interleaved[frame * channels + channel];
            }
            // The block runs on the loop thread with the lock held, and the same buffers are
            // overwritten by the next chunk.
            tap.block(AudioTapBuffer{.format = tap.format,
                                     .frameLength = count,
                                     .channels = std::span<const float* const>(tap.readPointers)});
            frames -= count;
            if (interleaved)
                interleaved += static_cast<std::size_t>(count) * channels;
        }
    }

    // On the loop's thread once the context is ready.
    void connected(pa_context* context) {
        // Only server events are subscribed to, and the callback acts only on the server facility,
        // where a change of default source is reported.
        pa_context_set_subscribe_callback(
            context,
            [](pa_context*, pa_subscription_event_type_t event, std::uint32_t, void* self) {
                if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER)
                    static_cast<PulseAudioEngine*>(self)->serverChanged();
            },
            this);
        if (auto* operation = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
            pa_operation_unref(operation);
        // Forgetting the default makes the next answer only record it rather than count as a move.
        defaultSource_.reset();
        serverChanged(); // learns the default to compare later changes against
    }

    void serverChanged() {
        auto* context = connection_->context();
        if (!context)
            return;
        // The query answers asynchronously. If the remembered default is "a" and the answer says
        // "b", that is a move and observers are notified while running; the first answer after a
        // reset only records the name.
        auto* operation = pa_context_get_server_info(
            context,
            [](pa_context*, const pa_server_info* info, void* self) {
                if (!info)
                    return;
                auto* engine = static_cast<PulseAudioEngine*>(self);
                const std::string source = info->default_source_name ? info->default_source_name : "";
                const bool moved = engine->defaultSource_ && *engine->defaultSource_ != source;
                engine->defaultSource_ = source;
                if (moved && engine->running_.load())
                    engine->notify();
            },
            this);
        if (operation)
            pa_operation_unref(operation);
    }

    // Forgetting the default keeps the first answer after a reconnection from counting as a move.
    void lost() {
        defaultSource_.reset();
        if (running_.load())
            notify();
    }

    void notify() {
        // Observers are copied under the mutex and posted to after it is released, so a task that
        // runs at once can subscribe or unsubscribe without waiting on the mutex.
        std::vector<Observer> targets;
        {
            std::lock_guard lock(observers_->mutex);
            for (const auto& [key, observer] : observers_->entries)
                targets.push_back(observer);
        }
        for (auto& target : targets)
            target.deliverOn->post([handler = target.handler, active = target.active, identity = identity_] {
                if (active->load())
                    handler(identity);
            });
    }

    const AudioEngineIdentity identity_;
    std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();
    // Atomic because isRunning and the observers' check read it without the connection's lock.
    std::atomic<bool> running_{false};
    // Under the connection's lock.
    std::optional<Tap> tap_;
    pa_stream* stream_ = nullptr;
    std::size_t frameBytes_ = 0;
    // Empty until the server first reports its default; then the name last reported, which may be
    // empty.
    std::optional<std::string> defaultSource_;
    std::unique_ptr<PulseConnection> connection_;
};

} // namespace

std::unique_ptr<AudioEngine> PulseAudioEngineFactory::makeEngine() {
    // fetch_add returns the previous count, so the engines this factory makes get consecutive
    // identities starting from the counter's first value.
    return std::make_unique<PulseAudioEngine>(options_.server, nextIdentity_.fetch_add(1));
}

} // namespace orvane::platform::linux_host
