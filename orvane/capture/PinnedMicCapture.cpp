/*
 * Sets up, runs and tears down a raw input-only unit bound to one device, timing every step with
 * the injected uptime clock. prepare first calls stop, then steps through the component check,
 * instantiation, I/O enables, device bind, format read, client format, buffer allocation, callback
 * install and initialize. Any failure after the unit exists goes through failAfterTeardown, which
 * runs stop before throwing. start stores the handler and starts the unit; inputAvailable then
 * renders each slice into the one buffer and passes it on. stop stops, uninitializes and disposes
 * the unit, and only then drops the buffer and handler.
 */
#include "orvane/capture/PinnedMicCapture.h"

#include "orvane/capture/DiagnosticField.h"

#include <cmath>
#include <cstdio>

namespace orvane {

namespace {

using Kind = PinnedMicCapture::PinnedCaptureError::Kind;
using platform::kAudioNoError;

// The step label is added in parentheses only when non-empty, and the status only when it differs
// from kAudioNoError: propertySetFailed with "CurrentDevice" and status 7 reads "pinned microphone
// capture failed: propertySetFailed (CurrentDevice) status 7".
std::string describe(Kind kind, const std::string& stepLabel, platform::AudioStatus status) {
    std::string text = "pinned microphone capture failed: " + std::string(pinnedCaptureErrorName(kind));
    if (!stepLabel.empty())
        text += " (" + stepLabel + ")";
    if (status != kAudioNoError)
        text += " status " + std::to_string(status);
    return text;
}

} // namespace

// bufferAllocationFailed breaks out to the final return, so any Kind value outside the listed
// cases also names itself "bufferAllocationFailed".
std::string_view pinnedCaptureErrorName(Kind kind) {
    switch (kind) {
    case Kind::propertySetFailed:
        return "propertySetFailed";
    case Kind::deviceFormatUnreadable:
        return "deviceFormatUnreadable";
    case Kind::initializeFailed:
        return "initializeFailed";
    case Kind::startFailed:
        return "startFailed";
    case Kind::componentUnavailable:
        return "componentUnavailable";
    case Kind::clientFormatUnsupported:
        return "clientFormatUnsupported";
    case Kind::bufferAllocationFailed:
        break;
    }
    return "bufferAllocationFailed";
}

// The base is built before the members, so describe still sees stepLabel before it is moved into
// stepLabel_.
PinnedMicCapture::PinnedCaptureError::PinnedCaptureError(Kind kind, std::string stepLabel, platform::AudioStatus status)
    : orvane::Error(describe(kind, stepLabel, status)), kind_(kind), stepLabel_(std::move(stepLabel)), status_(status) {
}

std::vector<std::string> PinnedMicCapture::StartupStageTimings::logFields() const {
    return {
        diagnosticNumberField("pinned_component_lookup_ms", componentLookupMilliseconds),
        diagnosticNumberField("pinned_instance_create_ms", instanceCreateMilliseconds),
        diagnosticNumberField("pinned_enable_input_io_ms", enableInputIOMilliseconds),
        diagnosticNumberField("pinned_disable_output_io_ms", disableOutputIOMilliseconds),
        diagnosticNumberField("pinned_device_bind_ms", deviceBindMilliseconds),
        diagnosticNumberField("pinned_device_format_ms", deviceFormatMilliseconds),
        diagnosticNumberField("pinned_client_format_build_ms", clientFormatBuildMilliseconds),
        diagnosticNumberField("pinned_client_format_set_ms", clientFormatSetMilliseconds),
        diagnosticNumberField("pinned_buffer_alloc_ms", bufferAllocationMilliseconds),
        diagnosticNumberField("pinned_callback_install_ms", callbackInstallMilliseconds),
        diagnosticNumberField("pinned_initialize_ms", initializeMilliseconds),
        diagnosticNumberField("pinned_prepare_total_ms", prepareTotalMilliseconds),
        diagnosticNumberField("pinned_start_ms", startMilliseconds),
    };
}

PinnedMicCapture::PinnedMicCapture(platform::AudioInputUnitFactory& units, concurrency::Clocks& clocks,
                                   platform::Logger logger)
    : units_(units), clocks_(clocks), logger_(std::move(logger)) {}

// Tears down a unit that may still be running, so the I/O thread cannot call into a destroyed
// object; the timings are not needed here.
PinnedMicCapture::~PinnedMicCapture() {
    (void)stop();
}

// The uptime clock's raw tick count, which millisecondsSince treats as nanoseconds.
std::int64_t PinnedMicCapture::nowNanoseconds() const {
    return clocks_.uptime().time_since_epoch().count();
}

double PinnedMicCapture::millisecondsSince(std::int64_t startNanoseconds) const {
    const std::int64_t end = nowNanoseconds();
    // A reading earlier than the start gives 0 rather than a negative time; 2,500,000 elapsed
    // gives 2.5 ms.
    return end < startNanoseconds ? 0 : static_cast<double>(end - startNanoseconds) / 1'000'000.0;
}

// Stops first so the thrown error leaves no unit, buffer or handler behind.
void PinnedMicCapture::failAfterTeardown(PinnedCaptureError error) {
    (void)stop();
    throw error;
}

PinnedMicCapture::Prepared PinnedMicCapture::prepare(platform::AudioObjectId device) {
    (void)stop(); // one unit at a time: a unit still here would keep recording unseen
    Prepared prepared;
    auto& timings = prepared.timings;
    // Start of the whole prepare, for prepareTotalMilliseconds.
    const auto t0 = nowNanoseconds();

    auto step = nowNanoseconds();
    const bool available = units_.componentAvailable();
    timings.componentLookupMilliseconds = millisecondsSince(step);
    // Nothing exists yet, so a plain throw leaves nothing behind.
    if (!available)
        throw PinnedCaptureError(Kind::componentUnavailable);

    step = nowNanoseconds();
    auto unit = units_.instantiate();
    timings.instanceCreateMilliseconds = millisecondsSince(step);
    // unit_ is still empty here, so a plain throw is enough; the factory's status travels with the
    // "instantiate" label.
    if (!unit)
        throw PinnedCaptureError(Kind::propertySetFailed, "instantiate", unit.error());
    unit_ = std::move(*unit);

    // Runs one property set, records its time even when it fails, and on a status other than
    // kAudioNoError tears down and throws, so no later step runs.
    auto set = [&](const char* label, double& timing, auto&& call) {
        const auto begin = nowNanoseconds();
        const platform::AudioStatus status = call();
        timing = millisecondsSince(begin);
        if (status != kAudioNoError)
            failAfterTeardown(PinnedCaptureError(Kind::propertySetFailed, label, status));
    };
    set("EnableIO input", timings.enableInputIOMilliseconds, [&] { return unit_->enableInput(true); });
    set("EnableIO output", timings.disableOutputIOMilliseconds, [&] { return unit_->enableOutput(false); });
    set("CurrentDevice", timings.deviceBindMilliseconds, [&] { return unit_->setCurrentDevice(device); });

    step = nowNanoseconds();
    const auto deviceFormat = unit_->deviceInputFormat();
    timings.deviceFormatMilliseconds = millisecondsSince(step);
    // A read failure carries the unit's status; an unusable format below carries kAudioNoError,
    // which describe leaves out of the message.
    if (!deviceFormat)
        failAfterTeardown(PinnedCaptureError(Kind::deviceFormatUnreadable, {}, deviceFormat.error()));
    // A rate that is not a positive finite number cannot size a buffer or a ring.
    if (!std::isfinite(deviceFormat->sampleRate) || deviceFormat->sampleRate <= 0 || deviceFormat->channelCount == 0)
        failAfterTeardown(PinnedCaptureError(Kind::deviceFormatUnreadable, {}, kAudioNoError));

    step = nowNanoseconds();
    // Builds the float32 non-interleaved format the handler will receive, at the device's own rate
    // and channel count; an empty result means that layout cannot be built.
    const auto clientFormat =
        AudioPcmFormat::float32NonInterleaved(deviceFormat->sampleRate, deviceFormat->channelCount);
    timings.clientFormatBuildMilliseconds = millisecondsSince(step);
    if (!clientFormat)
        failAfterTeardown(PinnedCaptureError(Kind::clientFormatUnsupported));

    set("client StreamFormat", timings.clientFormatSetMilliseconds, [&] {
        return unit_->setClientFormat({clientFormat->sampleRate, clientFormat->channelCount});
    });

    step = nowNanoseconds();
    // Allocated here, off the I/O thread, with room for kBufferFrameCapacity frames;
    // inputAvailable only changes its frame length.
    pcmBuffer_ = AudioPcmBuffer::make(*clientFormat, kBufferFrameCapacity);
    timings.bufferAllocationMilliseconds = millisecondsSince(step);
    if (!pcmBuffer_)
        failAfterTeardown(PinnedCaptureError(Kind::bufferAllocationFailed));

    set("SetInputCallback", timings.callbackInstallMilliseconds, [&] { return unit_->setInputHandler(this); });

    step = nowNanoseconds();
    const auto initialized = unit_->initialize();
    timings.initializeMilliseconds = millisecondsSince(step);
    if (initialized != kAudioNoError)
        failAfterTeardown(PinnedCaptureError(Kind::initializeFailed, {}, initialized));

    // startMilliseconds is left at 0 for the caller to fill from start's return value.
    timings.prepareTotalMilliseconds = millisecondsSince(t0);
    timings.startMilliseconds = 0;
    // The returned rate and channel count are those of the client format, the layout of every
    // buffer the handler gets.
    prepared.sampleRate = clientFormat->sampleRate;
    prepared.channelCount = clientFormat->channelCount;
    return prepared;
}

double PinnedMicCapture::start(BufferHandler onBuffer) {
    // Without a prepared unit there is nothing to tear down, so this throws directly.
    if (!unit_)
        throw PinnedCaptureError(Kind::componentUnavailable);
    onBuffer_ = std::move(onBuffer); // before the unit runs: the I/O thread reads it without a lock
    const auto begin = nowNanoseconds();
    const auto status = unit_->start();
    const double elapsed = millisecondsSince(begin);
    // A failed start tears the unit down, so the caller must prepare again before another start.
    if (status != kAudioNoError)
        failAfterTeardown(PinnedCaptureError(Kind::startFailed, {}, status));
    return elapsed;
}

std::optional<PinnedMicCapture::StopStageTimings> PinnedMicCapture::stop(const StageObserver& onStage) {
    // No unit means nothing to tear down; repeated calls are harmless and return none.
    if (!unit_)
        return std::nullopt;
    StopStageTimings timings;
    const auto t0 = nowNanoseconds();
    // The observer hears each step's index before it runs, so a step that hangs can be identified
    // from outside.
    auto stage = [&](int index, double& timing, auto&& call) {
        if (onStage)
            onStage(index);
        const auto begin = nowNanoseconds();
        call();
        timing = millisecondsSince(begin);
    };
    // Statuses are ignored: the teardown always completes. Once stop returns, the I/O thread is quiet, so the
    // fields it reads can go.
    stage(0, timings.outputUnitStopMilliseconds, [&] { (void)unit_->stop(); });
    stage(1, timings.uninitializeMilliseconds, [&] { (void)unit_->uninitialize(); });
    stage(2, timings.disposeMilliseconds, [&] { unit_.reset(); });
    // Buffer and handler go only after the unit is disposed, when no callback can still read them.
    pcmBuffer_.reset();
    onBuffer_ = nullptr;
    timings.totalMilliseconds = millisecondsSince(t0);
    return timings;
}

platform::AudioStatus PinnedMicCapture::inputAvailable(const platform::AudioRenderContext& context,
                                                       std::uint32_t frameCount) noexcept {
    // A slice arriving while any of the three is missing is quietly accepted and dropped.
    if (!unit_ || !pcmBuffer_ || !onBuffer_)
        return kAudioNoError;
    if (pcmBuffer_->frameCapacity() < frameCount) {
        // Logged once per capture object; the slice is dropped rather than reallocated in real time.
        if (!loggedOversizedCallback_.exchange(true)) {
            // Formats into a fixed stack buffer instead of building a string on the I/O thread.
            char message[128];
            std::snprintf(message, sizeof message, "Pinned-mic render dropped: %u frames exceeds buffer capacity %u",
                          frameCount, pcmBuffer_->frameCapacity());
            logger_.error(message);
        }
        return kAudioNoError;
    }
    // The frame length is set first so the render writes exactly frameCount frames into the
    // buffer's channels.
    pcmBuffer_->setFrameLength(frameCount);
    const auto status = unit_->render(context, frameCount, pcmBuffer_->mutableChannels());
    // A render failure is returned to the unit and the handler is not called for that slice.
    if (status != kAudioNoError)
        return status;
    // The handler gets the same buffer object every time and must copy what it keeps before
    // returning.
    onBuffer_(*pcmBuffer_);
    return kAudioNoError;
}

} // namespace orvane
