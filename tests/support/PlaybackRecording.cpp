/*
 * Records what a PulseAudio monitor source plays and compares it with a reference. start launches
 * parec, which writes raw mono float samples into a file in the daemon's folder, and returns once
 * the first sample is there. While parec runs, recordedSeconds and recordFurther read progress
 * from the file's size; finish stops parec and reads the file back as samples. audibleSpan and
 * alignSignal work on those samples alone: one finds where sound begins and ends, the other slides
 * the reference over the recording to find the best matching offset.
 */
#include "tests/support/PlaybackRecording.h"

#include "tests/support/ChildProgram.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace orvane::testsupport {
namespace {

constexpr auto kRecordingStartLimit = std::chrono::seconds(15);

} // namespace

std::expected<std::unique_ptr<MonitorRecording>, std::string>
MonitorRecording::start(const PulseAudioDaemon& daemon, const std::string& source, int rate) {
    const auto parec = findProgram("parec");
    if (!parec)
        return std::unexpected("no parec program on PATH (scripts/setup installs pulseaudio-utils)");
    // Built by hand because the constructor is private; from here an early return runs the
    // destructor, which removes the recording file.
    std::unique_ptr<MonitorRecording> recording(new MonitorRecording());
    recording->rate_ = rate;
    recording->file_ = daemon.directory() / ("recording-" + std::to_string(::getpid()) + ".raw");
    // parec's standard output is the recording file: headerless little-endian 32-bit floats in one
    // channel, so the file's size divided by four is the sample count.
    auto pid = spawnProgram(*parec,
                            {"--device=" + source, "--format=float32le", "--rate=" + std::to_string(rate),
                             "--channels=1", "--raw", "--latency-msec=20"},
                            daemon.environment(), recording->file_, daemon.directory() / "parec.log");
    if (!pid)
        return std::unexpected(pid.error());
    recording->pid_ = *pid;
    // One whole float shows that audio is arriving, not only that parec started.
    if (!recording->waitForBytes(sizeof(float), kRecordingStartLimit))
        return std::unexpected("parec recorded nothing: " + readWholeFile(daemon.directory() / "parec.log"));
    return recording;
}

MonitorRecording::~MonitorRecording() {
    stopChild(pid_);
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
}

double MonitorRecording::recordedSeconds() const {
    std::error_code error;
    const auto bytes = std::filesystem::file_size(file_, error);
    // Whole samples only: the integer division drops a trailing partial float, e.g. 19,202 bytes
    // at 48,000 Hz give 4,800 samples, 0.1 s; a file that cannot be sized counts as 0.
    return error ? 0.0 : static_cast<double>(bytes / sizeof(float)) / rate_;
}

bool MonitorRecording::recordFurther(double more, std::chrono::milliseconds limit) {
    const double target = recordedSeconds() + more;
    // Counts from what is on disk now, e.g. 0.1 s recorded plus 0.5 s more at 48,000 Hz waits for
    // 28,800 samples, 115,200 bytes.
    return waitForBytes(static_cast<std::uintmax_t>(target * rate_) * sizeof(float), limit);
}

bool MonitorRecording::waitForBytes(std::uintmax_t bytes, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::error_code error;
        // On error file_size returns the largest uintmax_t, so the error check must go with the
        // comparison; the size is checked before the deadline, so a file already long enough
        // succeeds even with a zero limit.
        if (std::filesystem::file_size(file_, error) >= bytes && !error)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // parec writes as the server hands it audio; nothing of the code under test waits here.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::vector<float> MonitorRecording::finish() {
    // pid_ is reset so that the destructor does not signal the same pid again.
    stopChild(pid_);
    pid_ = -1;
    const std::string bytes = readWholeFile(file_);
    // Trailing bytes that do not fill a float are dropped; memcpy copies the bytes instead of
    // reading the string through a float pointer.
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

std::optional<std::pair<std::size_t, std::size_t>> audibleSpan(const std::vector<float>& samples, float threshold) {
    const auto loud = [&](float sample) { return std::abs(sample) > threshold; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    if (first == samples.end())
        return std::nullopt;
    // The reverse search finds the last loud sample and rend() - last - 1 turns it into a forward
    // index, e.g. {0, 0.5, 0, 0.7, 0} with threshold 0.1: rend() - last is 4, so the span is (1,
    // 3).
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud);
    return std::pair{static_cast<std::size_t>(first - samples.begin()),
                     static_cast<std::size_t>(samples.rend() - last - 1)};
}

SignalAlignment alignSignal(const std::vector<float>& reference, const std::vector<float>& recording,
                            std::size_t firstOffset, std::size_t lastOffset) {
    double referenceEnergy = 0;
    for (float sample : reference)
        referenceEnergy += double(sample) * sample;
    // The recording's energy up to each sample, so that a stretch's energy is one difference: the search then costs
    // one pass of products per offset, which in the sanitized build is most of a playback test's time.
    std::vector<double> energyBefore(recording.size() + 1, 0.0);
    // energyBefore[i] is the sum of squares of the first i samples, e.g. a recording {1, 2} gives
    // {0, 1, 5}, so the stretch from sample 1 to 2 has energy 5 - 1 = 4.
    for (std::size_t i = 0; i < recording.size(); ++i)
        energyBefore[i + 1] = energyBefore[i] + double(recording[i]) * recording[i];
    SignalAlignment best;
    // With no offset in range, the result stays at offset 0 with correlation -1.
    best.correlation = -1;
    const float* const heard = recording.data();
    const float* const expected = reference.data();
    for (std::size_t offset = firstOffset; offset <= lastOffset && offset < recording.size(); ++offset) {
        // Near the end the overlap shortens; the reference's missing tail then adds nothing to the
        // product or to the stretch's energy, which is how it counts as silence.
        const std::size_t overlap = std::min(reference.size(), recording.size() - offset);
        double product = 0;
        for (const float *sample = heard + offset, *end = sample + overlap, *wanted = expected; sample != end;
             ++sample, ++wanted)
            product += double(*wanted) * *sample;
        const double energy = energyBefore[offset + overlap] - energyBefore[offset];
        // Dividing by both energies makes the score independent of loudness; a silent stretch
        // scores 0 instead of dividing by zero.
        const double correlation = energy > 0 ? product / std::sqrt(referenceEnergy * energy) : 0;
        // Strictly greater, so among equal scores the earliest offset is kept.
        if (correlation > best.correlation)
            best = {offset, correlation};
    }
    return best;
}

} // namespace orvane::testsupport
