/*
 * Simulates audio engines for tests. The factory numbers each engine it makes, and each engine
 * registers itself by that identity in a shared registry, so script calls such as deliver, callTap
 * and postConfigurationChange reach it while it lives. Most engine calls go through enter, which
 * logs them and can advance simulated time by a scripted duration, and start can be made to fail
 * by queued errors. Tap state and observers live in shared objects held weakly by queued work:
 * buffers posted to the IO queue are dropped once the engine is gone, and notices once their
 * subscription ends. A started engine with automatic input pulls buffers from the simulated
 * hardware on a repeating IO-queue timer.
 */
#include "platform/sim/SimAudioEngine.h"

#include "platform/sim/SimAudioHardware.h"
#include "platform/sim/SimDesktop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

namespace orvane::platform::sim {

namespace {

// The tap of one engine, shared with the deliveries queued for it so that they outlive the engine safely. The block
// is called under the mutex, so removing a tap waits for a call in progress.
struct TapState {
    // Guards every field below and is held while a block runs.
    std::mutex mutex;
    AudioEngine::TapBlock current;
    // The block last taken off by removeTap, kept so the script can still feed it through
    // deliverToRemovedTap.
    AudioEngine::TapBlock removed;
    AudioStreamFormat format;
    // Stays 0 until a tap is installed, and startHearing does nothing while it is 0.
    std::uint32_t bufferFrames = 0;
};

struct Observer {
    // Not owned by the observer.
    concurrency::Executor* deliverOn;
    AudioEngine::ConfigurationChangeHandler handler;
    // Shared with every notice already queued, so clearing it on unsubscribe makes them skip the
    // handler.
    std::shared_ptr<std::atomic<bool>> active;
};

struct Observers {
    std::mutex mutex;
    std::map<std::uint64_t, Observer> entries;
    // Keys only increase, so an erased key is never handed out again.
    std::uint64_t next = 0;
};

// Calls `block` with `spec` laid out as a tap buffer.
void callTapWith(const AudioEngine::TapBlock& block, const SimTapBufferSpec& spec) {
    // An empty block, such as no tap installed, drops the buffer.
    if (!block)
        return;
    std::vector<const float*> pointers;
    std::uint32_t frames = 0;
    // A non-float spec gives no channel pointers but keeps the frame length. Two channels of 512
    // samples with floatData false give frameLength 512 and an empty channel span.
    if (spec.floatData) {
        for (const auto& channel : spec.channels)
            pointers.push_back(channel.data());
        if (!spec.channels.empty())
            frames = static_cast<std::uint32_t>(spec.channels.front().size());
    } else if (!spec.channels.empty()) {
        frames = static_cast<std::uint32_t>(spec.channels.front().size());
    }
    // The reported count lets the script claim a channel count that differs from the data. The
    // span points into the local vector, so it is valid only during the call.
    const AudioTapBuffer buffer{.format = {.sampleRate = spec.sampleRate,
                                           .channelCount = spec.reportedChannelCount.value_or(
                                               static_cast<std::uint32_t>(spec.channels.size()))},
                                .frameLength = frames,
                                .channels = std::span<const float* const>(pointers.data(), pointers.size())};
    block(buffer);
}

} // namespace

class SimAudioEngineFactory::Engine final : public AudioEngine {
public:
    Engine(SimAudioEngineFactory& factory, AudioEngineIdentity identity)
        : factory_(factory), registry_(factory.registry_), identity_(identity) {
        // Registered under the registry lock, and erased under the same lock in the destructor, so
        // registry lookups never see a half-built or destroyed engine.
        std::lock_guard lock(registry_->mutex);
        registry_->engines[identity_] = this;
    }

    ~Engine() override {
        // Halting first cancels the hearing timer before the tap is cleared.
        halt();
        {
            std::lock_guard lock(tap_->mutex);
            // Clearing under the mutex waits for any block call in progress, and a delivery that
            // still locked the TapState then finds nothing to call.
            tap_->current = nullptr;
            tap_->removed = nullptr;
        }
        std::lock_guard lock(registry_->mutex);
        registry_->engines.erase(identity_);
    }

    AudioEngineIdentity identity() const override { return identity_; }

    AudioStreamFormat inputFormat() override {
        factory_.enter(SimAudioEngineCall::inputFormat, identity_);
        // A script-forced format wins over the hardware.
        if (auto forced = factory_.inputFormatOverride())
            return *forced;
        auto device = factory_.hardware().defaultInputDevice();
        // With no default input device, or an unknown one, the result is a default-constructed
        // format.
        if (!device || *device == kAudioObjectUnknown)
            return {};
        return factory_.hardware().inputFormat(*device).value_or(AudioStreamFormat{});
    }

