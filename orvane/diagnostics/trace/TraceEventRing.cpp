/*
 * Stores trace events compactly and rebuilds them on read. push_back splits each event three ways:
 * fixed-size fields in a Record, repeated texts interned once in the shared Atoms table, and the
 * rest in a per-record buffer that PackWriter writes in a fixed order. operator[], view,
 * sessionKey and wallClockDisplay read that buffer back with PackReader in the same order,
 * skipping the texts that come before the one they need. Flags in each record say which optional
 * parts exist and which were packed rather than held as numbers, bytes or atoms. A record with no
 * buffer reads as having empty details, with every other text held inline.
 */
#include "orvane/diagnostics/trace/TraceEventRing.h"

#include "orvane/diagnostics/trace/TraceTimestamps.h"

#include <chrono>
#include <cstring>
#include <deque>
#include <ranges>
#include <stdexcept>
#include <unordered_map>

namespace orvane {

// Lets std::ranges algorithms and reverse iteration run over the ring, each element decoded by
// value through operator[].
static_assert(std::random_access_iterator<TraceEventRing::Iterator>);
static_assert(std::ranges::random_access_range<TraceEventRing>);

namespace {

using namespace std::chrono_literals;

// An atom index that says the text is in the packed buffer instead.
constexpr std::uint16_t kPackedText = 0xFFFF;
// Shared texts stay few in any real trace (names, states, keys, a handful of launches); past this many the rest are
// packed per event, so a hostile trace file cannot grow the table without bound.
constexpr std::size_t kMaxAtoms = 4096;

// The Has bits mark that an optional field is present, and the Packed bits mark that its text went
// to the buffer instead of its inline number or bytes. Event, state, bundle and launch have no
// Packed bit: their atom being kPackedText says the same.
enum Flag : std::uint16_t {
    kHasDeltaFromPrevious = 1 << 0,
    kHasDeltaFromPress = 1 << 1,
    kHasSession = 1 << 2,
    kSessionPacked = 1 << 3,
    kWallClockPacked = 1 << 4,
    kHasOccurredAt = 1 << 5,
    kOccurredAtPacked = 1 << 6,
    kHasBundle = 1 << 7,
    kHasLaunch = 1 << 8,
    kHasMetadata = 1 << 9,
};

// The packed buffer: texts as a variable-length size followed by their bytes, in this order, each only when its
// record says so: details, event, state, session, wall clock, occurred-at, bundle, launch, then the metadata count and
// per entry its key (atom + 1, or 0 and the packed text) and its value.
class PackWriter {
public:
    // Writes seven bits per byte, lowest first, with the high bit set on every byte but the last.
    // For example, 300 writes 0xAC then 0x02, and any value of 127 or less takes one byte.
    void number(std::size_t value) {
        while (value >= 0x80) {
            bytes_.push_back(static_cast<char>((value & 0x7F) | 0x80));
            value >>= 7;
        }
        bytes_.push_back(static_cast<char>(value));
    }
    void text(std::string_view text) {
        number(text.size());
        bytes_.append(text);
    }
    // Copies into an array of exactly the written size, so a long-lived record carries no spare
    // string capacity.
    std::unique_ptr<char[]> finish() const {
        if (bytes_.empty()) {
            return nullptr;
        }
        auto packed = std::make_unique_for_overwrite<char[]>(bytes_.size());
        std::memcpy(packed.get(), bytes_.data(), bytes_.size());
        return packed;
    }

private:
    std::string bytes_;
};

// Reads back what PackWriter wrote without any end check, so it must be given a record's own
// buffer and asked for parts in the writer's order.
class PackReader {
public:
    explicit PackReader(const char* bytes) : at_(bytes) {}
    // Inverse of PackWriter::number: 0xAC then 0x02 gives 44 + (2 << 7) = 300.
    std::size_t number() {
        std::size_t value = 0;
        for (int shift = 0;; shift += 7) {
            const auto byte = static_cast<unsigned char>(*at_++);
            value |= static_cast<std::size_t>(byte & 0x7F) << shift;
            if (byte < 0x80) {
                return value;
            }
        }
    }
    // The view points into the record's buffer and stays valid while that buffer lives.
    std::string_view text() {
        const std::size_t size = number();
        const std::string_view text(at_, size);
        at_ += size;
        return text;
    }

private:
    const char* at_;
};

// "HH:mm:ss.SSS" as milliseconds of the day, when formatting them gives the same text back.
std::optional<std::uint32_t> wallClockMillis(std::string_view text) {
    // Accepts only hours up to 23, minutes and seconds up to 59, and any three-digit millisecond
    // field. For example, "01:02:03.004" gives ((1*60+2)*60+3)*1000+4 = 3,723,004.
    if (text.size() != 12) {
        return std::nullopt;
    }
    std::uint32_t parts[4] = {};
    const std::size_t starts[4] = {0, 3, 6, 9};
    const std::size_t lengths[4] = {2, 2, 2, 3};
    for (int part = 0; part < 4; ++part) {
        for (std::size_t i = starts[part]; i < starts[part] + lengths[part]; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return std::nullopt;
            }
            parts[part] = parts[part] * 10 + static_cast<std::uint32_t>(text[i] - '0');
        }
    }
    if (text[2] != ':' || text[5] != ':' || text[8] != '.' || parts[0] > 23 || parts[1] > 59 || parts[2] > 59) {
        return std::nullopt;
    }
    return ((parts[0] * 60 + parts[1]) * 60 + parts[2]) * 1000 + parts[3];
}

// Rebuilds the display text for records whose wall clock was stored as a number.
std::string wallClockText(std::uint32_t millisOfDay) {
    return tracetime::wallClockDisplay(concurrency::WallInstant(std::chrono::milliseconds(millisOfDay)), 0s);
}

std::string occurredAtText(std::int64_t seconds) {
    return tracetime::occurredAt(concurrency::WallInstant(std::chrono::seconds(seconds)));
}

// "2026-03-05T11:03:27Z" as seconds since the epoch, when formatting them gives the same text back.
std::optional<std::int64_t> occurredAtSeconds(std::string_view text) {
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z') {
        return std::nullopt;
    }
    const auto digits = [&](std::size_t start, std::size_t length) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = start; i < start + length; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return std::nullopt;
            }
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    const auto hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
    if (!year || !month || !day || !hour || !minute || !second) {
        return std::nullopt;
    }
    // Days since the epoch from the civil date, as seconds, plus the time of day; for example,
    // hour 1, minute 2 and second 3 add 3,723.
    const std::chrono::sys_days date = std::chrono::year(*year) / *month / *day;
    const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count() +
                                 (*hour * 60 + *minute) * 60 + *second;
    // Round trip: only a text that occurredAtText reproduces exactly is stored as a number. Any
    // other text is packed, so reads return it unchanged.
    if (occurredAtText(seconds) != text) {
        return std::nullopt;
    }
    return seconds;
}

