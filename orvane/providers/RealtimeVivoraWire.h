#pragma once

#include "orvane/providers/RealtimeVivoraError.h"
#include "orvane/providers/RealtimeVivoraStreamingSession.h"
#include "orvane/records/TextOptions.h"
#include "platform/Uuid.h"

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvane {

// The realtime relay's message formats in both directions, and the audio form they carry: 16-bit little-endian mono
// PCM, base64 in JSON text frames, in pieces of 100 ms.
namespace realtime_vivora_wire {

// "pcm_<rate>" for the rates the relay accepts (8000, 16000, 22050, 24000, 44100, 48000); none for any other.
std::optional<std::string_view> pcmFormat(long long sampleRate);

// The capture rate as the relay names it: rounded to the nearest integer. Not finite or not in the table:
// unsupportedSampleRate.
[[nodiscard]] std::expected<int, RealtimeVivoraError> roundedSupportedRate(double sampleRate);

// Bytes of one 100 ms piece at `sampleRate`: two per frame of rate / 10 frames, and 2 below 10 Hz.
std::size_t pieceBytes(int sampleRate);

// One sample as a signed 16-bit value: 1.0 and above give 32767, -1.0 and below -32767, halves round away from zero.
// NaN (a broken capture buffer) gives silence.
std::int16_t pcm16Sample(float sample);
// Appends the samples as 16-bit little-endian PCM.
void appendPCM16(std::string& pcm, std::span<const float> samples);

struct SessionConfig {
    platform::Uuid requestID;
    std::string audioFormat;
    std::string languageCode;
    TextProcessingMode textProcessingMode = kDefaultTextProcessingMode;
    std::optional<std::string> clientAppBundleID; // left out when absent or empty
};

// The JSON texts of the two client messages; failures to serialise (text that is not UTF-8) are connectionFailed.
[[nodiscard]] std::expected<std::string, RealtimeVivoraError> sessionConfigMessage(const SessionConfig& config);
[[nodiscard]] std::expected<std::string, RealtimeVivoraError> audioChunkMessage(std::string_view pcm, bool commit);

// What one server frame means to the session.
struct ServerEvent {
    enum class Kind { ignored, committed, rejected };
    Kind kind = Kind::ignored;
    std::optional<RealtimeVivoraResult> committed; // for `committed`
};
ServerEvent readServerMessage(std::string_view frame);

// The relay URL as a WebSocket URL: http becomes ws, https wss, ws and wss stay; query and fragment are dropped.
// Anything else is relayUnavailable.
[[nodiscard]] std::expected<std::string, RealtimeVivoraError> webSocketURL(std::string_view relayEndpoint);

} // namespace realtime_vivora_wire
} // namespace orvane
