/*
 * Encodes one technical report event as ordered JSON. The optional strings are written only when
 * present, while state, event and details are always written. Metadata becomes a nested object
 * only when the event carries any. A writer failure yields an empty optional.
 */
#include "orvane/diagnostics/DictationTechnicalReportEvent.h"

#include "orvane/foundation/JsonWriter.h"

namespace orvane {
namespace {

using ReportJson = nlohmann::ordered_json;

void putOptionalReportField(ReportJson& object, const char* key, const std::optional<std::string>& value) {
    if (value) {
        object[key] = *value;
    }
}

} // namespace

std::optional<std::string> encodeTechnicalReportEvent(const DictationTechnicalReportEvent& event) {
    ReportJson object = ReportJson::object();
    putOptionalReportField(object, "occurredAt", event.occurredAt);
    putOptionalReportField(object, "launchID", event.launchID);
    putOptionalReportField(object, "sessionID", event.sessionID);
    object["state"] = event.state;
    object["event"] = event.event;
    object["details"] = event.details;
    // Present but empty metadata still writes metadata as {}. Absent metadata leaves the key out.
    if (event.metadata) {
        ReportJson metadata = ReportJson::object();
        // Keys are written in the metadata's own iteration order. If a key appears twice, the
        // later value wins.
        for (const auto& [key, value] : *event.metadata) {
            metadata[key] = value;
        }
        object["metadata"] = std::move(metadata);
    }
    putOptionalReportField(object, "bundle", event.bundle);
    auto written = JsonWriter().write(object);
    if (!written) {
        return std::nullopt;
    }
    return std::move(*written);
}

} // namespace orvane