// The session text's 16 bytes when it is the canonical upper-case form.
std::optional<platform::Uuid> canonicalSession(std::string_view text) {
    // A lower-case or otherwise non-canonical form fails the comparison and is packed as text,
    // keeping its original spelling.
    const auto uuid = platform::Uuid::parse(text);
    if (!uuid || uuid->upperString() != text) {
        return std::nullopt;
    }
    return uuid;
}

// A reader of a packed buffer placed after the texts that come before the session's.
PackReader readerAtSession(const char* packed, bool eventPacked, bool statePacked) {
    // Skips in the writer's order: the details always, then the event and state texts only when
    // their atoms are kPackedText.
    PackReader pack(packed);
    pack.text(); // details
    if (eventPacked) {
        pack.text();
    }
    if (statePacked) {
        pack.text();
    }
    return pack;
}

} // namespace

// The texts that repeat across events, each kept once. Indexes stay valid for the ring's life; the table never
// shrinks, which its bound makes harmless.
class TraceEventRing::Atoms {
public:
    // A known text returns its atom even after the table is full; only new texts get kPackedText
    // once kMaxAtoms are stored.
    std::uint16_t intern(std::string_view text) {
        if (const auto found = index_.find(text); found != index_.end()) {
            return found->second;
        }
        if (texts_.size() >= kMaxAtoms) {
            return kPackedText;
        }
        // The map key views the deque's own copy, not the caller's text, so it outlives this call.
        const std::string_view stored = texts_.emplace_back(text);
        const auto atom = static_cast<std::uint16_t>(texts_.size() - 1);
        index_.emplace(stored, atom);
        return atom;
    }
    // No range check is made, since only atoms returned by intern are passed in.
    std::string_view text(std::uint16_t atom) const { return texts_[atom]; }

private:
    std::deque<std::string> texts_; // a deque never moves what it holds, so the index's views stay valid
    std::unordered_map<std::string_view, std::uint16_t> index_;
};

TraceEventRing::TraceEventRing() : atoms_(std::make_unique<Atoms>()) {}
TraceEventRing::~TraceEventRing() = default;
// Moving leaves the source with no atom table, so a moved-from ring may only be assigned to or
// destroyed.
TraceEventRing::TraceEventRing(TraceEventRing&&) noexcept = default;
TraceEventRing& TraceEventRing::operator=(TraceEventRing&&) noexcept = default;

