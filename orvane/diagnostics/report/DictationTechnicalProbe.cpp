/*
 * Converts a routing probe to and from its JSON object: five required members, plus httpStatus
 * only when the probe has one.
 */
#include "orvane/diagnostics/report/DictationTechnicalProbe.h"

#include <limits>

namespace orvane {

OrderedJson technicalProbeJson(const DictationTechnicalProbe& probe) {
    OrderedJson object = OrderedJson::object();
    object["requestID"] = probe.requestID;
    object["occurredAt"] = probe.occurredAt;
    object["routeClass"] = probe.routeClass;
    object["outcome"] = probe.outcome;
    object["latencyMs"] = probe.latencyMs;
    // An absent status is left out, not written as null, and the decoder reads it back as
    // optional.
    if (probe.httpStatus) {
        object["httpStatus"] = *probe.httpStatus;
    }
    return object;
}

DictationTechnicalProbe technicalProbeFromJson(const Json& value) {
    const JsonObjectReader reader(value, "DictationTechnicalProbe");
    DictationTechnicalProbe probe{.requestID = reader.string("requestID"),
                                  .occurredAt = reader.string("occurredAt"),
                                  .routeClass = reader.string("routeClass"),
                                  .outcome = reader.string("outcome"),
                                  .latencyMs = reader.integer("latencyMs"),
                                  .httpStatus = std::nullopt};
    // The status is compared with int's range before the cast, so a value such as 3,000,000,000
    // fails instead of being narrowed. Only that range is checked here, not 100...599.
    if (const auto status = reader.optionalInteger("httpStatus")) {
        if (*status < std::numeric_limits<int>::min() || *status > std::numeric_limits<int>::max()) {
            reader.fail("\"httpStatus\" out of range");
        }
        probe.httpStatus = static_cast<int>(*status);
    }
    return probe;
}

} // namespace orvane
