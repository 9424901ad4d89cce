/*
 * Writes and reads the technical diagnostic report as JSON. Decoding goes through
 * JsonObjectReader: it demands every required member, and it decodes the optional sections
 * lifecycle, evidence, coverage and hotkeyTimeline only when they are present. Encoding splits the
 * report into two parts. The frame holds every member but the events and is built as an
 * OrderedJson tree. The events are appended as text straight into the output, at the place the
 * sorted key order gives "events". One writer serves three callers: a plain encoding, an encoding
 * that copies known event JSON and records where each event lies, and a size measurement that
 * keeps no event text.
 */
#include "orvane/diagnostics/report/DictationTechnicalDiagnosticReport.h"

#include "orvane/foundation/JsonWriter.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {
namespace {

using Report = DictationTechnicalDiagnosticReport;

// Encodes each element with `encode` and keeps the vector's order; an empty vector gives an empty
// JSON array.
template <class T, class Encode>
OrderedJson reportArray(const std::vector<T>& values, Encode encode) {
    OrderedJson array = OrderedJson::array();
    for (const auto& value : values) {
        array.push_back(encode(value));
    }
    return array;
}

// Decodes an array member one element at a time, in order. A value that is not an array fails
// through the reader, naming `key`. Errors thrown by `decode` are not caught here.
template <class T, class Decode>
std::vector<T> reportArrayFrom(const JsonObjectReader& reader, const Json& array, std::string_view key, Decode decode) {
    if (!array.is_array()) {
        reader.fail("\"" + std::string(key) + "\" is not an array");
    }
    std::vector<T> values;
    values.reserve(array.size());
    for (const auto& element : array) {
        values.push_back(decode(element));
    }
    return values;
}

// Returns the member under `key`, and fails through the reader when it is missing. Optional
// sections call reader.member directly instead.
const Json& requiredReportMember(const JsonObjectReader& reader, std::string_view key) {
    const Json* value = reader.member(key);
    if (!value) {
        reader.fail("missing \"" + std::string(key) + "\"");
    }
    return *value;
}

// macOSVersion is left out when absent, never written as null, and clientFromJson reads it back as
// optional.
OrderedJson clientJson(const Report::Client& client) {
    OrderedJson object = OrderedJson::object();
    object["bundleIdentifier"] = client.bundleIdentifier;
    object["appVersion"] = client.appVersion;
    object["appBuild"] = client.appBuild;
    if (client.macOSVersion) {
        object["macOSVersion"] = *client.macOSVersion;
    }
    return object;
}

Report::Client clientFromJson(const Json& value) {
    const JsonObjectReader reader(value, "DictationTechnicalDiagnosticReport.Client");
    return {.bundleIdentifier = reader.string("bundleIdentifier"),
            .appVersion = reader.string("appVersion"),
            .appBuild = reader.string("appBuild"),
            .macOSVersion = reader.optionalString("macOSVersion")};
}

// The three counts are required integers. The events decode with the same function as the report's
// own events.
OrdinaryHotkeyDiagnosticTimeline hotkeyTimelineFromJson(const Json& value) {
    const JsonObjectReader reader(value, "OrdinaryHotkeyDiagnosticTimeline");
    OrdinaryHotkeyDiagnosticTimeline timeline;
    timeline.events = reportArrayFrom<DictationTechnicalReportEvent>(reader, requiredReportMember(reader, "events"),
                                                                     "events", technicalReportEventFromJson);
    timeline.upstreamDroppedCount = reader.integer("upstreamDroppedCount");
    timeline.evictedEventCount = reader.integer("evictedEventCount");
    timeline.byteEvictedEventCount = reader.integer("byteEvictedEventCount");
    return timeline;
}

// lifecycleRecordFromJson signals a malformed record by returning nothing. This turns that into a
// thrown RecordDecodeError, so one bad entry fails the whole report.
AppLifecycleRecord reportLifecycleRecordFromJson(const Json& value) {
    auto record = lifecycleRecordFromJson(value);
    if (!record) {
        throw RecordDecodeError("AppLifecycleRecord", "malformed lifecycle record");
    }
    return std::move(*record);
}

// Values are taken as they stand: schemaVersion, the counts and the texts are not compared with
// the header's constants.
Report decodeReportObject(const Json& document) {
    const JsonObjectReader reader(document, "DictationTechnicalDiagnosticReport");
    Report report;
    report.schemaVersion = reader.integer("schemaVersion");
    report.generatedAt = reader.string("generatedAt");
    report.client = clientFromJson(reader.object("client"));
    report.disclosure = reader.string("disclosure");
    report.hotkeyCoverage = reader.string("hotkeyCoverage");
    report.retainedEventCount = reader.integer("retainedEventCount");
    report.omittedEventCount = reader.integer("omittedEventCount");
    report.attempts = reportArrayFrom<DictationTechnicalAttempt>(reader, requiredReportMember(reader, "attempts"),
                                                                 "attempts", technicalAttemptFromJson);
    report.events = reportArrayFrom<DictationTechnicalReportEvent>(reader, requiredReportMember(reader, "events"),
                                                                   "events", technicalReportEventFromJson);
    report.probes = reportArrayFrom<DictationTechnicalProbe>(reader, requiredReportMember(reader, "probes"), "probes",
                                                             technicalProbeFromJson);
    report.probeCoverage = reader.string("probeCoverage");
    // An absent optional section stays std::nullopt. This matches reportFrameJson, which leaves
    // such sections out instead of writing null.
    if (const Json* lifecycle = reader.member("lifecycle")) {
        report.lifecycle =
            reportArrayFrom<AppLifecycleRecord>(reader, *lifecycle, "lifecycle", reportLifecycleRecordFromJson);
    }
    if (const Json* evidence = reader.member("evidence")) {
        report.evidence = supplementFromJson(*evidence);
        // supplementFromJson returns nothing for a malformed object. So an "evidence" member that
        // is present but unreadable fails the report instead of being dropped.
        if (!report.evidence) {
            reader.fail("malformed \"evidence\"");
        }
    }
    if (const Json* coverage = reader.member("coverage")) {
        report.coverage = diagnosticCoverageFromJson(*coverage);
    }
    if (const Json* timeline = reader.member("hotkeyTimeline")) {
        report.hotkeyTimeline = hotkeyTimelineFromJson(*timeline);
    }
    return report;
}

} // namespace

