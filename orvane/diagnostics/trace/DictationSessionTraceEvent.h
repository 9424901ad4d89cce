#pragma once

#include "concurrency/Error.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

enum class TraceEventCodingErrorCode {
    notJson,       // the line is not one JSON document
    invalidRecord, // a required key is missing or a value has the wrong type
    notEncodable,  // a text of the event is not well-formed UTF-8
};

class TraceEventCodingError : public CodedError<TraceEventCodingErrorCode> {
public:
    using CodedError::CodedError;
};

// One content-free step of a dictation session, as the recorder keeps it in memory and writes it as one line of the
// trace files. The members are declared in the order their keys are written. Times are stored as preformatted text
// and clock values as integers, so a line reads back to exactly the same value.
struct DictationSessionTraceEvent {
    platform::Uuid id;
    std::int64_t sequence = 0;
    std::string wallClockDisplay; // "HH:mm:ss.SSS", device time zone
    std::int64_t uptimeMillis = 0;
    std::optional<std::int64_t> deltaFromPreviousMillis;
    std::optional<std::int64_t> deltaFromPressMillis;
    std::optional<std::string> sessionID; // upper-case canonical UUID text
    std::string state;
    std::string event;
    std::string details;
    std::optional<std::map<std::string, std::string>> metadata;
    std::optional<std::string> bundle;
    std::optional<std::string> occurredAt; // "2026-03-05T11:03:27Z"
    std::optional<std::string> launchID;   // lower-case UUID text

    friend bool operator==(const DictationSessionTraceEvent&, const DictationSessionTraceEvent&) = default;
};

// The event as one compact JSON object (no line feed): keys in declaration order, absent members left out, "/"
// written as "\/". Fails only for text that is not well-formed UTF-8.
[[nodiscard]] std::expected<std::string, TraceEventCodingError>
encodeTraceLine(const DictationSessionTraceEvent& event);

// One line back into an event. Every optional member may be absent or null; unknown keys are ignored. Never throws.
[[nodiscard]] std::expected<DictationSessionTraceEvent, TraceEventCodingError> decodeTraceLine(std::string_view line);

// The events of a whole trace file: lines split at line feeds, empty lines and lines that do not decode skipped, so a
// damaged line never costs the rest of the file.
std::vector<DictationSessionTraceEvent> decodeTraceLines(std::string_view text);

} // namespace orvane
