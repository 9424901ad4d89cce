/*
 * Builds the metadata of a trace event by merging filtered slices of the caller's fields into one
 * map. Feature events take a separate path through sanitizedFeatureFields alone. Every other event
 * gathers, in order, the injection outcome under canonical keys, the pipeline extras, allow-listed
 * numbers and the support fields. Then it adds insertion facts for injection_timing and HTTP
 * attempt metadata for attempt events. The assigning merges let later stages overwrite earlier
 * ones on a shared key, while insertion facts never displace a key already present; an empty
 * result becomes none.
 */
#include "orvane/diagnostics/trace/InjectionTelemetryPayload.h"

#include "orvane/diagnostics/journal/SupportFieldEncoding.h"
#include "orvane/diagnostics/trace/HTTPAttemptMetadataAllowList.h"
#include "orvane/diagnostics/trace/NumberText.h"
#include "orvane/diagnostics/trace/OperationalTelemetryAllowLists.h"
#include "orvane/records/ClientInjectionTelemetryFields.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

namespace orvane {
namespace {

constexpr std::string_view kTelemetryFeatureEvent = "support_feature";
constexpr std::string_view kTelemetryInsertionTimingEvent = "injection_timing";
constexpr std::string_view kInsertionPrefix = "support_insertion_";
// The longest value, in characters, that mergeNumbers and isInsertionValue accept.
constexpr std::size_t kLongestValue = 128;
constexpr std::size_t kLongestInsertionSuffix = 48;
// At most this many insertion facts are added per event; keys that are refused or already present
// do not count.
constexpr std::size_t kInsertionKeyLimit = 32;
constexpr double kLargestInsertionNumber = 9'007'199'254'740'991; // 2^53 - 1

// Words that would make an insertion fact name something identifying or typed.
constexpr std::array<std::string_view, 11> kRefusedInsertionWords = {
    "id", "identifier", "chat", "url", "uri", "text", "clipboard", "token", "password", "secret", "address"};

// The value of the first of `keys` that the fields hold, as written.
std::optional<std::string> firstPresent(const DiagnosticFields& fields, std::initializer_list<std::string_view> keys) {
    // The order of `keys` is a priority: with both "method" and "transport" present, the transport
    // takes the value of "method".
    for (const auto key : keys) {
        if (const auto it = fields.find(key); it != fields.end()) {
            return it->second;
        }
    }
    return std::nullopt;
}

DiagnosticFields injectionOutcome(const DiagnosticFields& fields) {
    // Each canonical field is filled from the first alias present, so a caller using
    // "inject_outcome" still reaches the outcome field. Absent aliases leave the field empty, and
    // injectionOutcomeTelemetryFields decides what survives.
    auto telemetry = ClientInjectionTelemetryFields::empty();
    telemetry.transport = firstPresent(fields, {"injection_method", "method", "transport", "inject_transport"});
    telemetry.outcome = firstPresent(fields, {"injection_outcome", "outcome", "inject_outcome"});
    telemetry.targetAppBundleID = firstPresent(fields, {"target_app_bundle_id", "bundle"});
    auto outcome = injectionOutcomeTelemetryFields(telemetry);
    DiagnosticFields result;
    result.merge(outcome); // the nodes move over: the two maps differ only in how they look keys up
    return result;
}

// Every key mergePipelineExtras reads.
constexpr std::array<std::string_view, 9> kPipelineExtraKeys = {
    "client_app_version",     "client_build_number",        "client_build",
    "client_source_revision", "client_dev_build_id",        "target_app_version",
    "host_app_version",       "injection_resolution_stage", "endpoint_label"};

// The client version keys, the target's version, the resolution stage and the endpoint label, through the stage
// telemetry filter of the records.
void mergePipelineExtras(const DiagnosticFields& fields, DiagnosticFields& result) {
    // Most events carry none of these keys: then there is nothing to filter.
    if (std::none_of(kPipelineExtraKeys.begin(), kPipelineExtraKeys.end(),
                     [&](std::string_view key) { return fields.contains(key); })) {
        return;
    }
    // The extras are gathered into a JSON object because sanitizeStageTelemetry filters that form.
    // Aliases fold as for the injection outcome: "client_build" counts only when
    // "client_build_number" is absent.
    Json pipeline = Json::object();
    const auto put = [&](const char* key, std::optional<std::string> value) {
        if (value) {
            pipeline[key] = std::move(*value);
        }
    };
    put("client_app_version", firstPresent(fields, {"client_app_version"}));
    put("client_build_number", firstPresent(fields, {"client_build_number", "client_build"}));
    put("client_source_revision", firstPresent(fields, {"client_source_revision"}));
    put("client_dev_build_id", firstPresent(fields, {"client_dev_build_id"}));
    put("target_app_version", firstPresent(fields, {"target_app_version", "host_app_version"}));
    put("injection_resolution_stage", firstPresent(fields, {"injection_resolution_stage"}));
    // The endpoint label is normalized before filtering, so the filter judges the normalized form
    // rather than the caller's text.
    if (const auto label = firstPresent(fields, {"endpoint_label"})) {
        pipeline["endpoint_label"] = RoutingTelemetrySnapshot::normalizedRouteLabel(*label);
    }
    const Json kept = sanitizeStageTelemetry(pipeline);
    // Only string values come back into the fields, and they overwrite any same key the injection
    // outcome set.
    for (const auto& [key, value] : kept.items()) {
        if (value.is_string()) {
            result.insert_or_assign(key, value.get<std::string>());
        }
    }
}

void mergeNumbers(const DiagnosticFields& fields, DiagnosticFields& result) {
    // A number must sit under an allowed numeric key, be at most 128 characters and parse as
    // finite and not negative. "12.5" passes; "-1" and "inf" do not.
    for (const auto& [key, value] : fields) {
        if (allowedTraceNumericKeys().contains(key) && value.size() <= kLongestValue &&
            numbertext::isNonNegativeFiniteNumber(value)) {
            result.insert_or_assign(key, value);
        }
    }
}

// Every field of `from` into `result`, `from`'s value winning on a shared key; the fields move rather than copy.
void mergeAll(DiagnosticFields&& from, DiagnosticFields& result) {
    // Extracting nodes empties `from` as the loop runs, which is why it is taken by rvalue; on a
    // shared key only the mapped value moves into the existing node.
    while (!from.empty()) {
        auto node = from.extract(from.begin());
        if (const auto it = result.find(node.key()); it != result.end()) {
            it->second = std::move(node.mapped());
        } else {
            result.insert(std::move(node));
        }
    }
}

bool isInsertionSuffix(std::string_view suffix) {
    // Before its words are checked, the suffix must start with a lower-case letter, hold only
    // lower-case letters, digits and underscores, and be at most 48 characters long.
    if (suffix.empty() || suffix.size() > kLongestInsertionSuffix || suffix.front() < 'a' || suffix.front() > 'z') {
        return false;
    }
    for (const char c : suffix) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
            return false;
        }
    }
    std::size_t start = 0;
    // Splits at each underscore and refuses the suffix if any word equals a refused word.
    // "chat_count" fails, while "clipboard2_ms" passes because only whole words match. A trailing
    // underscore yields one last empty word, which matches nothing.
    while (start <= suffix.size()) {
        const std::size_t end = std::min(suffix.find('_', start), suffix.size());
        const std::string_view word = suffix.substr(start, end - start);
        for (const auto refused : kRefusedInsertionWords) {
            if (word == refused) {
                return false;
            }
        }
        start = end + 1;
    }
    return true;
}