// Used both inside reportFrameJson and on its own; the three counts are written as they stand.
OrderedJson hotkeyTimelineJson(const OrdinaryHotkeyDiagnosticTimeline& timeline) {
    OrderedJson object = OrderedJson::object();
    object["events"] = reportArray(timeline.events, technicalReportEventJson);
    object["upstreamDroppedCount"] = timeline.upstreamDroppedCount;
    object["evictedEventCount"] = timeline.evictedEventCount;
    object["byteEvictedEventCount"] = timeline.byteEvictedEventCount;
    return object;
}

namespace {

// The one member written outside the frame; writeTechnicalReport sorts it in among the frame's
// keys.
constexpr std::string_view kReportEventsKey = "events";
// For reserving the document at once: the rest besides the events is a few kilobytes.
constexpr std::size_t kTypicalEncodedFrameBytes = 64 * 1024;

// What one event takes in the document without escapes: its texts, their keys, quotes and separators. The document is
// reserved from these, so a large report is written without growing (and copying) its text on the way.
std::size_t unescapedEventBytes(const DictationTechnicalReportEvent& event) {
    constexpr std::size_t kMemberOverhead = 6; // two pairs of quotes, the colon and the comma
    constexpr std::size_t kKeysAndBraces = 80; // the eight keys at most, the braces
    const auto optional = [](const std::optional<std::string>& text) { return text ? text->size() : 0; };
    // Eight members are counted even when an optional one is absent. Example: no optional text,
    // state "idle" (4), event "x" (1) and empty details give 80 + 48 + 4 + 1 = 133 bytes.
    std::size_t bytes = kKeysAndBraces + 8 * kMemberOverhead + optional(event.occurredAt) + optional(event.launchID) +
                        optional(event.sessionID) + event.state.size() + event.event.size() + event.details.size() +
                        optional(event.bundle);
    // Each metadata pair adds its key, its value and the quotes, colon and comma around them; a
    // pair "k"/"v" adds 8.
    if (event.metadata) {
        for (const auto& [key, value] : *event.metadata) {
            bytes += key.size() + value.size() + kMemberOverhead;
        }
    }
    return bytes;
}

// Every member but the events.
OrderedJson reportFrameJson(const Report& report) {
    OrderedJson object = OrderedJson::object();
    object["schemaVersion"] = report.schemaVersion;
    object["generatedAt"] = report.generatedAt;
    object["client"] = clientJson(report.client);
    object["disclosure"] = report.disclosure;
    object["hotkeyCoverage"] = report.hotkeyCoverage;
    object["retainedEventCount"] = report.retainedEventCount;
    object["omittedEventCount"] = report.omittedEventCount;
    object["attempts"] = reportArray(report.attempts, technicalAttemptJson);
    object["probes"] = reportArray(report.probes, technicalProbeJson);
    object["probeCoverage"] = report.probeCoverage;
    // An absent optional section gets no key at all, so decodeReportObject finds no member and
    // leaves it unset.
    if (report.lifecycle) {
        object["lifecycle"] = reportArray(*report.lifecycle, lifecycleRecordJson);
    }
    if (report.evidence) {
        object["evidence"] = supplementJson(*report.evidence);
    }
    if (report.coverage) {
        object["coverage"] = diagnosticCoverageJson(*report.coverage);
    }
    if (report.hotkeyTimeline) {
        object["hotkeyTimeline"] = hotkeyTimelineJson(*report.hotkeyTimeline);
    }
    return object;
}

} // namespace

