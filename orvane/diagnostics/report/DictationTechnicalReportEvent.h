#pragma once

#include "orvane/records/RecordJson.h"

#include <map>
#include <optional>
#include <string>

namespace orvane {

class JsonWriter;

// One event as the technical report carries it: the content-free parts of a trace event, without its clock values.
struct DictationTechnicalReportEvent {
    std::optional<std::string> occurredAt;
    std::optional<std::string> launchID;
    std::optional<std::string> sessionID;
    std::string state;
    std::string event;
    std::string details;
    std::optional<std::map<std::string, std::string>> metadata;
    std::optional<std::string> bundle;

    friend bool operator==(const DictationTechnicalReportEvent&, const DictationTechnicalReportEvent&) = default;
};

// The event as a JSON object, absent values left out.
OrderedJson technicalReportEventJson(const DictationTechnicalReportEvent& event);
// Throws RecordDecodeError for a missing or mistyped member.
DictationTechnicalReportEvent technicalReportEventFromJson(const Json& value);

// Appends the event to `out` as `writer` would write technicalReportEventJson (keys sorted, compact), without building
// the JSON tree. False, and `out` as it was, when a text is not well-formed UTF-8. `writer` must sort keys and write
// compact text.
bool appendSortedTechnicalReportEventJson(std::string& out, const DictationTechnicalReportEvent& event,
                                          const JsonWriter& writer);

// The event as one compact JSON object, absent values left out; none when a text is not well-formed UTF-8.
std::optional<std::string> encodeTechnicalReportEvent(const DictationTechnicalReportEvent& event);

} // namespace orvane
