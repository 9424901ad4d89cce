/*
 * Produces what a simulated input device hears: silence, a sine, or a recording held as one float
 * vector per channel, possibly loaded from a WAV file. wavFile reads the whole file, finds its
 * format and data chunks with parseWavLayout and converts every frame with decodeSample before
 * passing the channels to recording. fill computes each sample from its absolute frame number
 * alone, so any slicing of a stream yields the same samples, and copies of a recording share one
 * immutable channel set.
 */
#include "platform/sim/SimMicrophoneSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>

namespace orvane::platform::sim {

namespace {

// Assembles `width` bytes from `at` as a little-endian unsigned value, highest-addressed byte
// first: 0x10 0x27 with width 2 gives 0x2710, that is 10000. The caller keeps at + width inside
// the vector.
std::uint32_t readLittle(const std::vector<unsigned char>& bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

struct WavLayout {
    std::uint16_t format = 0;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t bits = 0;
    std::size_t dataOffset = 0;
    std::size_t dataSize = 0;
};

// Walks the RIFF chunks after the 12-byte header, records the format chunk and stops at the first
// data chunk, skipping any other chunk; it fails unless the format chunk came first and the
// encoding is one decodeSample handles.
std::expected<WavLayout, std::string> parseWavLayout(const std::vector<unsigned char>& bytes) {
    constexpr std::uint16_t kPcm = 1, kFloat = 3, kExtensible = 0xFFFE;
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return std::unexpected("not a RIFF WAVE file");
    WavLayout layout;
    bool haveFormat = false;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::size_t size = readLittle(bytes, at + 4, 4);
        const std::size_t body = at + 8;
        // Compared against the bytes left rather than adding body + size, so a huge declared size
        // cannot wrap the sum.
        if (size > bytes.size() - body)
            return std::unexpected("a chunk runs past the end of the file");
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= 16) {
            layout.format = static_cast<std::uint16_t>(readLittle(bytes, body, 2));
            layout.channels = static_cast<std::uint16_t>(readLittle(bytes, body + 2, 2));
            layout.rate = readLittle(bytes, body + 4, 4);
            layout.bits = static_cast<std::uint16_t>(readLittle(bytes, body + 14, 2));
            // The extensible layout keeps the real encoding in the first two bytes of its
            // sub-format, at offset 24 of the body, when the chunk is long enough to hold them.
            if (layout.format == kExtensible && size >= 26)
                layout.format = static_cast<std::uint16_t>(readLittle(bytes, body + 24, 2));
            haveFormat = true;
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            if (!haveFormat)
                return std::unexpected("the data chunk comes before the format chunk");
            layout.dataOffset = body;
            layout.dataSize = size;
            break;
        }
        // An odd-sized body is followed by one pad byte, so a 17-byte chunk moves `at` on by 8 +
        // 17 + 1 = 26.
        at = body + size + (size & 1);
    }
    // dataOffset stays 0 only when no data chunk was found, since a found one starts at offset 20
    // or later.
    if (!haveFormat || layout.dataOffset == 0)
        return std::unexpected("no format or no data chunk");
    const bool supported = (layout.format == kPcm && (layout.bits == 16 || layout.bits == 24)) ||
                           (layout.format == kFloat && layout.bits == 32);
    if (!supported || layout.channels == 0 || layout.rate == 0)
        return std::unexpected("only 16-bit or 24-bit integer and 32-bit float samples are supported");
    return layout;
}

// Turns one little-endian sample into a float: integers are scaled so their full range lands in
// [-1, 1), and 32-bit samples are taken bit for bit as a float.
float decodeSample(const std::vector<unsigned char>& bytes, std::size_t at, const WavLayout& layout) {
    if (layout.bits == 16)
        return static_cast<float>(static_cast<std::int16_t>(readLittle(bytes, at, 2))) / 32768.0f;
    if (layout.bits == 24) {
        // Bytes FF FF FF come out as -1, and the largest value 0x7FFFFF divided by 8388608 is just
        // under 1.0.
        auto raw = static_cast<std::int32_t>(readLittle(bytes, at, 3) << 8) >> 8; // sign-extend 24 bits
        return static_cast<float>(raw) / 8388608.0f;
    }
    float value;
    const std::uint32_t raw = readLittle(bytes, at, 4);
    std::memcpy(&value, &raw, sizeof value);
    return value;
}

// The file's bytes, read only when it is a regular file of bounded size: a folder fails the stream's read with an
// exception, and a device such as /dev/zero never ends.
std::expected<std::vector<unsigned char>, std::string> readWholeWavFile(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error)
        return std::unexpected("cannot open " + path.string() + ": " + error.message());
    if (std::filesystem::is_directory(status))
        return std::unexpected(path.string() + " is a folder, not a WAV file");
    if (!std::filesystem::is_regular_file(status))
        return std::unexpected(path.string() + " is not a regular file");
    const auto size = std::filesystem::file_size(path, error);
    if (error)
        return std::unexpected("cannot open " + path.string() + ": " + error.message());
    if (size > SimMicrophoneSource::kLargestWavFileBytes)
        return std::unexpected(path.string() + " is larger than " +
                               std::to_string(SimMicrophoneSource::kLargestWavFileBytes / (1024 * 1024)) + " MiB");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::unexpected("cannot open " + path.string());
    // One byte more than measured: a file that grew since is refused rather than read without end.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size) + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (in.bad())
        return std::unexpected("cannot read " + path.string());
    // More bytes than file_size measured means the file got longer after it was measured.
    if (static_cast<std::uintmax_t>(in.gcount()) > size)
        return std::unexpected(path.string() + " grew while it was read");
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

} // namespace

