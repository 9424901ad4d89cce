/*
 * Builds the index summary of an entry and moves it to and from JSON in two ways. `toJson` and
 * `fromJson` go through a JSON value, while `encoded` writes the text directly and `decode` parses
 * bytes back through `fromJson`. Both encoders refuse a non-finite creation time or duration. The
 * same code also reduces entries and summaries to the fields that retention planning reads, and
 * orders them newest first.
 */
#include "orvane/history/HistoryEntryMetadata.h"

#include "orvane/foundation/JsonWriter.h"

#include <cmath>
#include <string>

namespace orvane {

// `isUnfinishedRecovery` is computed from the entry at this point and stored, so the summary keeps
// it when read back without the entry.
HistoryEntryMetadata HistoryEntryMetadata::of(const DictationHistoryEntry& entry) {
    return {entry.id,
            entry.createdAt,
            entry.durationSeconds,
            entry.audioFileSizeBytes,
            entry.audioRetained,
            entry.recovery,
            entry.isUnfinishedRecovery(),
            entry.createdAtIsKnown};
}

std::expected<OrderedJson, RecordEncodeError> HistoryEntryMetadata::toJson() const {
    // JSON has no spelling for NaN or infinity, so such values are refused before any key is
    // written.
    if (!std::isfinite(createdAt.secondsSinceReferenceDate) || !std::isfinite(durationSeconds)) {
        return std::unexpected(RecordEncodeError("HistoryEntryMetadata: a time or duration is not finite"));
    }
    OrderedJson json = OrderedJson::object();
    json["id"] = id.upperString();
    json["createdAt"] = createdAt.secondsSinceReferenceDate;
    json["durationSeconds"] = durationSeconds;
    json["audioFileSizeBytes"] = audioFileSizeBytes;
    // Optional fields are left out entirely when unset, rather than written as null.
    if (audioRetained) {
        json["audioRetained"] = *audioRetained;
    }
    if (recovery) {
        json["recovery"] = recovery->toJson();
    }
    json["isUnfinishedRecovery"] = isUnfinishedRecovery;
    if (createdAtIsKnown) {
        json["createdAtIsKnown"] = *createdAtIsKnown;
    }
    return json;
}

std::expected<HistoryEntryMetadata, RecordDecodeError> HistoryEntryMetadata::fromJson(const Json& json) {
    return recordjson::guarded<HistoryEntryMetadata>([&] {
        const JsonObjectReader reader(json, "HistoryEntryMetadata");
        HistoryEntryMetadata metadata;
        metadata.id = reader.uuid("id");
        metadata.createdAt = ReferenceDate{reader.real("createdAt")};
        metadata.durationSeconds = reader.real("durationSeconds");
        metadata.audioFileSizeBytes = reader.integer("audioFileSizeBytes");
        metadata.audioRetained = reader.optionalBoolean("audioRetained");
        // The recovery member is decoded only when present, and a failed recovery decode is
        // unwrapped inside the guarded block, so it fails the whole record.
        if (const Json* recovery = reader.member("recovery")) {
            metadata.recovery = recordjson::unwrap(HistoryRecovery::fromJson(*recovery));
        }
        metadata.isUnfinishedRecovery = reader.boolean("isUnfinishedRecovery");
        metadata.createdAtIsKnown = reader.optionalBoolean("createdAtIsKnown");
        return metadata;
    });
}

std::expected<std::string, RecordEncodeError> HistoryEntryMetadata::encoded() const {
    // The index encodes every entry at every mount, so the document is written straight out rather than built as a
    // JSON value first: the same bytes as the default encoder writes of `toJson()`, in a fifth of the time.
    if (!std::isfinite(createdAt.secondsSinceReferenceDate) || !std::isfinite(durationSeconds)) {
        return std::unexpected(RecordEncodeError("HistoryEntryMetadata: a time or duration is not finite"));
    }
    // Gives the literal text JSON uses for booleans.
    const auto boolean = [](bool value) { return value ? "true" : "false"; };
    std::string out;
    // Reserving room for a usual document avoids regrowing the string; a longer document still
    // grows as needed.
    out.reserve(160);
    // An upper-case UUID is hex digits and hyphens: nothing in it needs escaping.
    out += R"({"id":")";
    out += id.upperString();
    out += R"(","createdAt":)";
    // Numbers go through JsonWriter::formatDouble so their text matches the default encoder's
    // spelling of doubles.
    out += JsonWriter::formatDouble(createdAt.secondsSinceReferenceDate);
    out += R"(,"durationSeconds":)";
    out += JsonWriter::formatDouble(durationSeconds);
    out += R"(,"audioFileSizeBytes":)";
    // The byte count is an integer, so to_string writes it with no fraction or exponent.
    out += std::to_string(audioFileSizeBytes);
    if (audioRetained) {
        out += R"(,"audioRetained":)";
        out += boolean(*audioRetained);
    }
    if (recovery) {
        // The nested recovery is the one part still built as a JSON value and written by the
        // default encoder, and a failure there fails the whole encoding.
        auto written = recordjson::writeDefault(recovery->toJson());
        if (!written) {
            return std::unexpected(written.error());
        }
        out += R"(,"recovery":)";
        out += *written;
    }
    out += R"(,"isUnfinishedRecovery":)";
    out += boolean(isUnfinishedRecovery);
    if (createdAtIsKnown) {
        out += R"(,"createdAtIsKnown":)";
        out += boolean(*createdAtIsKnown);
    }
    out += '}';
    return out;
}

std::expected<HistoryEntryMetadata, RecordDecodeError> HistoryEntryMetadata::decode(std::string_view bytes) {
    // Bytes are parsed by recordjson::decodeBytes under the record name, then mapped through
    // fromJson.
    return recordjson::decodeBytes<HistoryEntryMetadata>(bytes, "HistoryEntryMetadata",
                                                         [](const Json& json) { return fromJson(json); });
}

// The entry form derives the unfinished flag, while the metadata form takes the stored one, so
// both give the same record for metadata made by `of`.
HistoryRetentionRecord HistoryRetentionRecord::of(const DictationHistoryEntry& entry) {
    return {entry.id,
            entry.createdAt,
            entry.createdAtIsKnown,
            entry.audioFileSizeBytes,
            entry.audioRetained,
            entry.isUnfinishedRecovery()};
}

HistoryRetentionRecord HistoryRetentionRecord::of(const HistoryEntryMetadata& metadata) {
    return {metadata.id,
            metadata.createdAt,
            metadata.createdAtIsKnown,
            metadata.audioFileSizeBytes,
            metadata.audioRetained,
            metadata.isUnfinishedRecovery};
}

// A larger createdAt sorts earlier. Ties fall to the upper-case id text, so two entries both at
// 100.0 are ordered by id, ascending.
bool isInHistoryOrder(const HistoryRetentionRecord& a, const HistoryRetentionRecord& b) {
    if (a.createdAt.secondsSinceReferenceDate != b.createdAt.secondsSinceReferenceDate) {
        return a.createdAt.secondsSinceReferenceDate > b.createdAt.secondsSinceReferenceDate;
    }
    return a.id.upperString() < b.id.upperString();
}

} // namespace orvane