    bool canDeliverFloat(const AudioStreamFormat& format) override {
        // Needs the factory's float-conversion switch, a positive channel count and a finite
        // positive rate. A sample rate of 0 or NaN answers false.
        return factory_.floatConversion() && format.channelCount > 0 && std::isfinite(format.sampleRate) &&
               format.sampleRate > 0;
    }

    bool installTap(std::uint32_t bufferFrames, const AudioStreamFormat& format, TapBlock block) override {
        factory_.enter(SimAudioEngineCall::installTap, identity_);
        // The call is already logged and timed. A rejected format leaves any earlier tap in place.
        if (!canDeliverFloat(format))
            return false;
        std::lock_guard lock(tap_->mutex);
        tap_->current = std::move(block);
        tap_->format = format;
        // A buffer size of 0 becomes 1.
        tap_->bufferFrames = std::max<std::uint32_t>(bufferFrames, 1);
        return true;
    }

    void removeTap() override {
        factory_.enter(SimAudioEngineCall::removeTap, identity_);
        std::lock_guard lock(tap_->mutex);
        // Removing when no tap is installed keeps the previously removed block.
        if (tap_->current)
            tap_->removed = std::exchange(tap_->current, nullptr);
    }

    void prepare() override {
        factory_.enter(SimAudioEngineCall::prepare, identity_);
        prepared_ = true;
    }

    std::expected<void, AudioEngineStartError> start() override {
        factory_.enter(SimAudioEngineCall::start, identity_);
        // Queued failures are checked first and consumed even by an already running engine. After
        // failNextStarts with two descriptions, the next two starts fail and the third succeeds.
        if (auto failure = factory_.takeStartFailure())
            return std::unexpected(*failure);
        // A second start changes nothing and does not restart the hearing timer.
        if (running_->load())
            return {};
        running_->store(true);
        // Starting implies prepared.
        prepared_ = true;
        startHearing();
        return {};
    }

    void stop() override {
        factory_.enter(SimAudioEngineCall::stop, identity_);
        halt();
    }

    void reset() override {
        factory_.enter(SimAudioEngineCall::reset, identity_);
        halt();
        // Unlike stop, reset also clears prepared.
        prepared_ = false;
    }

    bool isRunning() override { return running_->load(); }

    concurrency::Subscription observeConfigurationChanges(concurrency::Executor& deliverOn,
                                                          ConfigurationChangeHandler handler) override {
        auto active = std::make_shared<std::atomic<bool>>(true);
        // Copied because the original handler moves into the Observer entry.
        auto ownNotice = handler;
        std::uint64_t key;
        {
            std::lock_guard lock(observers_->mutex);
            key = observers_->next++;
            observers_->entries.emplace(key, Observer{&deliverOn, std::move(handler), active});
        }
        // A running engine whose input device changes posts a notice of its own, as the system's engine does.
        auto listener = factory_.hardware().addListener(
            AudioHardwareProperty::defaultInputDevice, kAudioObjectUnknown, deliverOn,
            [handler = std::move(ownNotice), active, running = running_, identity = identity_] {
                // The engine's own notice, carrying its identity, goes out only while the
                // subscription is active and the engine runs.
                if (active->load() && running->load())
                    handler(identity);
            });
        // An absent listener becomes an empty subscription. The shared_ptr lets the copyable
        // cancel closure reset it.
        auto hardwareListener =
            std::make_shared<concurrency::Subscription>(listener ? std::move(*listener) : concurrency::Subscription());
        // Cancelling stops the hardware listener, silences queued notices, and erases the entry if
        // the engine's observers still exist.
        return concurrency::Subscription([weak = std::weak_ptr<Observers>(observers_), key, active, hardwareListener] {
            hardwareListener->reset();
            active->store(false);
            if (auto observers = weak.lock()) {
                std::lock_guard lock(observers->mutex);
                observers->entries.erase(key);
            }
        });
    }

    // Script side.
    void post(std::optional<AudioEngineIdentity> poster) {
        // Entries are copied under the lock and posted after releasing it.
        std::vector<Observer> targets;
        {
            std::lock_guard lock(observers_->mutex);
            for (const auto& [key, observer] : observers_->entries)
                targets.push_back(observer);
        }
        for (auto& target : targets)
            target.deliverOn->post([handler = target.handler, active = target.active, poster] {
                if (active->load())
                    handler(poster);
            });
    }

    void deliver(SimTapBufferSpec spec, bool toRemovedTap) {
        // Holds the tap weakly, so a buffer whose engine is destroyed before the IO queue runs is
        // dropped.
        factory_.ioQueue()->post([weak = std::weak_ptr<TapState>(tap_), spec = std::move(spec), toRemovedTap] {
            auto tap = weak.lock();
            if (!tap)
                return;
            std::lock_guard lock(tap->mutex);
            // The block is chosen when the task runs, so a tap installed after deliver but before
            // that turn receives the buffer.
            callTapWith(toRemovedTap ? tap->removed : tap->current, spec);
        });
    }

