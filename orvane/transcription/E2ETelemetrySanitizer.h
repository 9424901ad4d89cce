#pragma once

#include "orvane/records/RecordJson.h"

namespace orvane {

// The allow-list of the end-to-end telemetry body: only known keys with values of the right type and range reach the
// relay. Integer timings are clamped or dropped by their key's rule, enumerated texts must be on their key's list
// (some are replaced by "redacted_unknown" instead), version texts and bundle identifiers must have their shape, and a
// "routing_snapshot" object is rebuilt from its own allow-list or left out whole. Anything else is dropped. Never
// fails; `fields` that is not an object gives an empty object.
Json sanitizeE2ETelemetryFields(const Json& fields);

} // namespace orvane
