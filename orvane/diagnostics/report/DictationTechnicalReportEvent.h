#pragma once

#include "orvane/records/RecordJson.h"

#include <map>
#include <optional>
#include <string>

namespace orvane {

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

// The event as one compact JSON object, absent values left out; none when a text is not well-formed UTF-8.
std::optional<std::string> encodeTechnicalReportEvent(const DictationTechnicalReportEvent& event);

} // namespace orvane