// The frame with its events added as a tree. Unlike encodeTechnicalReport, this builds the whole
// events array in memory.
OrderedJson technicalReportJson(const Report& report) {
    OrderedJson object = reportFrameJson(report);
    object["events"] = reportArray(report.events, technicalReportEventJson);
    return object;
}

// The report's events are nearly all of its size: they are written straight into the document, in the place their
// key takes among the sorted members of the rest, instead of as a tree of their own. The bytes are those of the
// sorting writer over technicalReportJson.
std::expected<std::string, RecordEncodeError> encodeTechnicalReport(const Report& report) {
    // No known events and no spans, so every event is written fresh.
    return encodeTechnicalReport(report, {}, nullptr);
}

namespace {

// The document, or with `measuredEventBytes` given only its frame: each event is then written into one small buffer
// used again for the next, and only its length is added to `measuredEventBytes`.
std::expected<std::string, RecordEncodeError> writeTechnicalReport(const Report& report,
                                                                   std::span<const std::string_view> knownEvents,
                                                                   std::vector<EncodedEventSpan>* eventSpans,
                                                                   std::size_t* measuredEventBytes) {
    // The writer sorts the nested keys of each frame value. appendSortedTechnicalReportEventJson
    // gets the same writer, so the events take the same form.
    const JsonWriter writer(JsonWriterOptions::sortedUnescaped());
    const auto failed = [](const std::string& message) {
        return std::unexpected(RecordEncodeError("DictationTechnicalDiagnosticReport: " + message));
    };
    // `frame` is const, so the key views and value pointers taken from it stay valid for the whole
    // function.
    const OrderedJson frame = reportFrameJson(report);
    std::vector<std::pair<std::string_view, const OrderedJson*>> members; // no value: the events
    members.reserve(frame.size() + 1);
    for (auto it = frame.begin(); it != frame.end(); ++it) {
        members.emplace_back(it.key(), &it.value());
    }
    members.emplace_back(kReportEventsKey, nullptr);
    // Sorting by key places "events" where the sorting writer would put it. Example: with
    // coverage, disclosure and evidence present, the order runs "coverage", "disclosure",
    // "events", "evidence". "events" comes before "evidence" because they first differ at the
    // third letter, and "e" sorts before "i".
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    // When measuring, this loop is skipped and `out` holds only the frame, so the typical frame
    // size is enough. A known event adds its length plus one for the comma before it.
    std::size_t expectedBytes = kTypicalEncodedFrameBytes;
    for (std::size_t index = 0; !measuredEventBytes && index < report.events.size(); ++index) {
        expectedBytes += index < knownEvents.size() && !knownEvents[index].empty()
                             ? knownEvents[index].size() + 1
                             : unescapedEventBytes(report.events[index]);
    }
    std::string out;
    out.reserve(expectedBytes);
    std::string scratch;
    out += '{';
    for (const auto& [key, value] : members) {
        // If `out` holds only "{", this is the first member and takes no comma.
        if (out.size() > 1) {
            out += ',';
        }
        if (auto quoted = writer.appendQuoted(out, key); !quoted) {
            return failed(quoted.error().message());
        }
        out += ':';
        if (value) {
            if (auto appended = writer.append(out, *value); !appended) {
                return failed(appended.error().message());
            }
            continue;
        }
        // Commas and brackets go into `out` even when measuring, so they count as part of the
        // frame's size.
        out += '[';
        if (eventSpans) {
            // Spans are rebuilt on each call; those from an earlier call are dropped.
            eventSpans->clear();
            eventSpans->reserve(report.events.size());
        }
        for (std::size_t index = 0; index < report.events.size(); ++index) {
            if (index > 0) {
                out += ',';
            }
            // Taken after the comma, so a span covers only the event's own JSON, which is what
            // knownEvents holds on the next call.
            const std::size_t offset = out.size();
            if (measuredEventBytes) {
                // Clearing keeps the buffer's capacity, so measuring reuses one allocation for
                // every event instead of growing `out`.
                scratch.clear();
                if (!appendSortedTechnicalReportEventJson(scratch, report.events[index], writer)) {
                    return failed("string is not well-formed UTF-8");
                }
                *measuredEventBytes += scratch.size();
            } else if (index < knownEvents.size() && !knownEvents[index].empty()) {
                // Copied byte for byte without checks; by the header's contract it is this event's
                // JSON from an earlier encoding.
                out += knownEvents[index];
            } else if (!appendSortedTechnicalReportEventJson(out, report.events[index], writer)) {
                return failed("string is not well-formed UTF-8");
            }
            if (eventSpans) {
                eventSpans->push_back({.offset = offset, .length = out.size() - offset});
            }
        }
        out += ']';
    }
    out += '}';
    return out;
}

} // namespace

