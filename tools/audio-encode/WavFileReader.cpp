/*
 * Loads a whole RIFF/WAVE file into memory after checking its size against the caller's limit,
 * then walks its chunks to find the format and data chunks. parseFormat validates the format chunk
 * and reduces an extensible header to its plain format code. sampleAt decodes one sample of any
 * accepted encoding to float, and readWavFile averages the channels of each frame into one mono
 * value. Errors come back as messages in std::expected. A data chunk cut short by the end of the
 * file is still decoded, and the result is marked truncated.
 */
#include "tools/audio-encode/WavFileReader.h"

#include <cstring>
#include <fstream>
#include <optional>
#include <span>

namespace orvane::tools {
namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

// Little-endian read; the caller must keep at + 1 (at + 3 for u32) inside the span.
std::uint32_t u16(std::span<const std::uint8_t> b, std::size_t at) {
    return b[at] | b[at + 1] << 8;
}
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
    return u16(b, at) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}

struct Format {
    std::uint16_t encoding = 0;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t bits = 0;
};

[[nodiscard]] std::expected<Format, std::string> parseFormat(std::span<const std::uint8_t> chunk) {
    if (chunk.size() < 16) {
        return std::unexpected("the format chunk is too short");
    }
    // Reads byte offsets 0 (format code), 2 (channels), 4 (sample rate) and 14 (bits per sample);
    // byte rate and block align are not read.
    Format format{static_cast<std::uint16_t>(u16(chunk, 0)), static_cast<std::uint16_t>(u16(chunk, 2)), u32(chunk, 4),
                  static_cast<std::uint16_t>(u16(chunk, 14))};
    if (format.encoding == kFormatExtensible) {
        if (chunk.size() < 26) {
            return std::unexpected("the extensible format chunk is too short");
        }
        format.encoding = static_cast<std::uint16_t>(u16(chunk, 24)); // first two bytes of the sub-format GUID
    }
    // Only these pairs pass, so sampleAt never meets another width; 12-bit PCM or 16-bit float is
    // rejected here.
    const bool integer = format.encoding == kFormatPcm &&
                         (format.bits == 8 || format.bits == 16 || format.bits == 24 || format.bits == 32);
    const bool floating = format.encoding == kFormatFloat && (format.bits == 32 || format.bits == 64);
    if (!integer && !floating) {
        return std::unexpected("unsupported sample format " + std::to_string(format.encoding) + " with " +
                               std::to_string(format.bits) + " bits");
    }
    // Zero channels would make the frame size zero and break the division that counts frames.
    if (format.channels == 0 || format.rate == 0) {
        return std::unexpected("the file declares no channels or a zero sample rate");
    }
    return format;
}

float sampleAt(std::span<const std::uint8_t> data, std::size_t offset, const Format& format) {
    const std::uint8_t* p = data.data() + offset;
    if (format.encoding == kFormatFloat) {
        if (format.bits == 32) {
            float value;
            std::memcpy(&value, p, 4);
            return value;
        }
        double value;
        std::memcpy(&value, p, 8);
        return static_cast<float>(value);
    }
    switch (format.bits) {
    case 8:
        // 8-bit WAV samples are unsigned with 128 as silence, so 0 maps to -1.0 and 255 to about
        // 0.992.
        return (static_cast<int>(p[0]) - 128) / 128.0f;
    case 16:
        return static_cast<std::int16_t>(p[0] | p[1] << 8) / 32768.0f;
    case 24: {
        // Bytes go into the top 24 bits, and a signed shift right by 8 sign-extends them; 00 00 80
        // becomes -8388608, which maps to -1.0.
        const std::int32_t value =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 | static_cast<std::uint32_t>(p[1]) << 16 |
                                      static_cast<std::uint32_t>(p[2]) << 24) >>
            8;
        return static_cast<float>(value) / 8388608.0f;
    }
    default:
        return static_cast<float>(static_cast<std::int32_t>(u32(data, offset))) / 2147483648.0f;
    }
}

} // namespace

std::expected<WavAudio, std::string> readWavFile(const std::filesystem::path& path, std::uintmax_t maxBytes) {
    std::error_code error;
    // The size is checked before allocating, so maxBytes bounds the buffer that holds the whole
    // file.
    const auto size = std::filesystem::file_size(path, error);
    if (error) {
        return std::unexpected("cannot read " + path.string() + ": " + error.message());
    }
    if (size > maxBytes) {
        return std::unexpected(path.string() + " is larger than " + std::to_string(maxBytes) + " bytes");
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        return std::unexpected("cannot read " + path.string());
    }
    const std::span<const std::uint8_t> file(bytes);
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
        return std::unexpected(path.string() + " is not a RIFF/WAVE file");
    }

    std::optional<Format> format;
    std::span<const std::uint8_t> data;
    bool haveData = false;
    bool truncated = false;
    // Each chunk is an 8-byte header (id, little-endian size) followed by its body; the walk stops
    // when fewer than 8 bytes remain.
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::uint32_t chunkSize = u32(file, at + 4);
        const std::size_t available = file.size() - (at + 8);
        // The body is clipped to what the file holds, so an oversized size field never reads past
        // the buffer.
        const auto body = file.subspan(at + 8, std::min<std::size_t>(chunkSize, available));
        if (std::memcmp(file.data() + at, "fmt ", 4) == 0) {
            auto parsed = parseFormat(body);
            if (!parsed) {
                return std::unexpected(parsed.error());
            }
            // If several fmt or data chunks appear, the last one seen wins.
            format = *parsed;
        } else if (std::memcmp(file.data() + at, "data", 4) == 0) {
            data = body; // a data chunk cut short by the end of the file keeps what is there
            haveData = true;
            truncated = chunkSize > available;
        }
        // A chunk that overruns the file ends the walk, so nothing after it is examined.
        if (chunkSize > available) {
            break;
        }
        // An odd-sized body is followed by one pad byte, so a 7-byte chunk advances at by 16.
        at += 8 + chunkSize + (chunkSize & 1);
    }
    if (!format || !haveData) {
        return std::unexpected(path.string() + " has no format or no data chunk");
    }

    // Stereo 16-bit gives 4 bytes per frame, and the integer division below drops a trailing
    // partial frame: 10 data bytes yield 2 frames.
    const std::size_t frameBytes = static_cast<std::size_t>(format->channels) * (format->bits / 8);
    WavAudio audio;
    audio.sampleRate = format->rate;
    audio.channelCount = format->channels;
    audio.truncated = truncated;
    audio.samples.resize(data.size() / frameBytes);
    for (std::size_t frame = 0; frame < audio.samples.size(); ++frame) {
        float sum = 0;
        for (std::size_t channel = 0; channel < format->channels; ++channel) {
            sum += sampleAt(data, frame * frameBytes + channel * (format->bits / 8), *format);
        }
        // Averaging keeps identical channels at their level but halves a signal present in only
        // one of two channels.
        audio.samples[frame] = sum / static_cast<float>(format->channels);
    }
    return audio;
}

} // namespace orvane::tools
