/*
 * Tests the simulated audio stack: a microphone source read from WAV files, which refuses anything
 * that is not a bounded regular RIFF WAVE file, and the simulated input unit. On virtual time the
 * unit calls a handler with slices of a set size, and it can be scripted to fail or slow single
 * setup steps. A local helper writes WAV bytes so each sample is under the test's control. A
 * counting handler renders each slice and keeps its size and status.
 */
#include "platform/sim/SimAudioHardware.h"
#include "platform/sim/SimAudioInputUnit.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimMicrophoneSource.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace orvane::platform::sim {
namespace {

using namespace std::chrono_literals;

// A RIFF WAVE file of 16-bit samples, interleaved.
std::vector<std::uint8_t> simWav16(std::uint32_t rate, std::uint16_t channels,
                                   const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> bytes;
    // Writes the value's low byte first, as RIFF stores numbers little-endian.
    auto put = [&](std::uint32_t value, int width) {
        for (int i = 0; i < width; ++i)
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    auto tag = [&](const char* text) { bytes.insert(bytes.end(), text, text + 4); };
    const auto dataSize = static_cast<std::uint32_t>(samples.size() * 2);
    tag("RIFF");
    // The RIFF size counts what follows this field: 4 for WAVE, 24 for the fmt chunk and 8 for the
    // data header, so four samples give 36 + 8 = 44.
    put(36 + dataSize, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    // Format 1 is plain PCM; at 8000 Hz stereo the byte rate is 8000 x 2 x 2 = 32000 and each
    // frame takes 4 bytes.
    put(1, 2);
    put(channels, 2);
    put(rate, 4);
    put(rate * channels * 2, 4);
    put(channels * 2u, 2);
    put(16, 2);
    tag("data");
    put(dataSize, 4);
    for (auto sample : samples)
        put(static_cast<std::uint16_t>(sample), 2);
    return bytes;
}

TEST(SimMicrophoneSource, AWavFileIsHeardFrameForFrameAndThenSilence) {
    testsupport::TemporaryDirectory directory;
    const auto path = directory.path() / "voice.wav";
    // Four interleaved stereo samples make two frames: left 16384 and 32767, right -16384 and 0.
    testsupport::writeFile(path, simWav16(8000, 2, {16384, -16384, 32767, 0}));
    auto source = SimMicrophoneSource::wavFile(path);
    ASSERT_TRUE(source.has_value()) << source.error();
    EXPECT_EQ(source->recordedSampleRate(), 8000);
    EXPECT_EQ(source->recordedChannelCount(), 2u);
    std::vector<float> left(3), right(3), third(3);
    source->fill(0, 8000, 0, left);
    source->fill(0, 8000, 1, right);
    source->fill(0, 8000, 2, third); // a third device channel hears the first again
    // Samples are divided by 32768, so 16384 reads 0.5; the third of three requested frames lies
    // past the end and reads silence.
    EXPECT_EQ(left, (std::vector<float>{0.5f, 32767.0f / 32768.0f, 0.0f}));
    EXPECT_EQ(right, (std::vector<float>{-0.5f, 0.0f, 0.0f}));
    EXPECT_EQ(third, left);
}

TEST(SimMicrophoneSource, AFileThatIsNoWaveIsRefusedWithAReason) {
    testsupport::TemporaryDirectory directory;
    testsupport::writeFile(directory.path() / "text.wav", "hello, this is not audio");
    auto notWave = SimMicrophoneSource::wavFile(directory.path() / "text.wav");
    ASSERT_FALSE(notWave.has_value());
    // Text without the RIFF header is refused with a message saying so, and a missing file fails
    // too.
    EXPECT_NE(notWave.error().find("not a RIFF WAVE"), std::string::npos);
    EXPECT_FALSE(SimMicrophoneSource::wavFile(directory.path() / "missing.wav").has_value());
}

// Paths that are no regular file are refused before anything is read: a folder makes a stream read throw, a device
// such as /dev/zero never ends, and a named pipe with no writer never opens.
TEST(SimMicrophoneSource, APathThatIsNoRegularFileOfBoundedSizeIsRefusedBeforeItIsRead) {
    testsupport::TemporaryDirectory directory;
    const auto pipe = directory.path() / "pipe.wav";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto large = directory.path() / "large.wav";
    testsupport::writeFile(large, simWav16(8000, 1, {1}));
    // Sparse: the file is long without a byte of it being written.
    std::filesystem::resize_file(large, SimMicrophoneSource::kLargestWavFileBytes + 1);
    const struct {
        std::filesystem::path path;
        std::string reason;
    } cases[] = {
        {directory.path(), "is a folder, not a WAV file"},
        {"/dev/zero", "is not a regular file"},
        {pipe, "is not a regular file"},
        {large, "is larger than 64 MiB"},
        {directory.path() / "missing.wav", "cannot open"},
    };
    // Each error has to name both the reason and the path; SCOPED_TRACE labels any failure with
    // the path.
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path.string());
        const auto source = SimMicrophoneSource::wavFile(path);
        ASSERT_FALSE(source.has_value());
        EXPECT_NE(source.error().find(reason), std::string::npos) << source.error();
        EXPECT_NE(source.error().find(path.string()), std::string::npos) << source.error();
    }
}

class SimCountingHandler final : public AudioInputUnitHandler {
public:
    AudioInputUnit* unit = nullptr;
    std::vector<std::uint32_t> slices;
    std::vector<AudioStatus> statuses;
    // Each delivery is pulled back through render into a one-channel buffer, and its frame count
    // and render status are kept; unit must be set before the unit starts.
    AudioStatus inputAvailable(const AudioRenderContext& context, std::uint32_t frames) noexcept override {
        std::vector<float> buffer(frames);
        float* channels[] = {buffer.data()};
        slices.push_back(frames);
        statuses.push_back(unit->render(context, frames, channels));
        return statuses.back();
    }
};

TEST(SimAudioInputUnit, DeliversSlicesOfTheChosenSizeAtTheDevicesPace) {
    concurrency::VirtualTime time;
    SimDesktop desktop(time);
    auto microphone = desktop.audioHardware().plugIn({.uid = "mic", .name = "Mic", .sampleRate = 16000});
    // At 16000 Hz a 160-frame slice is 10 ms, so 100 ms of virtual time brings ten slices.
    desktop.audioInputUnits().setSliceFrames(160); // 10 ms
    auto unit = desktop.audioInputUnits().instantiate();
    ASSERT_TRUE(unit.has_value());
    SimCountingHandler handler;
    handler.unit = unit->get();
    ASSERT_EQ((*unit)->enableInput(true), kAudioNoError);
    ASSERT_EQ((*unit)->setCurrentDevice(microphone), kAudioNoError);
    ASSERT_EQ((*unit)->setInputHandler(&handler), kAudioNoError);
    ASSERT_EQ((*unit)->initialize(), kAudioNoError);
    ASSERT_EQ((*unit)->start(), kAudioNoError);
    time.advance(100ms);
    EXPECT_EQ(handler.slices, std::vector<std::uint32_t>(10, 160));
    // A scripted render failure makes the next slice's render return -50, which the handler
    // records and returns.
    desktop.audioInputUnits().failStep(SimAudioUnitStep::render, -50);
    time.advance(10ms);
    EXPECT_EQ(handler.statuses.back(), -50);
    desktop.audioHardware().setAlive(microphone, false);
    time.advance(50ms);
    EXPECT_EQ(handler.slices.size(), 11u); // a dead device delivers nothing
    // The unit still counts as running though its dead device sends nothing; only destroying it
    // drops both counts to zero.
    EXPECT_EQ(desktop.audioInputUnits().runningUnits(), 1u);
    unit->reset();
    EXPECT_EQ(desktop.audioInputUnits().liveUnits(), 0u);
    EXPECT_EQ(desktop.audioInputUnits().runningUnits(), 0u);
}

TEST(SimAudioInputUnit, ScriptedStepsFailWithTheirStatusAndTakeTheirTime) {
    concurrency::VirtualTime time;
    SimDesktop desktop(time);
    auto& units = desktop.audioInputUnits();
    units.failStep(SimAudioUnitStep::initialize, -10875);
    // The step spends its scripted 30 ms of virtual time inside the call, and the failing
    // initialize still appears in the call log.
    units.setStepDuration(SimAudioUnitStep::setCurrentDevice, 30ms);
    auto microphone = desktop.audioHardware().plugIn({.uid = "mic", .name = "Mic"});
    auto unit = units.instantiate();
    ASSERT_TRUE(unit.has_value());
    ASSERT_EQ((*unit)->enableInput(true), kAudioNoError);
    const auto before = time.now();
    EXPECT_EQ((*unit)->setCurrentDevice(microphone), kAudioNoError);
    EXPECT_EQ(time.now() - before, 30ms);
    EXPECT_EQ((*unit)->initialize(), -10875);
    EXPECT_EQ(desktop.callLog().count("audio.unit.initialize"), 1u);

    // A failing instantiate gives no unit, only its status.
    units.failStep(SimAudioUnitStep::instantiate, -1);
    auto refused = units.instantiate();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), -1);
}

} // namespace
} // namespace orvane::platform::sim
