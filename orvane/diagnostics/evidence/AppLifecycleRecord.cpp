/*
 * Turns AppLifecycleRecord into JSON and back, and orders records by start. Writing never fails:
 * optional values that are out of range or malformed are left out. Reading is strict: any member
 * of the wrong type, or outside its table, rejects the whole record, which AppLifecycleDiagnostics
 * then treats as an unreadable file. The two comparators mirror each other exactly, since
 * isOlder(a, b) equals isNewer(b, a). So a sort by one is the reverse of a sort by the other.
 */
#include "orvane/diagnostics/evidence/AppLifecycleRecord.h"

#include "orvane/diagnostics/evidence/AppProcessIdentity.h"
#include "orvane/diagnostics/trace/InternetDateTime.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace orvane {
namespace {

constexpr std::int64_t kLargestStoredProcessID = std::numeric_limits<std::int32_t>::max();

// A present member that is not null.
const nlohmann::json* lifecycleMember(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

std::optional<concurrency::WallInstant> lifecycleDate(const nlohmann::json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    const auto parsed = parseInternetDateTime(value.get_ref<const std::string&>());
    if (!parsed) {
        return std::nullopt;
    }
    // The parsed time point is cast to WallInstant's duration so it compares directly with the
    // stored start and end.
    return std::chrono::time_point_cast<concurrency::WallInstant::duration>(*parsed);
}

// The launch identifier text in the order of upper-case canonical UUID texts: their hexadecimal digits sort as the
// bytes they encode, and the hyphens stand at the same places, so the byte order is the text order.
bool launchIdentifierIsGreater(const platform::Uuid& a, const platform::Uuid& b) {
    return a > b;
}

} // namespace

nlohmann::ordered_json lifecycleRecordJson(const AppLifecycleRecord& record) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // Always written in lower case; reading accepts either case through Uuid::parse.
    object["launchID"] = record.launchID.lowerString();
    object["startedAt"] = formatInternetDateTime(record.startedAt);
    if (record.requestedReason) {
        object["requestedReason"] = std::string(rawValue(*record.requestedReason));
    }
    if (record.endedAt) {
        object["endedAt"] = formatInternetDateTime(*record.endedAt);
    }
    // Written only when present, and the in-memory record never has it.
    if (record.isCurrent) {
        object["isCurrent"] = *record.isCurrent;
    }
    // Zero, negative values and values above the 32-bit maximum are dropped rather than failing.
    // Reading accepts any 64-bit integer, so such a value disappears only on the next write.
    if (record.processID && *record.processID >= 1 && *record.processID <= kLargestStoredProcessID) {
        object["processID"] = *record.processID;
    }
    // A version that is not a bounded version text is left out; reading does not apply this check.
    if (const auto version = boundedVersionString(record.appVersion)) {
        object["appVersion"] = *version;
    }
    if (const auto build = boundedVersionString(record.appBuild)) {
        object["appBuild"] = *build;
    }
    if (record.installationLocation) {
        object["installationLocation"] = std::string(rawValue(*record.installationLocation));
    }
    return object;
}

std::optional<AppLifecycleRecord> lifecycleRecordFromJson(const nlohmann::json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    AppLifecycleRecord record;
    const auto* launchID = lifecycleMember(value, "launchID");
    const auto* startedAt = lifecycleMember(value, "startedAt");
    // Both required members must be present and not null; lifecycleDate checks the type of
    // startedAt.
    if (!launchID || !launchID->is_string() || !startedAt) {
        return std::nullopt;
    }
    const auto identifier = platform::Uuid::parse(launchID->get_ref<const std::string&>());
    const auto started = lifecycleDate(*startedAt);
    if (!identifier || !started) {
        return std::nullopt;
    }
    record.launchID = *identifier;
    record.startedAt = *started;

    if (const auto* reason = lifecycleMember(value, "requestedReason")) {
        // A non-string or unknown reason rejects the whole record instead of dropping the key.
        const auto parsed =
            reason->is_string() ? launchEndReasonFromRaw(reason->get_ref<const std::string&>()) : std::nullopt;
        if (!parsed) {
            return std::nullopt;
        }
        record.requestedReason = parsed;
    }
    if (const auto* endedAt = lifecycleMember(value, "endedAt")) {
        // The end is not compared with the start here; readRecordFile does that check.
        record.endedAt = lifecycleDate(*endedAt);
        if (!record.endedAt) {
            return std::nullopt;
        }
    }
    if (const auto* isCurrent = lifecycleMember(value, "isCurrent")) {
        // Only a JSON boolean is accepted; 0 or 1 are rejected.
        if (!isCurrent->is_boolean()) {
            return std::nullopt;
        }
        record.isCurrent = isCurrent->get<bool>();
    }
    if (const auto* processID = lifecycleMember(value, "processID")) {
        // Floats such as 12.0 fail is_number_integer. Unsigned values above the signed 64-bit
        // maximum are rejected so the get below cannot wrap. Negative values pass.
        if (!processID->is_number_integer() ||
            (processID->is_number_unsigned() &&
             processID->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
            return std::nullopt;
        }
        record.processID = processID->get<std::int64_t>();
    }
    // Pairs each key with a pointer to its field so both strings share one check; any string
    // loads, and its bound applies only when it is written again.
    for (const auto& [key, field] :
         {std::pair{"appVersion", &record.appVersion}, std::pair{"appBuild", &record.appBuild}}) {
        if (const auto* text = lifecycleMember(value, key)) {
            if (!text->is_string()) {
                return std::nullopt;
            }
            *field = text->get<std::string>();
        }
    }
    if (const auto* location = lifecycleMember(value, "installationLocation")) {
        // Same rule as the reason: if the key is present, it must be a known raw value.
        const auto parsed =
            location->is_string() ? installationLocationFromRaw(location->get_ref<const std::string&>()) : std::nullopt;
        if (!parsed) {
            return std::nullopt;
        }
        record.installationLocation = parsed;
    }
    return record;
}

bool lifecycleRecordIsNewer(const AppLifecycleRecord& a, const AppLifecycleRecord& b) {
    if (a.startedAt != b.startedAt) {
        return a.startedAt > b.startedAt;
    }
    // Equal starts fall back to the identifier, so records with the same start still sort in a
    // fixed order.
    return launchIdentifierIsGreater(a.launchID, b.launchID);
}

bool lifecycleRecordIsOlder(const AppLifecycleRecord& a, const AppLifecycleRecord& b) {
    if (a.startedAt != b.startedAt) {
        return a.startedAt < b.startedAt;
    }
    // The arguments are swapped, so the smaller identifier comes first, mirroring
    // lifecycleRecordIsNewer.
    return launchIdentifierIsGreater(b.launchID, a.launchID);
}

} // namespace orvane
