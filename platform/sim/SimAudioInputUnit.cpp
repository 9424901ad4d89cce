/*
 * Simulates an input unit and the factory that makes it. A unit enables input, binds a device, may
 * set a client format and handler, initializes and starts; binding, format and handler are refused
 * once initialized. Every step passes through the factory's enter, which logs it, may block for a
 * scripted virtual-time duration, and may return a scripted failure that the step returns before
 * changing state. Start runs a timer on the factory's shared I/O queue; each tick advances the
 * unit's sample time by one slice and, when the device is alive and a handler is set, calls the
 * handler, from which render pulls that slice out of SimAudioHardware. Counters shared with the
 * factory track units alive and running.
 */
#include "platform/sim/SimAudioInputUnit.h"

#include "platform/sim/SimAudioHardware.h"
#include "platform/sim/SimDesktop.h"

#include <cmath>
#include <optional>

namespace orvane::platform::sim {

namespace {

class SimAudioInputUnit final : public AudioInputUnit {
public:
    explicit SimAudioInputUnit(SimAudioInputUnitFactory& factory)
        : factory_(factory), live_(factory.liveCounter()), running_(factory.runningCounter()) {
        ++*live_;
    }

    // A scripted dispose failure is ignored, so teardown always proceeds; halting first keeps the
    // running count balanced before the live count drops.
    ~SimAudioInputUnit() override {
        (void)factory_.enter(SimAudioUnitStep::dispose);
        halt();
        --*live_;
    }

    AudioStatus enableInput(bool enabled) override {
        if (auto status = factory_.enter(SimAudioUnitStep::enableInput, enabled ? "1" : "0"))
            return status;
        inputEnabled_ = enabled;
        return kAudioNoError;
    }

    AudioStatus enableOutput(bool enabled) override {
        if (auto status = factory_.enter(SimAudioUnitStep::enableOutput, enabled ? "1" : "0"))
            return status;
        outputEnabled_ = enabled;
        return kAudioNoError;
    }

    // The device must exist and have at least one input stream; a failed stream-count read also
    // gives invalidPropertyValue.
    AudioStatus setCurrentDevice(AudioObjectId device) override {
        if (auto status = factory_.enter(SimAudioUnitStep::setCurrentDevice, std::to_string(device)))
            return status;
        if (initialized_)
            return AudioUnitStatus::cannotDoInCurrentContext;
        auto streams = factory_.hardware().inputStreamCount(device);
        if (!streams || *streams == 0)
            return AudioUnitStatus::invalidPropertyValue;
        device_ = device;
        return kAudioNoError;
    }

    // Reads the bound device on each call, so scripted inputFormat failures and unplugging show up
    // here.
    AudioResult<AudioStreamFormat> deviceInputFormat() override {
        if (auto status = factory_.enter(SimAudioUnitStep::deviceInputFormat))
            return std::unexpected(status);
        if (!device_)
            return std::unexpected(AudioUnitStatus::invalidProperty);
        return factory_.hardware().inputFormat(*device_);
    }

    AudioStatus setClientFormat(const AudioStreamFormat& format) override {
        if (auto status = factory_.enter(SimAudioUnitStep::setClientFormat))
            return status;
        if (initialized_)
            return AudioUnitStatus::cannotDoInCurrentContext;
        if (!device_)
            return AudioUnitStatus::invalidProperty;
        auto device = factory_.hardware().inputFormat(*device_);
        if (!device)
            return device.error();
        // The sample rate must equal the device's exactly, while any nonzero channel count is
        // allowed. Example: for a 48000 Hz mono device, {44100, 1} fails and {48000, 2} is
        // accepted.
        if (format.channelCount == 0 || format.sampleRate != device->sampleRate)
            return AudioUnitStatus::formatNotSupported;
        clientFormat_ = format;
        return kAudioNoError;
    }

    AudioStatus setInputHandler(AudioInputUnitHandler* handler) override {
        if (auto status = factory_.enter(SimAudioUnitStep::setInputHandler))
            return status;
        if (initialized_)
            return AudioUnitStatus::cannotDoInCurrentContext;
        handler_ = handler;
        return kAudioNoError;
    }

