#include "orvane/diagnostics/report/DictationTechnicalReportEvent.h"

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

std::optional<std::string> encodeTechnicalReportEvent(const DictationTechnicalReportEvent& event) {
    auto written = JsonWriter().write(technicalReportEventJson(event));
    if (!written) {
        return std::nullopt;
    }
    return std::move(*written);
}

} // namespace orvane