// "^[+]?[0-9]+(?:\.[0-9]*)?(?:[eE][+-]?[0-9]+)?$"
bool hasInsertionNumberShape(std::string_view text) {
    // The shape is checked before parsing because parseDouble would also take forms such as "inf",
    // hex or a leading minus. Here "5." and "+1e3" pass, while ".5", "-1" and "1e" fail.
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
        }
        return i - start;
    };
    if (i < text.size() && text[i] == '+') {
        ++i;
    }
    if (digits() == 0) {
        return false;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        digits();
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        if (digits() == 0) {
            return false;
        }
    }
    return i == text.size();
}

bool isInsertionValue(std::string_view value) {
    if (value.size() > kLongestValue) {
        return false;
    }
    // A boolean word is admitted before the number shape is tried.
    if (numbertext::isBooleanWord(value)) {
        return true;
    }
    if (!hasInsertionNumberShape(value)) {
        return false;
    }
    const auto number = numbertext::parseDouble(value);
    // The shape alone admits "1e400", which parses as infinity and fails here. Values beyond the
    // ceiling, where a double stops holding every integer exactly, are refused.
    return number && std::isfinite(*number) && *number >= 0 && *number <= kLargestInsertionNumber;
}

void mergeInsertionFacts(const DiagnosticFields& fields, DiagnosticFields& result) {
    std::size_t added = 0;
    // Keys are ordered, so every "support_insertion_" key lies in one run starting at the prefix's
    // lower_bound. The loop stops at the first key past that run, or once 32 facts are added.
    for (auto it = fields.lower_bound(kInsertionPrefix);
         it != fields.end() && it->first.starts_with(kInsertionPrefix) && added < kInsertionKeyLimit; ++it) {
        // A key the earlier merges already set keeps its value and does not count toward the
        // limit.
        if (result.contains(it->first)) {
            continue;
        }
        if (isInsertionSuffix(std::string_view(it->first).substr(kInsertionPrefix.size())) &&
            isInsertionValue(it->second)) {
            result.emplace(it->first, it->second);
            ++added;
        }
    }
}

std::optional<DiagnosticFields> nonEmpty(DiagnosticFields fields) {
    // An empty map becomes none, so callers never receive metadata with no entries.
    return fields.empty() ? std::nullopt : std::optional(std::move(fields));
}

} // namespace

std::optional<DiagnosticFields> operationalMetadataFromFields(const DiagnosticFields& fields,
                                                              std::optional<std::string_view> eventName) {
    // Feature events take only their feature fields; none of the merges below apply to them.
    if (eventName == kTelemetryFeatureEvent) {
        return nonEmpty(sanitizedFeatureFields(fields));
    }
    DiagnosticFields result = injectionOutcome(fields);
    mergePipelineExtras(fields, result);
    mergeNumbers(fields, result);
    // Support fields are merged after the numbers and overwrite them on a shared key.
    mergeAll(sanitizedSupportFields(fields), result);
    if (eventName == kTelemetryInsertionTimingEvent) {
        mergeInsertionFacts(fields, result);
    }
    // The attempt metadata is merged last, so its values win over any earlier stage on a shared
    // key. An absent event name skips both name-specific stages.
    if (eventName && isHTTPAttemptEventName(*eventName)) {
        mergeAll(sanitizeHTTPAttemptMetadata(fields), result);
    }
    return nonEmpty(std::move(result));
}

std::optional<DiagnosticFields> operationalMetadataFromFields(const std::optional<DiagnosticFields>& fields,
                                                              std::optional<std::string_view> eventName) {
    // No fields at all gives none without running any stage.
    if (!fields) {
        return std::nullopt;
    }
    return operationalMetadataFromFields(*fields, eventName);
}

} // namespace orvane
