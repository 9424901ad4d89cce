#pragma once

#include "concurrency/Error.h"
#include "orvane/diagnostics/trace/DictationSessionTraceEvent.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace orvane {

enum class TraceSpillErrorCode {
    unavailable, // no spill file could be made
    writeFailed, // the file refused an append
    readFailed,  // the file could not be read where the index says an event lies
    truncated,   // the file ends inside an event
    corrupt,     // the bytes are not the event the index expects (checksum, ordinal or layout)
    outOfRange,  // no retained event at that position
};

class TraceSpillError : public CodedError<TraceSpillErrorCode> {
public:
    using CodedError::CodedError;
};

// One retained trace event as the spill file holds it: a fixed header (a magic number, the payload's size, the
// event's ordinal in the spill and a CRC-32 of ordinal and payload), then the payload, every member of the event in
// declaration order in a plain binary form. Binary rather than the trace line's JSON: it reads back to exactly the
// value appended, whatever its texts hold, and costs no parsing.
namespace tracespill {

inline constexpr std::size_t kHeaderSize = 20;

// Appends the record of `event` at `ordinal` to `out`.
void appendRecord(std::string& out, const DictationSessionTraceEvent& event, std::uint64_t ordinal);

// The size of the whole record (header and payload) that starts `bytes`, checked against its magic number; an error
// when the header is incomplete or is not a record's.
[[nodiscard]] std::expected<std::size_t, TraceSpillError> recordSize(std::span<const char> bytes);

// The event of the record that starts `bytes`, which must be exactly one whole record for `ordinal`.
[[nodiscard]] std::expected<DictationSessionTraceEvent, TraceSpillError> decodeRecord(std::span<const char> bytes,
                                                                                      std::uint64_t ordinal);

} // namespace tracespill
} // namespace orvane
