/*
 * Encodes and decodes the realtime relay's messages. It maps capture rates to the relay's PCM
 * format names and piece sizes, and turns float samples into little-endian 16-bit PCM. It writes
 * the session_config and input_audio_chunk JSON, sorts incoming frames into committed transcript,
 * rejection or ignored, and rewrites the relay endpoint into a WebSocket URL. The functions keep
 * no state beyond constant tables, and their failures are returned as RealtimeVivoraError values.
 */
#include "orvane/providers/RealtimeVivoraWire.h"

#include "orvane/foundation/Base64.h"
#include "orvane/foundation/JsonWriter.h"
#include "orvane/foundation/OutsideJson.h"
#include "orvane/foundation/TextChecks.h"
#include "platform/network/HttpUrl.h"

#include <array>
#include <cmath>
#include <set>
#include <utility>

namespace orvane::realtime_vivora_wire {
namespace {

constexpr std::array<std::pair<long long, std::string_view>, 6> kRealtimePCMFormats = {{
    {8000, "pcm_8000"},
    {16000, "pcm_16000"},
    {22050, "pcm_22050"},
    {24000, "pcm_24000"},
    {44100, "pcm_44100"},
    {48000, "pcm_48000"},
}};

// Every one of them ends the session as a provider rejection.
const std::set<std::string, std::less<>> kRealtimeServerErrorTypes = {
    "error",
    "auth_error",
    "quota_exceeded",
    "rate_limited",
    "transcriber_error",
    "input_error",
    "commit_throttled",
    "unaccepted_terms",
    "queue_overflow",
    "resource_exhausted",
    "session_time_limit_exceeded",
    "chunk_size_exceeded",
    "insufficient_audio_activity",
    "throttled",
};

// A serialisation failure counts as a broken connection, the same kind the session reports for a
// failed send.
[[nodiscard]] std::expected<std::string, RealtimeVivoraError> writeRealtimeMessage(const nlohmann::ordered_json& json) {
    auto text = JsonWriter().write(json);
    if (!text)
        return std::unexpected(RealtimeVivoraError(RealtimeVivoraErrorCode::connectionFailed));
    return std::move(*text);
}

// Gives null when the text is missing, not a string, or only whitespace, so an empty commit is
// treated as ignored and does not end the wait. raw_text and the incomplete-signal flag are
// optional and keep their defaults when absent or of another type.
std::optional<RealtimeVivoraResult> committedTranscript(const nlohmann::json& message) {
    auto text = message.find("text");
    if (text == message.end() || !text->is_string())
        return std::nullopt;
    auto trimmed = trimmedWhitespaceAndNewlines(text->get_ref<const std::string&>());
    if (trimmed.empty())
        return std::nullopt;
    RealtimeVivoraResult result;
    result.text = std::string(trimmed);
    if (auto raw = message.find("raw_text"); raw != message.end() && raw->is_string())
        result.rawText = raw->get<std::string>();
    if (auto flag = message.find("trailing_was_incomplete_signal"); flag != message.end() && flag->is_boolean())
        result.trailingWasIncompleteSignal = flag->get<bool>();
    return result;
}

} // namespace

std::optional<std::string_view> pcmFormat(long long sampleRate) {
    for (const auto& [rate, name] : kRealtimePCMFormats)
        if (rate == sampleRate)
            return name;
    return std::nullopt;
}

std::expected<int, RealtimeVivoraError> roundedSupportedRate(double sampleRate) {
    if (!std::isfinite(sampleRate))
        return std::unexpected(RealtimeVivoraError(RealtimeVivoraErrorCode::unsupportedSampleRate));
    const double rounded = std::round(sampleRate);
    if (std::abs(rounded) > 1e9 || !pcmFormat(static_cast<long long>(rounded)))
        return std::unexpected(RealtimeVivoraError(RealtimeVivoraErrorCode::unsupportedSampleRate));
    return static_cast<int>(rounded);
}

// Bytes in 100 ms of mono 16-bit audio: two bytes per frame times rate/10. For example, 16000 Hz
// gives 3200 and 22050 gives 4410. Rates below 10, including the 0 used when no rate was resolved,
// get 2, so a piece size is never zero.
std::size_t pieceBytes(int sampleRate) {
    if (sampleRate < 10)
        return 2;
    return 2 * static_cast<std::size_t>(sampleRate / 10);
}

// NaN becomes silence. Values at or above 1 clip to 32767, and values below -1 clip to -1 and
// scale to -32767, so -32768 is never produced. For example, 0.5 gives round(16383.5) = 16384.
std::int16_t pcm16Sample(float sample) {
    if (std::isnan(sample))
        return 0;
    if (sample >= 1.0f)
        return 32767;
    return static_cast<std::int16_t>(std::round(std::max(static_cast<double>(sample), -1.0) * 32767.0));
}

void appendPCM16(std::string& pcm, std::span<const float> samples) {
    pcm.reserve(pcm.size() + 2 * samples.size());
    for (float sample : samples) {
        // The two's-complement bits are written low byte first, so -1 (0xFFFF) becomes two 0xFF
        // bytes.
        const auto value = static_cast<std::uint16_t>(pcm16Sample(sample));
        pcm += static_cast<char>(value & 0xFF);
        pcm += static_cast<char>(value >> 8);
    }
}

// Keys keep insertion order, the request ID goes out in lower case, and client_app_bundle_id is
// left out when it is absent or empty.
std::expected<std::string, RealtimeVivoraError> sessionConfigMessage(const SessionConfig& config) {
    nlohmann::ordered_json message;
    message["message_type"] = "session_config";
    message["request_id"] = config.requestID.lowerString();
    message["audio_format"] = config.audioFormat;
    message["language_code"] = config.languageCode;
    message["text_processing_mode"] = std::string(rawValue(config.textProcessingMode));
    if (config.clientAppBundleID && !config.clientAppBundleID->empty())
        message["client_app_bundle_id"] = *config.clientAppBundleID;
    return writeRealtimeMessage(message);
}

// The PCM is Base64-encoded, and commit is true only on the final chunk of a dictation.
std::expected<std::string, RealtimeVivoraError> audioChunkMessage(std::string_view pcm, bool commit) {
    nlohmann::ordered_json message;
    message["message_type"] = "input_audio_chunk";
    message["audio_base_64"] = base64Encode(pcm);
    message["commit"] = commit;
    return writeRealtimeMessage(message);
}

// An unparsable frame, a non-object, or one without a string message_type is ignored, as is a
// transcript with no usable text. Both transcript message types count as committed, and any listed
// error type counts as a rejection.
ServerEvent readServerMessage(std::string_view frame) {
    auto parsed = parseOutsideJson(frame);
    if (!parsed || !parsed->is_object())
        return {};
    auto type = parsed->find("message_type");
    if (type == parsed->end() || !type->is_string())
        return {};
    const auto& name = type->get_ref<const std::string&>();
    if (name == "committed_transcript" || name == "committed_transcript_with_timestamps") {
        auto committed = committedTranscript(*parsed);
        if (!committed)
            return {};
        return {ServerEvent::Kind::committed, std::move(committed)};
    }
    if (stringSetContains(name, kRealtimeServerErrorTypes))
        return {ServerEvent::Kind::rejected, std::nullopt};
    return {};
}

// http and https become ws and wss, and ws and wss pass through. Any other scheme, or an endpoint
// that does not parse, means the relay is unavailable. Query and fragment are dropped before the
// URL is rebuilt.
std::expected<std::string, RealtimeVivoraError> webSocketURL(std::string_view relayEndpoint) {
    auto url = platform::HttpUrl::parse(relayEndpoint);
    if (!url)
        return std::unexpected(RealtimeVivoraError(RealtimeVivoraErrorCode::relayUnavailable));
    if (url->scheme == "https")
        url->scheme = "wss";
    else if (url->scheme == "http")
        url->scheme = "ws";
    else if (url->scheme != "ws" && url->scheme != "wss")
        return std::unexpected(RealtimeVivoraError(RealtimeVivoraErrorCode::relayUnavailable));
    url->query.reset();
    url->fragment.reset();
    return url->toString();
}

} // namespace orvane::realtime_vivora_wire
