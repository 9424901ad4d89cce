#include "orvane/diagnostics/DictationTechnicalReportEvent.h"

#include "orvane/foundation/JsonWriter.h"

namespace orvane {
namespace {

using Json = nlohmann::ordered_json;

void putOptional(Json& object, const char* key, const std::optional<std::string>& value) {
    if (value) {
        object[key] = *value;
    }
}

} // namespace

std::optional<std::string> encodeTechnicalReportEvent(const DictationTechnicalReportEvent& event) {
    Json object = Json::object();
    putOptional(object, "occurredAt", event.occurredAt);
    putOptional(object, "launchID", event.launchID);
    putOptional(object, "sessionID", event.sessionID);
    object["state"] = event.state;
    object["event"] = event.event;
    object["details"] = event.details;
    if (event.metadata) {
        Json metadata = Json::object();
        for (const auto& [key, value] : *event.metadata) {
            metadata[key] = value;
        }
        object["metadata"] = std::move(metadata);
    }
    putOptional(object, "bundle", event.bundle);
    auto written = JsonWriter().write(object);
    if (!written) {
        return std::nullopt;
    }
    return std::move(*written);
}

} // namespace orvane