std::expected<std::string, RecordEncodeError> encodeTechnicalReport(const Report& report,
                                                                    std::span<const std::string_view> knownEvents,
                                                                    std::vector<EncodedEventSpan>* eventSpans) {
    return writeTechnicalReport(report, knownEvents, eventSpans, nullptr);
}

// Runs the writer in measuring mode and keeps only the frame's text. A UTF-8 failure in any event
// is returned just as encodeTechnicalReport would return it.
std::expected<std::size_t, RecordEncodeError> encodedTechnicalReportSize(const Report& report) {
    std::size_t eventBytes = 0;
    auto frame = writeTechnicalReport(report, {}, nullptr, &eventBytes);
    if (!frame) {
        return std::unexpected(std::move(frame.error()));
    }
    // The frame includes the braces, the brackets and the commas between events, and eventBytes
    // holds the events' own JSON, so the sum is the whole document's length. Example: a 5,000-byte
    // frame and events of 200, 300 and 500 bytes give 6,000.
    return frame->size() + eventBytes;
}

std::expected<Report, RecordDecodeError> decodeTechnicalReport(std::string_view bytes) {
    // kMaximumEncodedReportBytes is the parser's size limit. A parse error becomes a decoding
    // error that names the report.
    const auto document = parseOutsideJson(bytes, {.maxBytes = kMaximumEncodedReportBytes});
    if (!document) {
        return std::unexpected(
            RecordDecodeError("DictationTechnicalDiagnosticReport", "not JSON: " + document.error().message()));
    }
    // The decoders above signal failure by throwing RecordDecodeError. They run under
    // recordjson::guarded, and its expected result is returned.
    return recordjson::guarded<Report>([&] { return decodeReportObject(*document); });
}

} // namespace orvane