    // Runs synchronously on the caller's thread under the tap mutex, and answers false with no tap
    // installed.
    bool callTapNow(const AudioTapBuffer& buffer) {
        std::lock_guard lock(tap_->mutex);
        if (!tap_->current)
            return false;
        tap_->current(buffer);
        return true;
    }

    bool hasTap() const {
        std::lock_guard lock(tap_->mutex);
        return static_cast<bool>(tap_->current);
    }
    std::size_t observerCount() const {
        std::lock_guard lock(observers_->mutex);
        return observers_->entries.size();
    }

private:
    // A running engine hears the default input it started on, in buffers of the tap's size.
    void startHearing() {
        // With automatic input off no timer is made, and buffers come only from the script.
        if (!factory_.automaticInput())
            return;
        auto device = factory_.hardware().defaultInputDevice();
        AudioStreamFormat format;
        std::uint32_t frames;
        {
            std::lock_guard lock(tap_->mutex);
            format = tap_->format;
            frames = tap_->bufferFrames;
        }
        // Uses the tap's format and size as they are now. A start before installTap leaves frames
        // at 0 and hears nothing.
        if (!device || *device == kAudioObjectUnknown || frames == 0 || !(format.sampleRate > 0))
            return;
        // The interval is frames divided by rate: 4800 frames at 48000 Hz tick every 0.1 s, and it
        // is never shorter than one Duration tick.
        const auto interval = std::chrono::duration_cast<concurrency::Duration>(
            std::chrono::duration<double>(static_cast<double>(frames) / format.sampleRate));
        // Counts frames from 0 at this start, shared across the timer's runs.
        auto sampleTime = std::make_shared<std::uint64_t>(0);
        // The desktop lifetime is held weakly, so ticks after it ends do nothing.
        timer_ = factory_.ioQueue()->makeTimer(
            std::max(interval, concurrency::Duration(1)), concurrency::Duration::zero(),
            [weak = std::weak_ptr<TapState>(tap_), &hardware = factory_.hardware(),
             lifetime = factory_.desktop().lifetime(), device = *device, format, frames, sampleTime] {
                auto tap = weak.lock();
                auto alive = lifetime.lock();
                if (!tap || !alive)
                    return;
                std::vector<std::vector<float>> channels(format.channelCount, std::vector<float>(frames));
                std::vector<float*> pointers;
                for (auto& channel : channels)
                    pointers.push_back(channel.data());
                const auto first = *sampleTime;
                *sampleTime += frames;
                // Sample time has already advanced, so a refused buffer leaves a gap.
                if (!hardware.hear(device, first, pointers, frames))
                    return;
                SimTapBufferSpec spec{.channels = std::move(channels), .sampleRate = format.sampleRate};
                std::lock_guard lock(tap->mutex);
                // Only the current tap hears the hardware, never a removed one.
                callTapWith(tap->current, spec);
            });
    }

    void halt() {
        // Cleared first, so a hardware notice arriving during the halt sees the engine stopped.
        running_->store(false);
        if (timer_) {
            timer_->cancel();
            timer_.reset();
        }
    }

