/*
 * Encodes one DictationSessionTraceEvent as a spill record and decodes it back. appendRecord
 * writes a zeroed 20-byte header placeholder and then the payload members in a fixed order. It
 * then overwrites the placeholder with the magic number, the payload size, the ordinal and a
 * CRC-32 over ordinal and payload. recordSize reads only the header, so a caller can step through
 * a file record by record. decodeRecord checks size, ordinal and checksum first, then parses the
 * payload through PayloadReader in the same order appendRecord wrote it.
 */
#include "orvane/diagnostics/trace/TraceSpillRecord.h"

#include <zlib.h>

#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

namespace orvane::tracespill {
namespace {

constexpr std::uint32_t kMagic = 0x31525454; // "TTR1" read as little-endian bytes

// One bit per optional member, in the order the payload holds those members; the presence byte
// tells the reader which optional fields follow.
enum Present : std::uint8_t {
    kDeltaFromPrevious = 1 << 0,
    kDeltaFromPress = 1 << 1,
    kSession = 1 << 2,
    kMetadata = 1 << 3,
    kBundle = 1 << 4,
    kOccurredAt = 1 << 5,
    kLaunch = 1 << 6,
};
// The union of the seven bits above; decodeRecord rejects any other bit, because it could not know
// how many bytes such a member takes.
constexpr std::uint8_t kKnownPresence = 0x7F;

// Copies the value's bytes as they lie in memory, so numbers are stored in the host's byte order
// with no separators.
template <class T>
void put(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

// A text is its byte count as 32 bits followed by its bytes, with no terminator; an empty text is
// four zero bytes.
void putText(std::string& out, std::string_view text) {
    put<std::uint32_t>(out, static_cast<std::uint32_t>(text.size()));
    out.append(text);
}

template <class T>
T get(const char* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

// The ordinal's eight bytes go into the CRC before the payload, so an intact record that sits at
// another ordinal still fails the checksum.
std::uint32_t checksum(std::uint64_t ordinal, std::span<const char> payload) {
    char ordinalBytes[sizeof ordinal];
    std::memcpy(ordinalBytes, &ordinal, sizeof ordinal);
    uLong crc = ::crc32(0L, reinterpret_cast<const Bytef*>(ordinalBytes), sizeof ordinalBytes);
    // zlib takes its length as uInt: long payloads go in pieces.
    std::size_t done = 0;
    while (done < payload.size()) {
        const std::size_t piece = std::min<std::size_t>(payload.size() - done, std::numeric_limits<uInt>::max());
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(payload.data() + done), static_cast<uInt>(piece));
        done += piece;
    }
    return static_cast<std::uint32_t>(crc);
}

TraceSpillError corrupt(std::string what) {
    return TraceSpillError(TraceSpillErrorCode::corrupt, "trace spill record: " + std::move(what));
}

// Reads the payload's members in order; any read past its end marks it broken.
class PayloadReader {
public:
    // A failed read sets broken_ for good, and every later read returns a zero value or an empty
    // text, so a decoder may read the whole layout and test broken() once at the end.
    explicit PayloadReader(std::span<const char> bytes) : bytes_(bytes) {}

    template <class T>
    T number() {
        if (!take(sizeof(T))) {
            return T{};
        }
        return get<T>(bytes_.data() + position_ - sizeof(T));
    }
    // When the length prefix itself cannot be read, size is 0, but take(0) still fails because the
    // reader is already broken.
    std::string text() {
        const auto size = number<std::uint32_t>();
        if (!take(size)) {
            return {};
        }
        return std::string(bytes_.data() + position_ - size, size);
    }
    bool broken() const { return broken_; }
    bool finished() const { return position_ == bytes_.size(); }

private:
    bool take(std::size_t count) {
        // Size minus position cannot underflow because position never passes size; comparing this
        // way also cannot overflow on a huge length read from corrupt data.
        if (broken_ || bytes_.size() - position_ < count) {
            broken_ = true;
            return false;
        }
        position_ += count;
        return true;
    }
    std::span<const char> bytes_;
    std::size_t position_ = 0;
    bool broken_ = false;
};

} // namespace

void appendRecord(std::string& out, const DictationSessionTraceEvent& event, std::uint64_t ordinal) {
    // Records are appended after whatever out already holds; start marks where this one begins so
    // its header can be filled in afterwards.
    const std::size_t start = out.size();
    // The header needs the payload's size and checksum, which are known only after the payload is
    // written, so zeros hold its place.
    out.append(kHeaderSize, '\0');
    out.append(reinterpret_cast<const char*>(event.id.bytes.data()), event.id.bytes.size());
    put<std::int64_t>(out, event.sequence);
    putText(out, event.wallClockDisplay);
    put<std::int64_t>(out, event.uptimeMillis);
    std::uint8_t present = 0;
    present |= event.deltaFromPreviousMillis ? kDeltaFromPrevious : 0;
    present |= event.deltaFromPressMillis ? kDeltaFromPress : 0;
    present |= event.sessionID ? kSession : 0;
    present |= event.metadata ? kMetadata : 0;
    present |= event.bundle ? kBundle : 0;
    present |= event.occurredAt ? kOccurredAt : 0;
    present |= event.launchID ? kLaunch : 0;
    // Written before the optional members so the reader knows which of them follow.
    put<std::uint8_t>(out, present);
    if (event.deltaFromPreviousMillis) {
        put<std::int64_t>(out, *event.deltaFromPreviousMillis);
    }
    if (event.deltaFromPressMillis) {
        put<std::int64_t>(out, *event.deltaFromPressMillis);
    }
    if (event.sessionID) {
        putText(out, *event.sessionID);
    }
    putText(out, event.state);
    putText(out, event.event);
    putText(out, event.details);
    if (event.metadata) {
        put<std::uint32_t>(out, static_cast<std::uint32_t>(event.metadata->size()));
        for (const auto& [key, value] : *event.metadata) {
            putText(out, key);
            putText(out, value);
        }
    }
    // Pointers to the three optional texts, each paired with its bit; the bit was set from the
    // same optional above, so the double dereference is only reached when the optional holds a
    // value.
    for (const auto& [flag, text] : {std::pair{kBundle, &event.bundle}, std::pair{kOccurredAt, &event.occurredAt},
                                     std::pair{kLaunch, &event.launchID}}) {
        if (present & flag) {
            putText(out, **text);
        }
    }
    // The payload is everything this call appended after the placeholder; it is hashed before
    // replace runs.
    const std::span<const char> payload(out.data() + start + kHeaderSize, out.size() - start - kHeaderSize);
    std::string header;
    put<std::uint32_t>(header, kMagic);
    put<std::uint32_t>(header, static_cast<std::uint32_t>(payload.size()));
    put<std::uint64_t>(header, ordinal);
    put<std::uint32_t>(header, checksum(ordinal, payload));
    // The new header is 4 + 4 + 8 + 4 = 20 bytes, the same length as the placeholder, so no
    // payload byte moves.
    out.replace(start, kHeaderSize, header);
}

std::expected<std::size_t, TraceSpillError> recordSize(std::span<const char> bytes) {
    if (bytes.size() < kHeaderSize) {
        return std::unexpected(
            TraceSpillError(TraceSpillErrorCode::truncated, "trace spill: a record's header is cut"));
    }
    if (get<std::uint32_t>(bytes.data()) != kMagic) {
        return std::unexpected(corrupt("no record starts here"));
    }
    // The magic is at offset 0, the payload size at 4, the ordinal at 8 and the CRC at 16; for
    // example, a payload size field of 100 gives a record of 120.
    return kHeaderSize + get<std::uint32_t>(bytes.data() + 4);
}

std::expected<DictationSessionTraceEvent, TraceSpillError> decodeRecord(std::span<const char> bytes,
                                                                        std::uint64_t ordinal) {
    const auto size = recordSize(bytes);
    if (!size) {
        return std::unexpected(size.error());
    }
    // The span must be exactly one record: fewer bytes than the header announces means the file is
    // cut, and more is treated as corruption.
    if (bytes.size() < *size) {
        return std::unexpected(TraceSpillError(TraceSpillErrorCode::truncated, "trace spill: a record is cut"));
    }
    if (bytes.size() > *size) {
        return std::unexpected(corrupt("bytes after the record"));
    }
    // Checked before the checksum so that a misplaced record reports which ordinal it holds.
    const std::uint64_t storedOrdinal = get<std::uint64_t>(bytes.data() + 8);
    if (storedOrdinal != ordinal) {
        return std::unexpected(corrupt("holds event " + std::to_string(storedOrdinal) + " where " +
                                       std::to_string(ordinal) + " was expected"));
    }
    const std::span<const char> payload = bytes.subspan(kHeaderSize);
    if (get<std::uint32_t>(bytes.data() + 16) != checksum(ordinal, payload)) {
        return std::unexpected(corrupt("checksum mismatch"));
    }

    PayloadReader reader(payload);
    DictationSessionTraceEvent event;
    for (std::uint8_t& byte : event.id.bytes) {
        byte = reader.number<std::uint8_t>();
    }
    event.sequence = reader.number<std::int64_t>();
    event.wallClockDisplay = reader.text();
    event.uptimeMillis = reader.number<std::int64_t>();
    const auto present = reader.number<std::uint8_t>();
    // Rejected before any optional member is read, since an unknown bit would leave the rest of
    // the layout unknown.
    if (present & ~kKnownPresence) {
        return std::unexpected(corrupt("unknown members"));
    }
    if (present & kDeltaFromPrevious) {
        event.deltaFromPreviousMillis = reader.number<std::int64_t>();
    }
    if (present & kDeltaFromPress) {
        event.deltaFromPressMillis = reader.number<std::int64_t>();
    }
    if (present & kSession) {
        event.sessionID = reader.text();
    }
    event.state = reader.text();
    event.event = reader.text();
    event.details = reader.text();
    if (present & kMetadata) {
        event.metadata.emplace();
        const auto count = reader.number<std::uint32_t>();
        // Stops once the reader is broken, so a corrupt count does not run through billions of
        // empty reads.
        for (std::uint32_t i = 0; i < count && !reader.broken(); ++i) {
            // The key is read in its own statement because function arguments have no set
            // evaluation order; this keeps the key before the value, as appendRecord wrote them.
            std::string key = reader.text();
            event.metadata->insert_or_assign(std::move(key), reader.text());
        }
        // insert_or_assign keeps one entry per key, so a repeated key leaves fewer entries than
        // the count. For example, keys a, a and b with a count of 3 give a size of 2. A broken
        // reader is left to the layout check below.
        if (event.metadata->size() != count && !reader.broken()) {
            return std::unexpected(corrupt("repeated metadata key"));
        }
    }
    for (const auto& [flag, text] : {std::pair{kBundle, &event.bundle}, std::pair{kOccurredAt, &event.occurredAt},
                                     std::pair{kLaunch, &event.launchID}}) {
        if (present & flag) {
            *text = reader.text();
        }
    }
    // A short payload and leftover bytes both mean the bytes do not follow the layout appendRecord
    // writes.
    if (reader.broken() || !reader.finished()) {
        return std::unexpected(corrupt("payload does not match its layout"));
    }
    return event;
}

} // namespace orvane::tracespill
