/*
 * Maps each policy enum to its raw string, and where it has one, to its age in seconds or its byte
 * budget. One constant table per enum holds these rows, so the raw-value, parse and limit
 * functions are all lookups in the same rows. On top of them, HistoryStoragePolicyV2 provides the
 * two starting policies, the normalization that keeps audio no longer than text, the archive-limit
 * check, and the JSON round trip, with encoded and decode wrapping toJson and fromJson.
 */
#include "orvane/history/HistoryStoragePolicy.h"

#include "orvane/records/RawValueTable.h"

namespace orvane {
namespace {

// One table row: the enum value, its exact raw string, and its age in seconds, none for
// count-based or unbounded policies.
struct RetentionRow {
    HistoryRetentionPolicy value;
    std::string_view raw;
    std::optional<double> age;
};

struct AudioRow {
    HistoryAudioPolicy value;
    std::string_view raw;
    std::optional<double> age;
};

struct LimitRow {
    HistoryStorageLimit value;
    std::string_view raw;
    std::optional<std::int64_t> bytes;
};

// Ages count fixed 86,400-second days; one_year is 365 of them, 31,536,000 seconds.
constexpr double kDay = 86'400.0;

// Each enum value has one row and each raw string appears once, so the value-to-raw and
// raw-to-value lookups undo each other.
constexpr std::array<RetentionRow, 6> kRetentionRows{{
    {HistoryRetentionPolicy::latest50, "latest_50", std::nullopt},
    {HistoryRetentionPolicy::oneDay, "one_day", kDay},
    {HistoryRetentionPolicy::sevenDays, "seven_days", 7 * kDay},
    {HistoryRetentionPolicy::thirtyDays, "thirty_days", 30 * kDay},
    {HistoryRetentionPolicy::oneYear, "one_year", 365 * kDay},
    {HistoryRetentionPolicy::forever, "forever", std::nullopt},
}};

constexpr std::array<AudioRow, 6> kAudioRows{{
    {HistoryAudioPolicy::legacy, "legacy", std::nullopt},
    {HistoryAudioPolicy::none, "none", std::nullopt},
    {HistoryAudioPolicy::latest10, "latest10", std::nullopt},
    {HistoryAudioPolicy::oneDay, "one_day", kDay},
    {HistoryAudioPolicy::sevenDays, "seven_days", 7 * kDay},
    {HistoryAudioPolicy::thirtyDays, "thirty_days", 30 * kDay},
}};

// Binary units: 250_mb is 262,144,000 bytes, 1_gb is 1,073,741,824 and 5_gb is 5,368,709,120, the
// last beyond 32 bits.
constexpr std::int64_t kMebibyte = 1'048'576;

constexpr std::array<LimitRow, 4> kLimitRows{{
    {HistoryStorageLimit::megabytes250, "250_mb", 250 * kMebibyte},
    {HistoryStorageLimit::gigabyte1, "1_gb", 1024 * kMebibyte},
    {HistoryStorageLimit::gigabytes5, "5_gb", 5 * 1024 * kMebibyte},
    {HistoryStorageLimit::unlimited, "unlimited", std::nullopt},
}};

} // namespace

std::string_view rawValue(HistoryRetentionPolicy policy) {
    return rawvalues::rawOf(kRetentionRows, policy);
}
std::string_view rawValue(HistoryAudioPolicy policy) {
    return rawvalues::rawOf(kAudioRows, policy);
}
std::string_view rawValue(HistoryStorageLimit limit) {
    return rawvalues::rawOf(kLimitRows, limit);
}

std::optional<HistoryRetentionPolicy> historyRetentionPolicyFromRawValue(std::string_view raw) {
    return rawvalues::fromRaw(kRetentionRows, raw);
}
std::optional<HistoryAudioPolicy> historyAudioPolicyFromRawValue(std::string_view raw) {
    return rawvalues::fromRaw(kAudioRows, raw);
}
std::optional<HistoryStorageLimit> historyStorageLimitFromRawValue(std::string_view raw) {
    return rawvalues::fromRaw(kLimitRows, raw);
}

std::optional<double> ageLimitSeconds(HistoryRetentionPolicy policy) {
    return rawvalues::rowOf(kRetentionRows, policy).age;
}
std::optional<double> ageLimitSeconds(HistoryAudioPolicy policy) {
    return rawvalues::rowOf(kAudioRows, policy).age;
}
std::optional<std::int64_t> byteBudget(HistoryStorageLimit limit) {
    return rawvalues::rowOf(kLimitRows, limit).bytes;
}

// The archive cap here is the decimal 1,000,000,000 bytes, not byteBudget(gigabyte1)'s
// 1,073,741,824; no legacy limit is set.
HistoryStoragePolicyV2 HistoryStoragePolicyV2::newNamespaceDefault() {
    return {true, HistoryRetentionPolicy::sevenDays, HistoryAudioPolicy::oneDay, kAcceptedArchiveByteLimit,
            std::nullopt};
}

// Neither limit is set, and forever and legacy have no age, so normalized() returns this policy
// unchanged.
HistoryStoragePolicyV2 HistoryStoragePolicyV2::choiceRequiredPlaceholder() {
    return {true, HistoryRetentionPolicy::forever, HistoryAudioPolicy::legacy, std::nullopt, std::nullopt};
}

HistoryStoragePolicyV2 HistoryStoragePolicyV2::normalized() const {
    HistoryStoragePolicyV2 result = *this;
    const auto textAge = ageLimitSeconds(retention);
    const auto audioAge = ageLimitSeconds(audio);
    // Nothing changes when either side has no age (latest_50, forever, legacy, none, latest10), or
    // when audio already ends no later than text.
    if (!textAge || !audioAge || *audioAge <= *textAge) {
        return result;
    }
    // Otherwise audio becomes the first audio policy whose age equals the retention's, or oneDay
    // if none does. Example: seven_days text with thirty_days audio compares 2,592,000 > 604,800,
    // so audio drops to seven_days.
    result.audio = HistoryAudioPolicy::oneDay;
    for (const auto candidate : kAllHistoryAudioPolicies) {
        if (ageLimitSeconds(candidate) == textAge) {
            result.audio = candidate;
            break;
        }
    }
    return result;
}

bool HistoryStoragePolicyV2::hasAcceptedArchiveLimit() const {
    // A missing limit also counts as accepted, so policies without the key pass; any other number,
    // 1,073,741,824 included, does not.
    return !archiveByteLimit || *archiveByteLimit == kAcceptedArchiveByteLimit;
}

OrderedJson HistoryStoragePolicyV2::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["enabled"] = enabled;
    json["retention"] = rawValue(retention);
    json["audio"] = rawValue(audio);
    // Absent optionals write no key at all, so fromJson's optional reads find nothing and leave
    // them none.
    if (archiveByteLimit) {
        json["archiveByteLimit"] = *archiveByteLimit;
    }
    if (legacyStorageLimit) {
        json["legacyStorageLimit"] = rawValue(*legacyStorageLimit);
    }
    return json;
}

