/*
 * Tests PinnedMicCapture on a simulated desktop driven by virtual time. The microphone is a 48 kHz
 * stereo USB device whose two channels repeat three-sample recordings. Per-step durations and
 * failures are injected through the simulated input-unit factory, and the desktop call log shows
 * which unit operations ran and in what order. Tests cover the prepare sequence and its timings,
 * how buffers reach the handler, the teardown order on stop, the error for each failing step,
 * refused device formats, start errors, dropped and failed slices, re-prepare, and how the timing
 * fields are formatted for the log.
 */
#include "orvane/capture/PinnedMicCapture.h"

#include "concurrency/VirtualTime.h"
#include "platform/sim/SimDesktop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using platform::sim::SimAudioUnitStep;
using PinnedError = PinnedMicCapture::PinnedCaptureError;
using PinnedErrorKind = PinnedMicCapture::PinnedCaptureError::Kind;

class PinnedMicCaptureTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    platform::sim::SimAudioInputUnitFactory& units = desktop.audioInputUnits();
    // Each channel is a three-sample recording, so the expected samples repeat with period three.
    platform::AudioObjectId microphone = desktop.audioHardware().plugIn(
        {.uid = "usb",
         .name = "USB Microphone",
         .transportType = platform::AudioTransportType::usb,
         .sampleRate = 48000,
         .channelCount = 2,
         .source = platform::sim::SimMicrophoneSource::recording({{0.5f, 0.25f, -1.0f}, {-0.5f, 0.75f, 1.0f}}, true)});
    PinnedMicCapture capture{units, time, platform::Logger(desktop.log(), "com.varnel.dictation", "audio")};

    // Keeps only audio-unit operations, strips the 11-character "audio.unit." prefix and appends
    // any detail, giving entries such as "enableInput 1".
    std::vector<std::string> unitCalls() {
        std::vector<std::string> calls;
        for (const auto& call : desktop.callLog().calls())
            if (call.operation.starts_with("audio.unit."))
                calls.push_back(call.operation.substr(11) + (call.detail.empty() ? "" : " " + call.detail));
        return calls;
    }

    // Returns the error prepare threw; if prepare succeeds it records a failure and returns a
    // placeholder error.
    PinnedError prepareFailure(platform::AudioObjectId device) {
        try {
            capture.prepare(device);
        } catch (const PinnedError& error) {
            return error;
        }
        ADD_FAILURE() << "prepare succeeded";
        return PinnedError(PinnedErrorKind::componentUnavailable);
    }
};

TEST_F(PinnedMicCaptureTest, PrepareSetsTheUnitUpStepByStepAndTimesEachStep) {
    // Each step gets a different duration so each timing field can be told apart; they sum to 2 +
    // 3 + … + 9 = 44 ms.
    const std::pair<SimAudioUnitStep, concurrency::Duration> durations[] = {
        {SimAudioUnitStep::instantiate, 2ms},       {SimAudioUnitStep::enableInput, 3ms},
        {SimAudioUnitStep::enableOutput, 4ms},      {SimAudioUnitStep::setCurrentDevice, 5ms},
        {SimAudioUnitStep::deviceInputFormat, 6ms}, {SimAudioUnitStep::setClientFormat, 7ms},
        {SimAudioUnitStep::setInputHandler, 8ms},   {SimAudioUnitStep::initialize, 9ms},
    };
    for (const auto& [step, duration] : durations)
        units.setStepDuration(step, duration);

    const auto prepared = capture.prepare(microphone);
    EXPECT_EQ(prepared.sampleRate, 48000);
    EXPECT_EQ(prepared.channelCount, 2u);
    PinnedMicCapture::StartupStageTimings expected;
    expected.instanceCreateMilliseconds = 2;
    expected.enableInputIOMilliseconds = 3;
    expected.disableOutputIOMilliseconds = 4;
    expected.deviceBindMilliseconds = 5;
    expected.deviceFormatMilliseconds = 6;
    expected.clientFormatSetMilliseconds = 7;
    expected.callbackInstallMilliseconds = 8;
    expected.initializeMilliseconds = 9;
    expected.prepareTotalMilliseconds = 44;
    EXPECT_EQ(prepared.timings, expected);
    // Component availability is checked before anything is created, input I/O is enabled (1) and
    // output I/O disabled (0), and the device is bound by its id.
    EXPECT_EQ(unitCalls(),
              (std::vector<std::string>{"componentAvailable true", "instantiate", "enableInput 1", "enableOutput 0",
                                        "setCurrentDevice " + std::to_string(microphone), "deviceInputFormat",
                                        "setClientFormat", "setInputHandler", "initialize"}));
}