SimMicrophoneSource SimMicrophoneSource::silence() {
    return SimMicrophoneSource{};
}

SimMicrophoneSource SimMicrophoneSource::sine(double frequencyHz, float amplitude) {
    SimMicrophoneSource source;
    source.kind_ = Kind::sine;
    source.frequency_ = frequencyHz;
    source.amplitude_ = amplitude;
    return source;
}

SimMicrophoneSource SimMicrophoneSource::recording(std::vector<std::vector<float>> channels, bool loop) {
    SimMicrophoneSource source;
    source.kind_ = Kind::recording;
    source.channels_ = std::make_shared<const std::vector<std::vector<float>>>(std::move(channels));
    source.loop_ = loop;
    return source;
}

std::expected<SimMicrophoneSource, std::string> SimMicrophoneSource::wavFile(const std::filesystem::path& path,
                                                                             bool loop) {
    auto read = readWholeWavFile(path);
    if (!read)
        return std::unexpected(read.error());
    const std::vector<unsigned char>& bytes = *read;
    auto layout = parseWavLayout(bytes);
    if (!layout)
        return std::unexpected(path.string() + ": " + layout.error());
    // With 2 channels of 24-bit samples a frame is 2 * 3 = 6 bytes; a 605-byte data chunk gives
    // 100 frames, and the trailing partial frame is dropped.
    const std::size_t frameBytes = static_cast<std::size_t>(layout->channels) * (layout->bits / 8);
    const std::size_t frames = layout->dataSize / frameBytes;
    std::vector<std::vector<float>> channels(layout->channels, std::vector<float>(frames));
    for (std::size_t frame = 0; frame < frames; ++frame)
        for (std::size_t channel = 0; channel < layout->channels; ++channel)
            channels[channel][frame] =
                decodeSample(bytes, layout->dataOffset + frame * frameBytes + channel * (layout->bits / 8), *layout);
    auto source = recording(std::move(channels), loop);
    source.recordedRate_ = layout->rate;
    return source;
}

std::uint32_t SimMicrophoneSource::recordedChannelCount() const {
    return channels_ ? static_cast<std::uint32_t>(channels_->size()) : 0;
}

void SimMicrophoneSource::fill(std::uint64_t firstFrame, double sampleRate, std::uint32_t channel,
                               std::span<float> out) const {
    switch (kind_) {
    case Kind::silence:
        std::fill(out.begin(), out.end(), 0.0f);
        return;
    case Kind::sine: {
        // The phase comes from the absolute frame number, so 1000 Hz at 48000 Hz advances about
        // 0.131 rad per frame whatever slices are asked for. A rate of 0 or below gives a step of
        // 0 and so all zeros.
        const double step = sampleRate > 0 ? 2 * std::numbers::pi * frequency_ / sampleRate : 0;
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = amplitude_ * static_cast<float>(std::sin(step * static_cast<double>(firstFrame + i)));
        return;
    }
    case Kind::recording: {
        // A recording without channels or with an empty first channel plays as silence, which also
        // keeps the modulos below from dividing by zero.
        if (channels_->empty() || channels_->front().empty()) {
            std::fill(out.begin(), out.end(), 0.0f);
            return;
        }
        // Channels beyond the recording wrap round: on a 2-channel recording, device channel 3
        // hears channel 1.
        const auto& samples = (*channels_)[channel % channels_->size()];
        for (std::size_t i = 0; i < out.size(); ++i) {
            std::uint64_t frame = firstFrame + i;
            // With loop, frame 250 of a 100-frame recording plays sample 50; without it, frames
            // past the end are silence.
            if (loop_)
                frame %= samples.size();
            out[i] = frame < samples.size() ? samples[frame] : 0.0f;
        }
        return;
    }
    }
}

} // namespace orvane::platform::sim
