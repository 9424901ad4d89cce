/*
 * Rewrites a prepared report's encoded document for upload according to the user's consent. It
 * parses the stored data, requires an object with an "events" array made only of objects, and
 * detects whether any event is an insertion summary. It then sets the top-level consent flag,
 * removes it, or returns the stored bytes untouched when neither is needed.
 */
#include "orvane/diagnostics/report/PreparedDictationTechnicalReport.h"

#include "orvane/foundation/JsonWriter.h"
#include "orvane/foundation/OutsideJson.h"

#include <algorithm>

namespace orvane {
namespace {

constexpr const char* kInsertionContentConsentKey = "insertionContentConsent";
constexpr std::string_view kInsertionSummaryEvent = "injection_timing";
constexpr std::string_view kInsertionFieldPrefix = "support_insertion_";

// Both conditions are needed: an "injection_timing" event whose metadata holds only keys without
// the "support_insertion_" prefix is not a summary, and neither is one without a metadata object.
bool isInsertionSummary(const nlohmann::ordered_json& event) {
    const auto name = event.find("event");
    if (name == event.end() || !name->is_string() || name->get_ref<const std::string&>() != kInsertionSummaryEvent) {
        return false;
    }
    const auto metadata = event.find("metadata");
    if (metadata == event.end() || !metadata->is_object()) {
        return false;
    }
    return std::any_of(metadata->items().begin(), metadata->items().end(),
                       [](const auto& item) { return item.key().starts_with(kInsertionFieldPrefix); });
}

} // namespace

std::optional<std::string> PreparedDictationTechnicalReport::reportData(bool includingInsertionContent) const {
    // The parse limit is the report limit, raised to the data's own size, so a stored document
    // larger than that limit still parses.
    const auto parsed = parseOutsideJson(data, {.maxBytes = std::max(data.size(), kMaximumEncodedReportBytes)});
    if (!parsed || !parsed->is_object() || parsed->empty()) {
        return std::nullopt;
    }
    // Kept in an ordered document so a re-serialization writes what was parsed, sorted by the writer.
    auto document = nlohmann::ordered_json::parse(parsed->dump());
    const auto events = document.find("events");
    if (events == document.end() || !events->is_array() ||
        !std::all_of(events->begin(), events->end(), [](const auto& event) { return event.is_object(); })) {
        return std::nullopt;
    }
    // Computed before the erase below, which may invalidate the `events` iterator.
    const bool hasSummary = std::any_of(events->begin(), events->end(), isInsertionSummary);
    const bool hadConsent = document.erase(kInsertionContentConsentKey) > 0; // `events` is not used past this
    // With consent and a summary, the flag is set to true; otherwise an existing flag is dropped
    // and the document rewritten. For example, consent given but no summary and no earlier flag
    // returns `data` unchanged.
    if (hasSummary && includingInsertionContent) {
        document[kInsertionContentConsentKey] = true;
    } else if (!hadConsent) {
        return data;
    }
    // Sorted keys and unescaped slashes are the form used for every rewritten document.
    auto written = JsonWriter(JsonWriterOptions::sortedUnescaped()).write(document);
    if (!written) {
        return std::nullopt;
    }
    return std::move(*written);
}

} // namespace orvane