TEST_F(PinnedMicCaptureTest, EverySliceReachesTheHandlerInTheReusedBufferUntilStopTearsDownInOrder) {
    // Three frames per slice at 48 kHz is 62.5 µs, so 188 µs of virtual time delivers exactly
    // three slices.
    units.setSliceFrames(3);
    capture.prepare(microphone);
    std::vector<std::vector<float>> heard(2);
    const AudioPcmBuffer* seen = nullptr;
    int sameBuffer = 0;
    units.setStepDuration(SimAudioUnitStep::start, 1ms);
    EXPECT_EQ(capture.start([&](const AudioPcmBuffer& buffer) {
        // Counts the first call and every call that gets the same buffer object as the one before,
        // so 3 shows a single buffer reused.
        sameBuffer += seen == nullptr || seen == &buffer;
        seen = &buffer;
        for (std::uint32_t c = 0; c < 2; ++c)
            heard[c].insert(heard[c].end(), buffer.channels()[c], buffer.channels()[c] + buffer.frameLength());
    }),
              1.0);
    time.advance(188us); // three slices of 62.5 µs
    EXPECT_EQ(heard[0], (std::vector<float>{0.5f, 0.25f, -1.0f, 0.5f, 0.25f, -1.0f, 0.5f, 0.25f, -1.0f}));
    EXPECT_EQ(heard[1].front(), -0.5f);
    EXPECT_EQ(sameBuffer, 3);
    EXPECT_EQ(seen->format(), (AudioPcmFormat{48000, 2}));

    units.setStepDuration(SimAudioUnitStep::stop, 10ms);
    units.setStepDuration(SimAudioUnitStep::uninitialize, 20ms);
    units.setStepDuration(SimAudioUnitStep::dispose, 30ms);
    desktop.callLog().clear();
    std::vector<std::string> order;
    // The hook gets the index of each teardown step just before it runs, so step 0 comes before
    // any call, 1 after stop and 2 after uninitialize.
    auto timings = capture.stop([&](int step) {
        order.push_back(std::to_string(step) + " before " + (unitCalls().empty() ? "nothing" : unitCalls().back()));
    });
    ASSERT_TRUE(timings.has_value());
    // Stop, uninitialize and dispose take 10, 20 and 30 ms, and the total is their sum, 60.
    EXPECT_EQ(*timings, (PinnedMicCapture::StopStageTimings{10, 20, 30, 60}));
    EXPECT_EQ(order, (std::vector<std::string>{"0 before nothing", "1 before stop", "2 before uninitialize"}));
    EXPECT_EQ(unitCalls(), (std::vector<std::string>{"stop", "uninitialize", "dispose"}));
    EXPECT_EQ(units.liveUnits(), 0u);
    // Once torn down, further time delivers nothing, so the nine samples stay nine.
    time.advance(1s);
    EXPECT_EQ(heard[0].size(), 9u);
}