    // With no client format set, the device's format is adopted, so start always has a sample
    // rate. A null handler is allowed.
    AudioStatus initialize() override {
        if (auto status = factory_.enter(SimAudioUnitStep::initialize))
            return status;
        if (!device_ || !inputEnabled_)
            return AudioUnitStatus::invalidProperty;
        if (!clientFormat_) {
            auto device = factory_.hardware().inputFormat(*device_);
            if (!device)
                return device.error();
            clientFormat_ = *device;
        }
        initialized_ = true;
        return kAudioNoError;
    }

    // Halts and drops initialization even when a scripted failure is returned.
    AudioStatus uninitialize() override {
        auto status = factory_.enter(SimAudioUnitStep::uninitialize);
        halt();
        initialized_ = false;
        return status;
    }

    AudioStatus start() override {
        if (auto status = factory_.enter(SimAudioUnitStep::start))
            return status;
        if (!initialized_)
            return AudioUnitStatus::uninitialized;
        // Starting a running unit succeeds without a second timer.
        if (timer_.has_value())
            return kAudioNoError;
        // The tick interval is slice frames divided by the client sample rate: 512 frames at 48000
        // Hz gives about 10.67 ms, clamped to at least one Duration tick.
        const auto frames = factory_.sliceFrames();
        const auto interval = std::chrono::duration_cast<concurrency::Duration>(
            std::chrono::duration<double>(static_cast<double>(frames) / clientFormat_->sampleRate));
        queue_ = factory_.ioQueue();
        timer_ = queue_->makeTimer(std::max(interval, concurrency::Duration(1)), concurrency::Duration::zero(),
                                   [this, frames] { deliver(frames); });
        ++*running_;
        return kAudioNoError;
    }

    // Halts whatever status the scripted step returns.
    AudioStatus stop() override {
        auto status = factory_.enter(SimAudioUnitStep::stop);
        halt();
        return status;
    }

    // Rendering is valid only inside deliver, for the current slice, with no more than its frames;
    // stray calls fail before enter, so they are neither logged nor delayed. The result of hear is
    // ignored, so a dead device leaves the buffers untouched and the call still succeeds.
    AudioStatus render(const AudioRenderContext& context, std::uint32_t frameCount,
                       std::span<float* const> channels) noexcept override {
        if (!inCallback_ || frameCount > sliceFrames_ || context.sampleTime != sliceStart_)
            return AudioUnitStatus::noConnection;
        if (auto status = factory_.enter(SimAudioUnitStep::render))
            return status;
        if (channels.size() != clientFormat_->channelCount)
            return AudioUnitStatus::formatNotSupported;
        factory_.hardware().hear(*device_, context.sampleTime, channels, frameCount);
        return kAudioNoError;
    }

private:
    // Sample time advances on every tick even when nothing is delivered: with 512-frame slices and
    // three dead ticks, the next delivered slice starts 1536 frames later. A failed liveness read
    // counts as dead.
    void deliver(std::uint32_t frames) {
        const auto first = sampleTime_;
        sampleTime_ += frames;
        if (!handler_ || !factory_.hardware().isAlive(*device_).value_or(false))
            return;
        inCallback_ = true;
        sliceStart_ = first;
        sliceFrames_ = frames;
        const AudioRenderContext context{.sampleTime = first,
                                         .hostTimeNanoseconds = static_cast<std::uint64_t>(
                                             factory_.desktop().time().uptime().time_since_epoch().count())};
        (void)handler_->inputAvailable(context, frames);
        inCallback_ = false;
    }

    // Stops deliveries; under virtual time the I/O queue runs on the test's thread, so nothing is mid-callback.
    void halt() {
        // Idempotent; running_ drops only when a timer existed, matching the single increment in
        // start.
        if (!timer_)
            return;
        timer_->cancel();
        timer_.reset();
        --*running_;
    }

