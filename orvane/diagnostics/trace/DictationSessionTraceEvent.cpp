/*
 * Converts trace events to and from single JSON lines. Encoding builds an ordered object in member
 * order and writes it with the default encoder options. Decoding parses the line, then reads each
 * key through JsonObjectReader inside recordjson::guarded, so a reader failure comes back as an
 * invalidRecord error instead of escaping. decodeTraceLines splits a whole file at line feeds and
 * keeps only the lines that decode.
 */
#include "orvane/diagnostics/trace/DictationSessionTraceEvent.h"

#include "orvane/foundation/JsonWriter.h"
#include "orvane/foundation/OutsideJson.h"
#include "orvane/records/RecordJson.h"

namespace orvane {
namespace {

constexpr std::string_view kRecordName = "trace event";

using Code = TraceEventCodingErrorCode;

// Leaves the key out when the optional is empty, so absent members add nothing to the line.
template <class T>
void putOptional(OrderedJson& object, const char* key, const std::optional<T>& value) {
    if (value) {
        object[key] = *value;
    }
}

// The assignment order here is the key order of the line. The id is written as upper-case UUID
// text.
OrderedJson encodedObject(const DictationSessionTraceEvent& event) {
    OrderedJson object = OrderedJson::object();
    object["id"] = event.id.upperString();
    object["sequence"] = event.sequence;
    object["wallClockDisplay"] = event.wallClockDisplay;
    object["uptimeMillis"] = event.uptimeMillis;
    putOptional(object, "deltaFromPreviousMillis", event.deltaFromPreviousMillis);
    putOptional(object, "deltaFromPressMillis", event.deltaFromPressMillis);
    putOptional(object, "sessionID", event.sessionID);
    object["state"] = event.state;
    object["event"] = event.event;
    object["details"] = event.details;
    // Copied into a fresh ordered object. Because the source is a std::map, entries come out
    // sorted by key. A present but empty map is still written, as {}.
    if (event.metadata) {
        OrderedJson metadata = OrderedJson::object();
        for (const auto& [key, value] : *event.metadata) {
            metadata[key] = value;
        }
        object["metadata"] = std::move(metadata);
    }
    putOptional(object, "bundle", event.bundle);
    putOptional(object, "occurredAt", event.occurredAt);
    putOptional(object, "launchID", event.launchID);
    return object;
}

// A missing "metadata" member gives an empty optional. A value that is not an object, or any entry
// that is not a string, is reported through reader.fail, which rejects the record.
std::optional<std::map<std::string, std::string>> decodeMetadata(const JsonObjectReader& reader) {
    const Json* value = reader.member("metadata");
    if (!value) {
        return std::nullopt;
    }
    if (!value->is_object()) {
        reader.fail("\"metadata\" is not an object");
    }
    std::map<std::string, std::string> metadata;
    for (const auto& [key, entry] : value->items()) {
        if (!entry.is_string()) {
            reader.fail("metadata \"" + key + "\" is not a string");
        }
        metadata.emplace(key, entry.get<std::string>());
    }
    return metadata;
}

// Only the keys named here are looked up, so any other key in the line is ignored. The id,
// sequence, wallClockDisplay, uptimeMillis, state, event and details keys are read as required;
// the rest are read as optional.
DictationSessionTraceEvent decodeObject(const Json& document) {
    const JsonObjectReader reader(document, std::string(kRecordName));
    DictationSessionTraceEvent event;
    event.id = reader.uuid("id");
    event.sequence = reader.integer("sequence");
    event.wallClockDisplay = reader.string("wallClockDisplay");
    event.uptimeMillis = reader.integer("uptimeMillis");
    event.deltaFromPreviousMillis = reader.optionalInteger("deltaFromPreviousMillis");
    event.deltaFromPressMillis = reader.optionalInteger("deltaFromPressMillis");
    event.sessionID = reader.optionalString("sessionID");
    event.state = reader.string("state");
    event.event = reader.string("event");
    event.details = reader.string("details");
    event.metadata = decodeMetadata(reader);
    event.bundle = reader.optionalString("bundle");
    event.occurredAt = reader.optionalString("occurredAt");
    event.launchID = reader.optionalString("launchID");
    return event;
}

} // namespace

// Any writer error is reported as notEncodable and carries the writer's message.
std::expected<std::string, TraceEventCodingError> encodeTraceLine(const DictationSessionTraceEvent& event) {
    auto line = JsonWriter(JsonWriterOptions::defaultEncoder()).write(encodedObject(event));
    if (!line) {
        return std::unexpected(TraceEventCodingError(Code::notEncodable, line.error().message()));
    }
    return std::move(*line);
}

// Has two failure stages: text that does not parse gives notJson, and a parsed document that does
// not fit the record gives invalidRecord.
std::expected<DictationSessionTraceEvent, TraceEventCodingError> decodeTraceLine(std::string_view line) {
    const auto document = parseOutsideJson(line);
    if (!document) {
        return std::unexpected(TraceEventCodingError(Code::notJson, document.error().message()));
    }
    // guarded runs the decoding and hands back any failure raised inside it as the error checked
    // below, which keeps this function from throwing.
    auto decoded = recordjson::guarded<DictationSessionTraceEvent>([&] { return decodeObject(*document); });
    if (!decoded) {
        return std::unexpected(TraceEventCodingError(Code::invalidRecord, decoded.error().message()));
    }
    return std::move(*decoded);
}

// The condition start <= size also visits the piece after the last line feed. For example, "a\nb"
// yields "a" and "b", while "a\n" yields "a" and an empty piece that is skipped. Empty text yields
// one empty piece and no events.
std::vector<DictationSessionTraceEvent> decodeTraceLines(std::string_view text) {
    std::vector<DictationSessionTraceEvent> events;
    std::size_t start = 0;
    while (start <= text.size()) {
        // find returns npos when no line feed remains, and min clamps that to the end of the text.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        if (!line.empty()) {
            // A line that fails to decode is dropped without any report; the lines after it are
            // still read.
            if (auto event = decodeTraceLine(line)) {
                events.push_back(std::move(*event));
            }
        }
        // Steps past the line feed. After the final piece, end equals size, so start becomes size
        // + 1 and the loop ends.
        start = end + 1;
    }
    return events;
}

} // namespace orvane