TEST_F(PinnedMicCaptureTest, EachFailingStepGivesItsErrorAndLeavesNoUnitBehind) {
    struct Case {
        SimAudioUnitStep step;
        PinnedError expected;
        bool tornDown;
    };
    // Only a failed instantiate leaves no unit to dispose; every later step fails after a unit
    // exists and must dispose it exactly once.
    const Case cases[] = {
        {SimAudioUnitStep::instantiate, {PinnedErrorKind::propertySetFailed, "instantiate", -1}, false},
        {SimAudioUnitStep::enableInput, {PinnedErrorKind::propertySetFailed, "EnableIO input", -1}, true},
        {SimAudioUnitStep::enableOutput, {PinnedErrorKind::propertySetFailed, "EnableIO output", -1}, true},
        {SimAudioUnitStep::setCurrentDevice, {PinnedErrorKind::propertySetFailed, "CurrentDevice", -1}, true},
        {SimAudioUnitStep::deviceInputFormat, {PinnedErrorKind::deviceFormatUnreadable, "", -1}, true},
        {SimAudioUnitStep::setClientFormat, {PinnedErrorKind::propertySetFailed, "client StreamFormat", -1}, true},
        {SimAudioUnitStep::setInputHandler, {PinnedErrorKind::propertySetFailed, "SetInputCallback", -1}, true},
        {SimAudioUnitStep::initialize, {PinnedErrorKind::initializeFailed, "", -1}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::sim::simAudioUnitStepName(c.step));
        desktop.callLog().clear();
        units.failStep(c.step, -1);
        EXPECT_EQ(prepareFailure(microphone), c.expected);
        // A status of 0 clears the injected failure before the next case.
        units.failStep(c.step, 0);
        EXPECT_EQ(units.liveUnits(), 0u);
        EXPECT_EQ(desktop.callLog().count("audio.unit.dispose"), c.tornDown ? 1u : 0u);
        // A failed prepare leaves nothing running, so stop has no timings to report.
        EXPECT_EQ(capture.stop(), std::nullopt);
    }
    // With no component available, prepare must refuse before creating any instance.
    units.setComponentAvailable(false);
    desktop.callLog().clear();
    EXPECT_EQ(prepareFailure(microphone), PinnedError(PinnedErrorKind::componentUnavailable));
    EXPECT_EQ(desktop.callLog().count("audio.unit.instantiate"), 0u);
}

TEST_F(PinnedMicCaptureTest, AnUnusableDeviceFormatIsRefused) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double rate;
        std::uint32_t channels;
        PinnedErrorKind kind;
    };
    // A zero, negative, NaN or infinite rate, or zero channels, counts as unreadable. 65 channels
    // is read fine but refused as a client format.
    const Case cases[] = {
        {48000, 0, PinnedErrorKind::deviceFormatUnreadable}, {0, 1, PinnedErrorKind::deviceFormatUnreadable},
        {-1, 1, PinnedErrorKind::deviceFormatUnreadable},    {nan, 1, PinnedErrorKind::deviceFormatUnreadable},
        {inf, 1, PinnedErrorKind::deviceFormatUnreadable},   {48000, 65, PinnedErrorKind::clientFormatUnsupported},
    };
    for (const auto& c : cases) {
        const auto device = desktop.audioHardware().plugIn(
            {.uid = "odd", .name = "Odd", .sampleRate = c.rate, .channelCount = c.channels});
        const auto error = prepareFailure(device);
        EXPECT_EQ(error.kind(), c.kind) << c.rate << " Hz, " << c.channels << " channels";
        // The format is rejected by the capture's own checks, not by a failing unit call, so no
        // status is carried.
        EXPECT_EQ(error.status(), 0);
        EXPECT_EQ(units.liveUnits(), 0u);
    }
}

TEST_F(PinnedMicCaptureTest, StartWithoutAPreparedUnitOrAFailingStartLeavesItIdle) {
    // Without a prepared unit, start reports componentUnavailable.
    try {
        capture.start([](const AudioPcmBuffer&) {});
        ADD_FAILURE() << "start succeeded";
    } catch (const PinnedError& error) {
        EXPECT_EQ(error, PinnedError(PinnedErrorKind::componentUnavailable));
    }
    capture.prepare(microphone);
    // The unit's start status is passed through unchanged in the error.
    units.failStep(SimAudioUnitStep::start, -10863);
    try {
        capture.start([](const AudioPcmBuffer&) {});
        ADD_FAILURE() << "start succeeded";
    } catch (const PinnedError& error) {
        EXPECT_EQ(error, PinnedError(PinnedErrorKind::startFailed, "", -10863));
    }
    // A failed start disposes the prepared unit and leaves the capture idle.
    EXPECT_EQ(units.liveUnits(), 0u);
    EXPECT_EQ(capture.stop(), std::nullopt);
}

