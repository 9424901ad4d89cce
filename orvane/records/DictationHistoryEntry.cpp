/*
 * Encodes, decodes and compares dictation history records and their recovery state. One table maps
 * status names to enum values in both directions. fromJson drops bad stage texts through
 * validStages, while a malformed recovery fails the whole entry. There are two comparisons.
 * operator== compares texts under Unicode canonical equivalence and times with ordinary equality.
 * hasSameContent compares texts byte for byte, doubles bit for bit and stage texts by their
 * sorted-key encodings, and it leaves out the audio fields.
 */
#include "orvane/records/DictationHistoryEntry.h"

#include "orvane/foundation/JsonWriter.h"
#include "orvane/foundation/TextChecks.h"
#include "orvane/records/UnicodeText.h"

#include <array>
#include <bit>
#include <cmath>
#include <utility>

namespace orvane {
namespace {

using Status = HistoryRecovery::Status;

// Both directions read this table, so a status missing from it is written as "unknown" and fails
// to decode.
constexpr std::array<std::pair<Status, std::string_view>, 5> kStatusRawValues = {{
    {Status::waiting, "waiting"},
    {Status::processing, "processing"},
    {Status::unknown, "unknown"},
    {Status::failed, "failed"},
    {Status::completed, "completed"},
}};

// Compares bit patterns rather than values: 0.0 and -0.0 differ, and a NaN equals a NaN with the
// same bits, unlike ==.
bool sameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Both absent counts as equal and one absent as different; present texts compare under canonical
// equivalence.
bool canonicallyEqual(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a || unicode::canonicallyEqual(*a, *b);
}

// The stage texts as compared by content: absent, encoded with sorted keys, or not encodable.
std::optional<std::expected<std::string, JsonWriteError>>
sortedStageEncoding(const std::optional<DictationStageTexts>& stages) {
    if (!stages) {
        return std::nullopt;
    }
    // Sorting the keys means member order cannot affect the comparison.
    return JsonWriter(JsonWriterOptions{JsonKeyOrder::sorted, true, false}).write(stages->toJson());
}

// Compares in three layers. Two absent stage texts are equal. Absent against present differs. Two
// encodings that both failed count as equal, one failure against a success differs, and two
// successes compare as strings.
bool sameStageEncoding(const std::optional<DictationStageTexts>& a, const std::optional<DictationStageTexts>& b) {
    const auto left = sortedStageEncoding(a);
    const auto right = sortedStageEncoding(b);
    if (left.has_value() != right.has_value()) {
        return false;
    }
    if (!left) {
        return true;
    }
    if (left->has_value() != right->has_value()) {
        return false;
    }
    return !left->has_value() || **left == **right;
}

// A missing member, a non-object, a decode failure or a record invalid for `id` all give no stages
// rather than an error, so the entry itself still decodes.
std::optional<DictationStageTexts> validStages(const Json* member, const platform::Uuid& id) {
    if (member == nullptr || !member->is_object()) {
        return std::nullopt;
    }
    auto stages = DictationStageTexts::fromJson(*member);
    if (!stages || !stages->isValid(id)) {
        return std::nullopt;
    }
    return std::move(*stages);
}

} // namespace

std::string_view HistoryRecovery::statusRawValue(Status status) {
    for (const auto& [value, raw] : kStatusRawValues) {
        if (value == status) {
            return raw;
        }
    }
    // Reached only for a status that has no row in the table.
    return "unknown";
}

std::optional<HistoryRecovery::Status> HistoryRecovery::statusFromRawValue(std::string_view text) {
    for (const auto& [value, raw] : kStatusRawValues) {
        if (raw == text) {
            return value;
        }
    }
    return std::nullopt;
}

OrderedJson HistoryRecovery::toJson() const {
    OrderedJson json = OrderedJson::object();
    if (contextWord) {
        json["contextWord"] = *contextWord;
    }
    json["status"] = statusRawValue(status);
    return json;
}

std::expected<HistoryRecovery, RecordDecodeError> HistoryRecovery::fromJson(const Json& json) {
    return recordjson::guarded<HistoryRecovery>([&] {
        const JsonObjectReader reader(json, "HistoryRecovery");
        HistoryRecovery recovery;
        if (const auto word = reader.optionalInteger("contextWord")) {
            // The accepted range is 0...4,294,967,295; for example, -1 is reported through fail
            // rather than cast.
            if (*word < 0 || *word > 0xFFFF'FFFFLL) {
                reader.fail("\"contextWord\" is outside 32 bits");
            }
            recovery.contextWord = static_cast<std::uint32_t>(*word);
        }
        const std::string status = reader.string("status");
        const auto parsed = statusFromRawValue(status);
        if (!parsed) {
            reader.fail("unknown status \"" + status + "\"");
        }
        recovery.status = *parsed;
        return recovery;
    });
}

// A failed recovery with an empty transcript also counts as unfinished; only "completed" or a
// non-empty transcript ends it.
bool DictationHistoryEntry::isUnfinishedRecovery() const {
    return recovery && recovery->status != HistoryRecovery::Status::completed && transcript.empty();
}

std::optional<std::string> DictationHistoryEntry::originalText() const {
    // Stage texts are consulted only when valid for this entry's id; a blank original stage text
    // falls through to the raw transcript.
    if (dictationStages && dictationStages->isValid(id)) {
        const auto& original = dictationStages->original.text;
        if (original && !isBlank(*original)) {
            return original;
        }
    }
    if (rawTranscript && !isBlank(*rawTranscript)) {
        return rawTranscript;
    }
    return std::nullopt;
}

DictationHistoryEntry DictationHistoryEntry::withoutAudio() const {
    DictationHistoryEntry copy = *this;
    copy.audioFileSizeBytes = 0;
    // Set to false explicitly, because an absent flag would mean the audio is kept.
    copy.audioRetained = false;
    if (copy.dictationStages && !copy.dictationStages->isValid(copy.id)) {
        copy.dictationStages.reset();
    }
    return copy;
}

bool DictationHistoryEntry::hasSameContent(const DictationHistoryEntry& a, const DictationHistoryEntry& b) {
    return a.id == b.id && sameBits(a.createdAt.secondsSinceReferenceDate, b.createdAt.secondsSinceReferenceDate) &&
           sameBits(a.durationSeconds, b.durationSeconds) && a.createdAtIsKnown == b.createdAtIsKnown &&
           a.transcript == b.transcript && a.rawTranscript == b.rawTranscript && a.recovery == b.recovery &&
           sameStageEncoding(a.dictationStages, b.dictationStages);
}

std::expected<OrderedJson, RecordEncodeError> DictationHistoryEntry::toJson() const {
    // JSON has no representation for infinity or NaN, so encoding fails before any member is
    // built.
    if (!std::isfinite(createdAt.secondsSinceReferenceDate) || !std::isfinite(durationSeconds)) {
        return std::unexpected(RecordEncodeError("DictationHistoryEntry: a time or duration is not finite"));
    }
    OrderedJson json = OrderedJson::object();
    json["id"] = id.upperString();
    json["createdAt"] = createdAt.secondsSinceReferenceDate;
    if (createdAtIsKnown) {
        json["createdAtIsKnown"] = *createdAtIsKnown;
    }
    json["transcript"] = transcript;
    if (rawTranscript) {
        json["rawTranscript"] = *rawTranscript;
    }
    if (dictationStages) {
        json["dictationStages"] = dictationStages->toJson();
    }
    if (recovery) {
        json["recovery"] = recovery->toJson();
    }
    json["durationSeconds"] = durationSeconds;
    json["audioFileSizeBytes"] = audioFileSizeBytes;
    if (audioRetained) {
        json["audioRetained"] = *audioRetained;
    }
    return json;
}

std::expected<DictationHistoryEntry, RecordDecodeError> DictationHistoryEntry::fromJson(const Json& json) {
    return recordjson::guarded<DictationHistoryEntry>([&] {
        const JsonObjectReader reader(json, "DictationHistoryEntry");
        DictationHistoryEntry entry;
        entry.id = reader.uuid("id");
        // createdAt is decoded as a plain real number of seconds.
        entry.createdAt = ReferenceDate{reader.real("createdAt")};
        entry.createdAtIsKnown = reader.optionalBoolean("createdAtIsKnown");
        entry.transcript = reader.string("transcript");
        entry.rawTranscript = reader.optionalString("rawTranscript");
        // The stage texts are validated against entry.id, so the id must be decoded before this
        // line.
        entry.dictationStages = validStages(reader.member("dictationStages"), entry.id);
        if (const Json* recovery = reader.member("recovery")) {
            entry.recovery = recordjson::unwrap(HistoryRecovery::fromJson(*recovery));
            // A recovery stored as "processing" is rewritten to "unknown" on every read, so a
            // decoded entry never shows "processing".
            if (entry.recovery->status == HistoryRecovery::Status::processing) {
                entry.recovery->status = HistoryRecovery::Status::unknown;
            }
        }
        entry.durationSeconds = reader.real("durationSeconds");
        entry.audioFileSizeBytes = reader.integer("audioFileSizeBytes");
        entry.audioRetained = reader.optionalBoolean("audioRetained");
        return entry;
    });
}

bool operator==(const DictationHistoryEntry& a, const DictationHistoryEntry& b) {
    // createdAt uses ReferenceDate's ==, durations use double ==, and stage texts use their own
    // ==, which compares stage texts byte for byte.
    return a.id == b.id && a.createdAt == b.createdAt && a.createdAtIsKnown == b.createdAtIsKnown &&
           unicode::canonicallyEqual(a.transcript, b.transcript) &&
           canonicallyEqual(a.rawTranscript, b.rawTranscript) && a.dictationStages == b.dictationStages &&
           a.recovery == b.recovery && a.durationSeconds == b.durationSeconds &&
           a.audioFileSizeBytes == b.audioFileSizeBytes && a.audioRetained == b.audioRetained;
}

} // namespace orvane
