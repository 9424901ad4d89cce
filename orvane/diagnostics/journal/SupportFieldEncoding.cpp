/*
 * Decides which diagnostic fields may be kept. Feature maps are all-or-nothing on their enumerated
 * keys and on flow/phase agreement, then filtered field by field. Support maps are filtered field
 * by field according to key category. Both merge in up to 32 support_extra_metric_NN fields, and
 * the profile digest is the lowercase hex SHA-256 of an account's lowercase UUID text.
 */
#include "orvane/diagnostics/journal/SupportFieldEncoding.h"

#include "orvane/diagnostics/journal/FriendFlowDiagnostic.h"
#include "orvane/diagnostics/journal/HotkeyDiagnosticDetail.h"
#include "orvane/diagnostics/journal/SupportFieldValueTables.h"
#include "orvane/diagnostics/trace/NumberText.h"
#include "orvane/records/ClientInjectionTelemetryFields.h"
#include "platform/Crypto.h"
#include "platform/Uuid.h"

#include <algorithm>
#include <array>

namespace orvane {
namespace {

constexpr std::array<std::string_view, 3> kFeatureIdentifierKeys = {"feature_operation_id", "feature_selector_id",
                                                                    "feature_request_id"};
constexpr std::string_view kAllZeroIdentifier = "00000000-0000-0000-0000-000000000000";
constexpr std::string_view kFeaturePhaseKey = "feature_phase";
constexpr std::string_view kFeatureFlowKey = "feature_flow";

constexpr std::string_view kMetricPrefix = "support_extra_";
constexpr std::size_t kMetricLimit = 32;
constexpr std::uint64_t kLargestMetric = 1'000'000'000;
constexpr std::size_t kMetricDigits = 10;

constexpr std::size_t kNumericDigits = 16;
constexpr std::uint64_t kSupportNumberCeiling = 9'007'199'254'740'992; // 2^53, excluded
constexpr std::size_t kDigestLength = 64;

// Per-key limits of the support numbers that the bounds table leaves open; each is exclusive.
struct ExclusiveLimit {
    std::string_view key;
    std::uint64_t below;
};
constexpr std::array<ExclusiveLimit, 6> kSupportNumberLimits = {{
    {"support_paste_retry_count", 5},
    {"support_fn_delay_ms", 120'001},
    {"support_key_code", 256},
    {"support_hotkey_expected_key_code", 256},
    {"support_modifier_flags", 4'294'967'296},
    {"support_hotkey_expected_modifier_flags", 4'294'967'296},
}};

bool isCanonicalFeatureIdentifier(std::string_view value) {
    const auto parsed = platform::Uuid::parse(value);
    // Only the lowercase form the parser prints is accepted, so uppercase or otherwise formatted
    // UUIDs fail, and the all-zero identifier is refused.
    return parsed && value == parsed->lowerString() && value != kAllZeroIdentifier;
}

bool isBoundedFeatureNumber(std::string_view key, std::string_view value) {
    const auto& bounds = featureFieldNumericBounds();
    const auto bound = bounds.find(key);
    if (bound == bounds.end()) {
        return false;
    }
    // Leading zeros are rejected and the bound is inclusive; keys missing from the bounds table
    // never pass.
    const auto number = numbertext::parseUnsignedDecimal(value, kNumericDigits, /*leadingZeros=*/false);
    return number && *number <= bound->second;
}

bool isLowerHexDigest(std::string_view value) {
    // The value must be exactly 64 lowercase hex characters, the hex length of a SHA-256 digest;
    // uppercase fails.
    return value.size() == kDigestLength && std::all_of(value.begin(), value.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

bool isAllowedSupportNumber(std::string_view key, std::string_view value) {
    // Unlike feature numbers, leading zeros are accepted here. Every value must stay below 2^53,
    // the limit of consecutively exact integers in a double.
    const auto number = numbertext::parseUnsignedDecimal(value, kNumericDigits, /*leadingZeros=*/true);
    if (!number || *number >= kSupportNumberCeiling) {
        return false;
    }
    const auto& bounds = supportNumericFieldBounds();
    // An inclusive table bound takes precedence over the exclusive limits below. A key found in
    // neither passes on the 2^53 check alone.
    if (const auto bound = bounds.find(key); bound != bounds.end()) {
        return *number <= bound->second;
    }
    // Example, for a key found only in this list: support_key_code accepts 255 and refuses 256.
    for (const auto& limit : kSupportNumberLimits) {
        if (limit.key == key) {
            return *number < limit.below;
        }
    }
    return true;
}

// "metric_01" to "metric_32": two digits, the first 0 to 3.
bool isMetricSuffix(std::string_view suffix) {
    constexpr std::string_view kMetric = "metric_";
    if (suffix.size() != kMetric.size() + 2 || !suffix.starts_with(kMetric)) {
        return false;
    }
    const char tens = suffix[kMetric.size()];
    const char ones = suffix[kMetric.size() + 1];
    if (tens < '0' || tens > '3' || ones < '0' || ones > '9') {
        return false;
    }
    // Example: "metric_07" gives 7 and passes, while "metric_00" and "metric_39" pass the digit
    // check but fail the range.
    const int number = (tens - '0') * 10 + (ones - '0');
    return number >= 1 && number <= 32;
}

bool isMetricValue(std::string_view value) {
    // A value passes as a boolean word, or as a decimal of at most 10 digits, without leading
    // zeros, no more than 1,000,000,000.
    if (numbertext::isBooleanWord(value)) {
        return true;
    }
    const auto number = numbertext::parseUnsignedDecimal(value, kMetricDigits, /*leadingZeros=*/false);
    return number && *number <= kLargestMetric;
}

std::string_view valueOf(const DiagnosticFields& fields, std::string_view key) {
    const auto it = fields.find(key);
    return it == fields.end() ? std::string_view() : std::string_view(it->second);
}

DiagnosticFields allowedMergedWithMetrics(const DiagnosticFields& fields,
                                          bool (*isAllowed)(std::string_view, std::string_view)) {
    DiagnosticFields result;
    for (const auto& [key, value] : fields) {
        if (isAllowed(key, value)) {
            result.emplace(key, value);
        }
    }
    // Metrics are merged last with insert_or_assign, so the metric value stands even when the
    // allow-list pass also kept that key.
    for (auto& [key, value] : supportMetricFields(fields)) {
        result.insert_or_assign(key, std::move(value));
    }
    return result;
}

} // namespace

bool isAllowedFeatureField(std::string_view key, std::string_view value) {
    // Enumerated keys pass without a value check; inside `sanitizedFeatureFields` their values
    // have already been checked.
    if (featureFieldAllowedValues().contains(key)) {
        return true;
    }
    if (std::find(kFeatureIdentifierKeys.begin(), kFeatureIdentifierKeys.end(), key) != kFeatureIdentifierKeys.end()) {
        return isCanonicalFeatureIdentifier(value);
    }
    return isBoundedFeatureNumber(key, value);
}

DiagnosticFields sanitizedFeatureFields(const DiagnosticFields& fields) {
    // A missing or off-list enumerated key empties the whole result. So does a phase that is
    // unknown or names a different flow than feature_flow.
    for (const auto& [key, allowed] : featureFieldAllowedValues()) {
        const auto it = fields.find(key);
        if (it == fields.end() || !allowed.contains(it->second)) {
            return {};
        }
    }
    const auto phase = friendFlowStageFromRaw(valueOf(fields, kFeaturePhaseKey));
    if (!phase || friendFlowName(*phase) != valueOf(fields, kFeatureFlowKey)) {
        return {};
    }
    return allowedMergedWithMetrics(fields, isAllowedFeatureField);
}

bool isAllowedSupportField(std::string_view key, std::string_view value) {
    // The first matching category decides. A bundle identifier must be unchanged by redaction, a
    // failure must name a known detail, and keys in no category are dropped.
    if (key == "target_app_bundle_id") {
        return redactedBundleIdentifier(value) == value;
    }
    if (key == "support_failure") {
        return hotkeyDiagnosticDetailFromRaw(value).has_value();
    }
    const auto& enumerated = supportFieldAllowedValues();
    if (const auto allowed = enumerated.find(key); allowed != enumerated.end()) {
        return allowed->second.contains(value);
    }
    if (supportBooleanFieldKeys().contains(key)) {
        return numbertext::isBooleanWord(value);
    }
    if (supportDigestFieldKeys().contains(key)) {
        return isLowerHexDigest(value);
    }
    if (supportNumericFieldKeys().contains(key)) {
        return isAllowedSupportNumber(key, value);
    }
    return false;
}

DiagnosticFields sanitizedSupportFields(const DiagnosticFields& fields) {
    return allowedMergedWithMetrics(fields, isAllowedSupportField);
}

DiagnosticFields supportMetricFields(const DiagnosticFields& fields) {
    DiagnosticFields metrics;
    // Keys are ordered, so all prefixed keys form one run from lower_bound. The walk ends at the
    // first key past that run or after 32 accepted metrics.
    for (auto it = fields.lower_bound(kMetricPrefix); it != fields.end() && it->first.starts_with(kMetricPrefix);
         ++it) {
        if (metrics.size() >= kMetricLimit) {
            break;
        }
        const std::string_view suffix = std::string_view(it->first).substr(kMetricPrefix.size());
        if (isMetricSuffix(suffix) && isMetricValue(it->second)) {
            metrics.emplace(it->first, it->second);
        }
    }
    return metrics;
}

std::optional<std::string> supportProfileDigest(platform::Crypto& crypto,
                                                const std::optional<platform::Uuid>& account) {
    if (!account) {
        return std::nullopt;
    }
    // Without an account there is no digest; otherwise the account's lowercase UUID text is
    // hashed.
    return platform::toLowerHex(crypto.sha256(account->lowerString()));
}

} // namespace orvane