void TraceEventRing::push_back(const DictationSessionTraceEvent& event) {
    Record record;
    PackWriter pack;
    record.id = event.id.bytes;
    record.sequence = event.sequence;
    record.uptimeMillis = event.uptimeMillis;
    if (event.deltaFromPreviousMillis) {
        record.flags |= kHasDeltaFromPrevious;
        record.deltaFromPreviousMillis = *event.deltaFromPreviousMillis;
    }
    if (event.deltaFromPressMillis) {
        record.flags |= kHasDeltaFromPress;
        record.deltaFromPressMillis = *event.deltaFromPressMillis;
    }
    // Details are written first and always, so every buffer starts with them.
    pack.text(event.details);
    // Texts too many for the table are packed, in the order the reader expects them.
    const auto atomOrPack = [&](std::string_view text) {
        const std::uint16_t atom = atoms_->intern(text);
        if (atom == kPackedText) {
            pack.text(text);
        }
        return atom;
    };
    // Event, state, session, wall clock, occurred-at, bundle, launch and metadata then follow in
    // exactly the order every reader skips through.
    record.event = atomOrPack(event.event);
    record.state = atomOrPack(event.state);
    if (event.sessionID) {
        record.flags |= kHasSession;
        if (const auto session = canonicalSession(*event.sessionID)) {
            record.session = session->bytes;
        } else {
            record.flags |= kSessionPacked;
            pack.text(*event.sessionID);
        }
    }
    if (const auto millis = wallClockMillis(event.wallClockDisplay)) {
        record.wallClockMillis = *millis;
    } else {
        record.flags |= kWallClockPacked;
        pack.text(event.wallClockDisplay);
    }
    if (event.occurredAt) {
        record.flags |= kHasOccurredAt;
        if (const auto seconds = occurredAtSeconds(*event.occurredAt)) {
            record.occurredAtSeconds = *seconds;
        } else {
            record.flags |= kOccurredAtPacked;
            pack.text(*event.occurredAt);
        }
    }
    if (event.bundle) {
        record.flags |= kHasBundle;
        record.bundle = atomOrPack(*event.bundle);
    }
    if (event.launchID) {
        record.flags |= kHasLaunch;
        record.launch = atomOrPack(*event.launchID);
    }
    if (event.metadata) {
        record.flags |= kHasMetadata;
        // Metadata keys share the atom table. A key is written as atom + 1, so that 0 can mean a
        // packed key text follows. An empty map still sets kHasMetadata and writes a count of 0,
        // which forces a buffer below.
        pack.number(event.metadata->size());
        for (const auto& [key, value] : *event.metadata) {
            const std::uint16_t atom = atoms_->intern(key);
            if (atom == kPackedText) {
                pack.number(0);
                pack.text(key);
            } else {
                pack.number(std::size_t{atom} + 1);
            }
            pack.text(value);
        }
    }
    // Only an event with empty details and nothing else to pack needs no buffer: the reader takes a missing buffer
    // for empty details.
    if (!(event.details.empty() && record.event != kPackedText && record.state != kPackedText &&
          !(record.flags & (kSessionPacked | kWallClockPacked | kOccurredAtPacked | kHasMetadata)) &&
          record.bundle != kPackedText && record.launch != kPackedText)) {
        record.packed = pack.finish();
    }
    // Record owns its buffer through a unique_ptr, so it is moved in.
    records_.push_back(std::move(record));
}

// Erases from the front, so 10 records with count 3 leave the last 3. The atom table is untouched,
// so the atoms of the remaining records stay valid.
void TraceEventRing::keepNewest(std::size_t count) {
    if (records_.size() > count) {
        records_.erase(records_.begin(), records_.end() - static_cast<std::ptrdiff_t>(count));
    }
}

// The atom table survives a clear, and later pushes reuse its atoms.
void TraceEventRing::clear() {
    records_.clear();
}

