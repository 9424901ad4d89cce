#pragma once

// What a sound server played, as a peer we did not write heard it: parec records a monitor source of a private
// PulseAudio daemon into a file, and the comparisons below say whether the recording holds a reference signal.

#include "tests/support/PulseAudioDaemon.h"

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::testsupport {

class MonitorRecording {
public:
    // Starts parec on `source` (e.g. "speaker.monitor"), mono 32-bit float at `rate`, and waits until audio arrives.
    [[nodiscard]] static std::expected<std::unique_ptr<MonitorRecording>, std::string>
    start(const PulseAudioDaemon& daemon, const std::string& source, int rate);
    ~MonitorRecording();
    MonitorRecording(const MonitorRecording&) = delete;
    MonitorRecording& operator=(const MonitorRecording&) = delete;

    // How much audio parec has written so far.
    double recordedSeconds() const;
    // Waits until `more` seconds beyond what is recorded now have arrived; false when they did not within `limit`.
    bool recordFurther(double more, std::chrono::milliseconds limit);
    // Stops parec and hands back everything it recorded.
    std::vector<float> finish();

private:
    MonitorRecording() = default;
    bool waitForBytes(std::uintmax_t bytes, std::chrono::milliseconds limit) const;

    std::filesystem::path file_;
    int rate_ = 0;
    pid_t pid_ = -1;
};

// The first and last sample louder than `threshold`; none when every sample is quieter.
std::optional<std::pair<std::size_t, std::size_t>> audibleSpan(const std::vector<float>& samples, float threshold);

// The best normalised correlation of `reference` with the stretch of `recording` that starts at any offset in
// [firstOffset, lastOffset] (a stretch running past the recording's end counts its missing part as silence).
struct SignalAlignment {
    std::size_t offset = 0;
    double correlation = 0;
};
SignalAlignment alignSignal(const std::vector<float>& reference, const std::vector<float>& recording,
                            std::size_t firstOffset, std::size_t lastOffset);

} // namespace orvane::testsupport