TEST_F(PinnedMicCaptureTest, AnOversizedSliceIsDroppedAndLoggedOnce) {
    // Each 20000-frame slice exceeds the 16384-frame buffer named in the log line, so it never
    // reaches the handler.
    units.setSliceFrames(20000);
    capture.prepare(microphone);
    int buffers = 0;
    capture.start([&](const AudioPcmBuffer&) { ++buffers; });
    time.advance(2s); // several slices of 20000 frames
    EXPECT_EQ(buffers, 0);
    // Even across several oversized slices, the drop is logged only once, at error level.
    EXPECT_EQ(desktop.log().count("Pinned-mic render dropped: 20000 frames exceeds buffer capacity 16384"), 1u);
    EXPECT_EQ(desktop.log().records().back().level, platform::LogLevel::error);
}

TEST_F(PinnedMicCaptureTest, ASliceThatFailsToRenderSkipsTheHandlerAndAnUnpluggedDeviceEndsInput) {
    // 480 frames is 10 ms at 48 kHz, so 30 ms gives three buffers.
    units.setSliceFrames(480);
    capture.prepare(microphone);
    int buffers = 0;
    capture.start([&](const AudioPcmBuffer&) { ++buffers; });
    time.advance(30ms);
    EXPECT_EQ(buffers, 3);
    units.failStep(SimAudioUnitStep::render, -1);
    time.advance(20ms);
    // While render fails, slices are skipped without calling the handler, and delivery resumes
    // once the failure is cleared.
    EXPECT_EQ(buffers, 3);
    units.failStep(SimAudioUnitStep::render, 0);
    time.advance(10ms);
    EXPECT_EQ(buffers, 4);
    // After unplugging, no more buffers arrive, yet stop still tears down and returns timings.
    desktop.audioHardware().unplug(microphone);
    time.advance(50ms);
    EXPECT_EQ(buffers, 4);
    EXPECT_TRUE(capture.stop().has_value());
}

// Preparing again while running tears the old unit down first, leaving one prepared unit that is
// not running.
TEST_F(PinnedMicCaptureTest, ANewPrepareTearsTheUnitOfTheLastCaptureDown) {
    capture.prepare(microphone);
    capture.start([](const AudioPcmBuffer&) {});
    capture.prepare(microphone);
    EXPECT_EQ(units.liveUnits(), 1u);
    EXPECT_EQ(units.runningUnits(), 0u);
}

TEST(PinnedMicCaptureTimings, StartupFieldsAreTheThirteenPinnedStepsInOrder) {
    // Thirteen values map to the thirteen fields in order. The log shows 1.4 as 1, 2.5 as 2 and
    // 13.6 as 14, so halves do not round up.
    PinnedMicCapture::StartupStageTimings timings{1.4, 2.5, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13.6};
    EXPECT_EQ(timings.logFields(),
              (std::vector<std::string>{
                  "pinned_component_lookup_ms=1", "pinned_instance_create_ms=2", "pinned_enable_input_io_ms=3",
                  "pinned_disable_output_io_ms=4", "pinned_device_bind_ms=5", "pinned_device_format_ms=6",
                  "pinned_client_format_build_ms=7", "pinned_client_format_set_ms=8", "pinned_buffer_alloc_ms=9",
                  "pinned_callback_install_ms=10", "pinned_initialize_ms=11", "pinned_prepare_total_ms=12",
                  "pinned_start_ms=14"}));
}

} // namespace
} // namespace orvane
