/*
 * Converts a report event to and from JSON in two ways. technicalReportEventJson builds an ordered
 * tree, which encodeTechnicalReportEvent writes with a default JsonWriter, and
 * technicalReportEventFromJson reads such an object back through JsonObjectReader.
 * appendSortedTechnicalReportEventJson skips the tree and writes the object straight into a
 * string, member by member, through SortedMembers, with its keys spelled out in byte order. Both
 * writing paths leave absent optional members out rather than writing null.
 */
#include "orvane/diagnostics/report/DictationTechnicalReportEvent.h"

#include "orvane/foundation/JsonWriter.h"

namespace orvane {
namespace {

using ReportJson = nlohmann::ordered_json;

// An absent value leaves the key out entirely, so a decoded event gets nullopt back rather than an
// empty string.
void putOptionalReportField(ReportJson& object, const char* key, const std::optional<std::string>& value) {
    if (value) {
        object[key] = *value;
    }
}

// One member of an object written in pieces: a comma before all but the first, the key, the value.
class SortedMembers {
public:
    // Holds references only, so `out` and `writer` must outlive the helper; `first_` starts true,
    // so the first member gets no comma.
    SortedMembers(std::string& out, const JsonWriter& writer) : out_(out), writer_(writer) {}

    // False as soon as the key or the value fails to quote; `out` may then hold a partial member,
    // which the caller removes by truncating.
    bool string(std::string_view key, std::string_view value) {
        return this->key(key) && writer_.appendQuoted(out_, value).has_value();
    }
    // An absent value counts as success and writes nothing, so it uses no comma and keeps the next
    // member's separator right.
    bool optionalString(std::string_view key, const std::optional<std::string>& value) {
        return !value || string(key, *value);
    }
    // The comma is written and `first_` cleared before the key is quoted, so a failed key still
    // changes `out`; only the caller's truncation restores it.
    bool key(std::string_view key) {
        if (!first_) {
            out_ += ',';
        }
        first_ = false;
        if (!writer_.appendQuoted(out_, key)) {
            return false;
        }
        out_ += ':';
        return true;
    }

private:
    std::string& out_;
    const JsonWriter& writer_;
    bool first_ = true;
};

// A nested object, e.g. {"a":"1","b":"2"} for a map holding a→1 and b→2; on failure the partial
// text stays and the caller's resize removes it.
bool appendMetadata(std::string& out, const std::map<std::string, std::string>& metadata, const JsonWriter& writer) {
    out += '{';
    // A map iterates in byte order of its keys, the order a sorting writer uses.
    SortedMembers members(out, writer);
    for (const auto& [key, value] : metadata) {
        if (!members.string(key, value)) {
            return false;
        }
    }
    out += '}';
    return true;
}

} // namespace

bool appendSortedTechnicalReportEventJson(std::string& out, const DictationTechnicalReportEvent& event,
                                          const JsonWriter& writer) {
    // Remembered so that a failure anywhere below can cut `out` back to its length before this
    // event, leaving earlier content untouched.
    const std::size_t start = out.size();
    out += '{';
    SortedMembers members(out, writer);
    // The keys in byte order.
    const bool written =
        members.optionalString("bundle", event.bundle) && members.string("details", event.details) &&
        members.string("event", event.event) && members.optionalString("launchID", event.launchID) &&
        (!event.metadata || (members.key("metadata") && appendMetadata(out, *event.metadata, writer))) &&
        members.optionalString("occurredAt", event.occurredAt) &&
        members.optionalString("sessionID", event.sessionID) && members.string("state", event.state);
    // The && chain stops at the first member that fails, and "metadata" is keyed only when the
    // event has a map, even an empty one, which writes {}.
    if (!written) {
        out.resize(start);
        return false;
    }
    out += '}';
    return true;
}

// Members go into the ordered tree in this insertion order, which ordered_json keeps; any sorting
// is left to the writer that serializes it.
ReportJson technicalReportEventJson(const DictationTechnicalReportEvent& event) {
    ReportJson object = ReportJson::object();
    putOptionalReportField(object, "occurredAt", event.occurredAt);
    putOptionalReportField(object, "launchID", event.launchID);
    putOptionalReportField(object, "sessionID", event.sessionID);
    object["state"] = event.state;
    object["event"] = event.event;
    object["details"] = event.details;
    if (event.metadata) {
        ReportJson metadata = ReportJson::object();
        for (const auto& [key, value] : *event.metadata) {
            metadata[key] = value;
        }
        object["metadata"] = std::move(metadata);
    }
    putOptionalReportField(object, "bundle", event.bundle);
    return object;
}

// Metadata starts as nullopt and is filled only when the member exists, so an absent "metadata"
// and an empty object decode differently: nullopt versus an empty map.
DictationTechnicalReportEvent technicalReportEventFromJson(const Json& value) {
    const JsonObjectReader reader(value, "DictationTechnicalReportEvent");
    DictationTechnicalReportEvent event{.occurredAt = reader.optionalString("occurredAt"),
                                        .launchID = reader.optionalString("launchID"),
                                        .sessionID = reader.optionalString("sessionID"),
                                        .state = reader.string("state"),
                                        .event = reader.string("event"),
                                        .details = reader.string("details"),
                                        .metadata = std::nullopt,
                                        .bundle = reader.optionalString("bundle")};
    // Each metadata value is read through its own reader named after the metadata context, so a
    // value that is not a string is reported against that name rather than against the event.
    if (const Json* metadata = reader.member("metadata")) {
        if (!metadata->is_object()) {
            reader.fail("\"metadata\" is not an object");
        }
        const JsonObjectReader fields(*metadata, "DictationTechnicalReportEvent.metadata");
        event.metadata.emplace();
        for (const auto& [key, field] : metadata->items()) {
            (*event.metadata)[key] = fields.string(key);
        }
    }
    return event;
}

// None when the writer reports failure, so callers never receive a partly written event.
std::optional<std::string> encodeTechnicalReportEvent(const DictationTechnicalReportEvent& event) {
    auto written = JsonWriter().write(technicalReportEventJson(event));
    if (!written) {
        return std::nullopt;
    }
    return std::move(*written);
}

} // namespace orvane