    SimAudioEngineFactory& factory_;
    std::shared_ptr<Registry> registry_;
    AudioEngineIdentity identity_;
    std::shared_ptr<TapState> tap_ = std::make_shared<TapState>();
    std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();
    bool prepared_ = false;
    std::shared_ptr<std::atomic<bool>> running_ = std::make_shared<std::atomic<bool>>(false);
    std::optional<concurrency::Cancellable> timer_;
};

std::string_view simAudioEngineCallName(SimAudioEngineCall call) {
    // These names form the "audio.engine.<name>" entries in the call log.
    switch (call) {
    case SimAudioEngineCall::inputFormat:
        return "inputFormat";
    case SimAudioEngineCall::installTap:
        return "installTap";
    case SimAudioEngineCall::removeTap:
        return "removeTap";
    case SimAudioEngineCall::prepare:
        return "prepare";
    case SimAudioEngineCall::start:
        return "start";
    case SimAudioEngineCall::stop:
        return "stop";
    case SimAudioEngineCall::reset:
        return "reset";
    }
    // Reached only for a value outside the enumerators.
    return "unknown";
}

SimTapBufferSpec SimTapBufferSpec::constant(float level, std::uint32_t frames, std::uint32_t channelCount,
                                            double sampleRate) {
    // channelCount channels of frames samples, each sample equal to level.
    return SimTapBufferSpec{.channels =
                                std::vector<std::vector<float>>(channelCount, std::vector<float>(frames, level)),
                            .sampleRate = sampleRate};
}

SimAudioEngineFactory::SimAudioEngineFactory(SimDesktop& desktop, SimAudioHardware& hardware)
    : desktop_(desktop), hardware_(hardware) {}

SimAudioEngineFactory::~SimAudioEngineFactory() = default;

std::unique_ptr<AudioEngine> SimAudioEngineFactory::makeEngine() {
    // Identities increase from the counter and are never reused within a factory.
    const auto identity = nextIdentity_++;
    desktop_.record("audio.engine.make", std::to_string(identity));
    return std::make_unique<Engine>(*this, identity);
}

void SimAudioEngineFactory::failNextStarts(std::vector<std::string> localizedDescriptions, AudioStatus status) {
    // One failure per description, all with the same status, queued after any already waiting.
    for (auto& description : localizedDescriptions)
        startFailures_.push_back({.status = status, .localizedDescription = std::move(description)});
}

void SimAudioEngineFactory::setCallDuration(SimAudioEngineCall call, concurrency::Duration duration) {
    durations_[call] = duration;
}

void SimAudioEngineFactory::deliver(AudioEngineIdentity engine, SimTapBufferSpec buffer) {
    // Holding the registry lock keeps the engine from being destroyed during the lookup and post.
    std::lock_guard lock(registry_->mutex);
    if (auto found = registry_->engines.find(engine); found != registry_->engines.end())
        found->second->deliver(std::move(buffer), false);
}

void SimAudioEngineFactory::deliverToRemovedTap(AudioEngineIdentity engine, SimTapBufferSpec buffer) {
    std::lock_guard lock(registry_->mutex);
    if (auto found = registry_->engines.find(engine); found != registry_->engines.end())
        found->second->deliver(std::move(buffer), true);
}

bool SimAudioEngineFactory::callTap(AudioEngineIdentity engine, const AudioTapBuffer& buffer) {
    // The tap block runs after the registry lock is released, under the tap's own mutex.
    Engine* target = nullptr;
    {
        std::lock_guard lock(registry_->mutex);
        if (auto found = registry_->engines.find(engine); found != registry_->engines.end())
            target = found->second;
    }
    return target && target->callTapNow(buffer);
}

void SimAudioEngineFactory::postConfigurationChange(AudioEngineIdentity observed,
                                                    std::optional<AudioEngineIdentity> poster) {
    desktop_.record("audio.engine.configurationChange", std::to_string(observed));
    // Only engines still registered receive the notice, and a missing identity is logged but does
    // nothing.
    std::lock_guard lock(registry_->mutex);
    if (auto found = registry_->engines.find(observed); found != registry_->engines.end())
        found->second->post(poster);
}

std::size_t SimAudioEngineFactory::liveEngines() const {
    std::lock_guard lock(registry_->mutex);
    return registry_->engines.size();
}

bool SimAudioEngineFactory::isRunning(AudioEngineIdentity engine) const {
    std::lock_guard lock(registry_->mutex);
    auto found = registry_->engines.find(engine);
    return found != registry_->engines.end() && found->second->isRunning();
}

bool SimAudioEngineFactory::hasTap(AudioEngineIdentity engine) const {
    std::lock_guard lock(registry_->mutex);
    auto found = registry_->engines.find(engine);
    return found != registry_->engines.end() && found->second->hasTap();
}

std::size_t SimAudioEngineFactory::observerCount(AudioEngineIdentity engine) const {
    std::lock_guard lock(registry_->mutex);
    auto found = registry_->engines.find(engine);
    return found == registry_->engines.end() ? 0 : found->second->observerCount();
}

void SimAudioEngineFactory::enter(SimAudioEngineCall call, AudioEngineIdentity engine) {
    desktop_.record(std::string("audio.engine.") + std::string(simAudioEngineCallName(call)), std::to_string(engine));
    // The scripted duration advances simulated time inside the call, as a slow call would.
    if (auto duration = durations_.find(call); duration != durations_.end())
        desktop_.time().advance(duration->second);
}

std::optional<AudioEngineStartError> SimAudioEngineFactory::takeStartFailure() {
    // An empty queue lets start succeed.
    if (startFailures_.empty())
        return std::nullopt;
    auto failure = std::move(startFailures_.front());
    startFailures_.pop_front();
    return failure;
}

std::shared_ptr<concurrency::SerialQueue> SimAudioEngineFactory::ioQueue() {
    // Made lazily and shared by all of this factory's engines, so their deliveries and timers run
    // in one serial order.
    if (!ioQueue_)
        ioQueue_ = desktop_.time().makeSerialQueue("sim.audio-engine-io");
    return ioQueue_;
}

} // namespace orvane::platform::sim