    SimAudioInputUnitFactory& factory_;
    std::shared_ptr<std::size_t> live_;
    std::shared_ptr<std::size_t> running_;
    bool inputEnabled_ = false;
    bool outputEnabled_ = true;
    bool initialized_ = false;
    std::optional<AudioObjectId> device_;
    std::optional<AudioStreamFormat> clientFormat_;
    AudioInputUnitHandler* handler_ = nullptr;
    std::shared_ptr<concurrency::SerialQueue> queue_;
    std::optional<concurrency::Cancellable> timer_;
    std::uint64_t sampleTime_ = 0;
    bool inCallback_ = false;
    std::uint64_t sliceStart_ = 0;
    std::uint32_t sliceFrames_ = 0;
};

} // namespace

std::string_view simAudioUnitStepName(SimAudioUnitStep step) {
    switch (step) {
    case SimAudioUnitStep::instantiate:
        return "instantiate";
    case SimAudioUnitStep::enableInput:
        return "enableInput";
    case SimAudioUnitStep::enableOutput:
        return "enableOutput";
    case SimAudioUnitStep::setCurrentDevice:
        return "setCurrentDevice";
    case SimAudioUnitStep::deviceInputFormat:
        return "deviceInputFormat";
    case SimAudioUnitStep::setClientFormat:
        return "setClientFormat";
    case SimAudioUnitStep::setInputHandler:
        return "setInputHandler";
    case SimAudioUnitStep::initialize:
        return "initialize";
    case SimAudioUnitStep::start:
        return "start";
    case SimAudioUnitStep::stop:
        return "stop";
    case SimAudioUnitStep::uninitialize:
        return "uninitialize";
    case SimAudioUnitStep::dispose:
        return "dispose";
    case SimAudioUnitStep::render:
        return "render";
    }
    // Reached only for a value outside the enumeration.
    return "unknown";
}

SimAudioInputUnitFactory::SimAudioInputUnitFactory(SimDesktop& desktop, SimAudioHardware& hardware)
    : desktop_(desktop), hardware_(hardware) {}

SimAudioInputUnitFactory::~SimAudioInputUnitFactory() = default;

bool SimAudioInputUnitFactory::componentAvailable() {
    desktop_.record("audio.unit.componentAvailable", componentAvailable_ ? "true" : "false");
    return componentAvailable_;
}

// A scripted instantiate failure takes precedence over an unavailable component, which yields
// unspecified.
AudioResult<std::unique_ptr<AudioInputUnit>> SimAudioInputUnitFactory::instantiate() {
    if (auto status = enter(SimAudioUnitStep::instantiate))
        return std::unexpected(status);
    if (!componentAvailable_)
        return std::unexpected(AudioHardwareStatus::unspecified);
    return std::make_unique<SimAudioInputUnit>(*this);
}

void SimAudioInputUnitFactory::failStep(SimAudioUnitStep step, AudioStatus status) {
    if (status == kAudioNoError)
        failures_.erase(step);
    else
        failures_[step] = status;
}

void SimAudioInputUnitFactory::setStepDuration(SimAudioUnitStep step, concurrency::Duration duration) {
    durations_[step] = duration;
}

AudioStatus SimAudioInputUnitFactory::enter(SimAudioUnitStep step, std::string_view detail) {
    // Render runs once per slice; logging it would drown the steps a test checks.
    if (step != SimAudioUnitStep::render)
        desktop_.record(std::string("audio.unit.") + std::string(simAudioUnitStepName(step)), detail);
    // The sleep comes before the failure lookup, so a step can be both slow and failing.
    if (auto duration = durations_.find(step); duration != durations_.end())
        desktop_.time().blockingSleep(duration->second);
    auto failure = failures_.find(step);
    return failure == failures_.end() ? kAudioNoError : failure->second;
}

// Created on first use and shared by every unit of this factory, so all their deliveries run
// serially on one queue.
std::shared_ptr<concurrency::SerialQueue> SimAudioInputUnitFactory::ioQueue() {
    if (!ioQueue_)
        ioQueue_ = desktop_.time().makeSerialQueue("sim.audio-io");
    return ioQueue_;
}

} // namespace orvane::platform::sim