std::expected<HistoryStoragePolicyV2, RecordDecodeError> HistoryStoragePolicyV2::fromJson(const Json& json) {
    return recordjson::guarded<HistoryStoragePolicyV2>([&] {
        const JsonObjectReader reader(json, "HistoryStoragePolicyV2");
        HistoryStoragePolicyV2 policy;
        policy.enabled = reader.boolean("enabled");
        const std::string retention = reader.string("retention");
        const std::string audio = reader.string("audio");
        // Both raw strings are parsed before either is checked, so one fail call covers an unknown
        // value in either field.
        const auto parsedRetention = historyRetentionPolicyFromRawValue(retention);
        const auto parsedAudio = historyAudioPolicyFromRawValue(audio);
        if (!parsedRetention || !parsedAudio) {
            reader.fail("unknown retention or audio policy");
        }
        policy.retention = *parsedRetention;
        policy.audio = *parsedAudio;
        policy.archiveByteLimit = reader.optionalInteger("archiveByteLimit");
        // A present but unknown legacy limit fails the whole decode instead of being dropped; an
        // absent one stays none.
        if (const auto limit = reader.optionalString("legacyStorageLimit")) {
            policy.legacyStorageLimit = historyStorageLimitFromRawValue(*limit);
            if (!policy.legacyStorageLimit) {
                reader.fail("unknown storage limit \"" + *limit + "\"");
            }
        }
        return policy;
    });
}

std::expected<std::string, RecordEncodeError> HistoryStoragePolicyV2::encoded() const {
    return recordjson::writeDefault(toJson());
}

std::expected<HistoryStoragePolicyV2, RecordDecodeError> HistoryStoragePolicyV2::decode(std::string_view bytes) {
    return recordjson::decodeBytes<HistoryStoragePolicyV2>(bytes, "HistoryStoragePolicyV2",
                                                           [](const Json& json) { return fromJson(json); });
}

} // namespace orvane