// No range check is made here; at() is the checked form. A record without a buffer takes the fast
// path: empty details, and every other text from atoms, bytes or numbers.
DictationSessionTraceEvent TraceEventRing::operator[](std::size_t index) const {
    const Record& record = records_[index];
    DictationSessionTraceEvent event;
    event.id.bytes = record.id;
    event.sequence = record.sequence;
    event.uptimeMillis = record.uptimeMillis;
    if (record.flags & kHasDeltaFromPrevious) {
        event.deltaFromPreviousMillis = record.deltaFromPreviousMillis;
    }
    if (record.flags & kHasDeltaFromPress) {
        event.deltaFromPressMillis = record.deltaFromPressMillis;
    }
    if (!record.packed) {
        event.event = atoms_->text(record.event);
        event.state = atoms_->text(record.state);
        if (record.flags & kHasSession) {
            event.sessionID = platform::Uuid{record.session}.upperString();
        }
        event.wallClockDisplay = wallClockText(record.wallClockMillis);
        if (record.flags & kHasOccurredAt) {
            event.occurredAt = occurredAtText(record.occurredAtSeconds);
        }
        if (record.flags & kHasBundle) {
            event.bundle = atoms_->text(record.bundle);
        }
        if (record.flags & kHasLaunch) {
            event.launchID = atoms_->text(record.launch);
        }
        return event;
    }
    PackReader pack(record.packed.get());
    // Takes the next packed text only for the sentinel, so these calls must come in the writer's
    // order.
    const auto atomOrPacked = [&](std::uint16_t atom) {
        return std::string(atom == kPackedText ? pack.text() : atoms_->text(atom));
    };
    event.details = pack.text();
    event.event = atomOrPacked(record.event);
    event.state = atomOrPacked(record.state);
    if (record.flags & kHasSession) {
        event.sessionID =
            record.flags & kSessionPacked ? std::string(pack.text()) : platform::Uuid{record.session}.upperString();
    }
    event.wallClockDisplay =
        record.flags & kWallClockPacked ? std::string(pack.text()) : wallClockText(record.wallClockMillis);
    if (record.flags & kHasOccurredAt) {
        event.occurredAt =
            record.flags & kOccurredAtPacked ? std::string(pack.text()) : occurredAtText(record.occurredAtSeconds);
    }
    if (record.flags & kHasBundle) {
        event.bundle = atomOrPacked(record.bundle);
    }
    if (record.flags & kHasLaunch) {
        event.launchID = atomOrPacked(record.launch);
    }
    if (record.flags & kHasMetadata) {
        std::map<std::string, std::string> metadata;
        // A key code of 0 means a packed key text follows; any other n means atom n - 1. The end
        // hint costs nothing extra when keys arrive in ascending order.
        for (std::size_t count = pack.number(); count > 0; --count) {
            const std::size_t key = pack.number();
            std::string keyText(key == 0 ? pack.text() : atoms_->text(static_cast<std::uint16_t>(key - 1)));
            metadata.emplace_hint(metadata.end(), std::move(keyText), pack.text());
        }
        event.metadata = std::move(metadata);
    }
    return event;
}

DictationSessionTraceEvent TraceEventRing::at(std::size_t index) const {
    if (index >= records_.size()) {
        throw std::out_of_range("trace event index out of range");
    }
    return (*this)[index];
}

// Reads only the sequence, the deltas, the details and the event name, stopping in the buffer
// after the event text. The views point into the buffer or the atom table.
TraceEventView TraceEventRing::view(std::size_t index) const {
    const Record& record = records_[index];
    TraceEventView view;
    view.sequence = record.sequence;
    if (record.flags & kHasDeltaFromPrevious) {
        view.deltaFromPreviousMillis = record.deltaFromPreviousMillis;
    }
    if (record.flags & kHasDeltaFromPress) {
        view.deltaFromPressMillis = record.deltaFromPressMillis;
    }
    if (!record.packed) {
        view.event = atoms_->text(record.event);
        return view;
    }
    PackReader pack(record.packed.get());
    view.details = pack.text();
    view.event = record.event == kPackedText ? pack.text() : atoms_->text(record.event);
    return view;
}

// Gives a binary key when the session was canonical, otherwise a view into the packed text. The
// unused half stays at its default, so comparing whole keys never mixes the two forms.
std::optional<TraceEventRing::SessionKey> TraceEventRing::sessionKey(std::size_t index) const {
    const Record& record = records_[index];
    if (!(record.flags & kHasSession)) {
        return std::nullopt;
    }
    SessionKey key;
    if (!(record.flags & kSessionPacked)) {
        key.bytes = record.session;
        key.binary = true;
        return key;
    }
    key.text = readerAtSession(record.packed.get(), record.event == kPackedText, record.state == kPackedText).text();
    return key;
}

std::optional<std::string> TraceEventRing::sessionID(std::size_t index) const {
    const auto key = sessionKey(index);
    if (!key) {
        return std::nullopt;
    }
    return key->binary ? platform::Uuid{key->bytes}.upperString() : std::string(key->text);
}

// The wall clock text follows the session text in the buffer, so a packed session is skipped
// first.
std::string TraceEventRing::wallClockDisplay(std::size_t index) const {
    const Record& record = records_[index];
    if (!(record.flags & kWallClockPacked)) {
        return wallClockText(record.wallClockMillis);
    }
    PackReader pack = readerAtSession(record.packed.get(), record.event == kPackedText, record.state == kPackedText);
    if (record.flags & kSessionPacked) {
        pack.text();
    }
    return std::string(pack.text());
}

std::int64_t TraceEventRing::sequence(std::size_t index) const {
    return records_[index].sequence;
}

} // namespace orvane
