#pragma once

#include "orvane/diagnostics/trace/DiagnosticFields.h"

#include <optional>
#include <string>
#include <string_view>

namespace orvane {
namespace platform {
class Crypto;
struct Uuid;
} // namespace platform

// The checks that keep support and feature fields content-free before they are stored or sent: every kept field is a
// word of a closed vocabulary, a bounded number, a canonical identifier, a digest or a flag. A field that fails is
// left out silently; an encoder whose required core is incomplete answers an empty set, which the journal takes as a
// refusal to record. All functions are pure and may run on any thread.

// Feature fields: the six categorical keys (values checked by sanitizedFeatureFields), the lower-case canonical
// feature identifiers other than the all-zero one, and the bounded numeric keys.
bool isAllowedFeatureField(std::string_view key, std::string_view value);
// The fields of a "support_feature" event: empty unless all six categorical fields hold allowed values and the flow is
// the first word of the phase; then the allowed fields merged with the extra metrics.
DiagnosticFields sanitizedFeatureFields(const DiagnosticFields& fields);

// Support fields: a well-formed target bundle identifier, a known hotkey failure code, and the keys of the support
// value tables with values of their form.
bool isAllowedSupportField(std::string_view key, std::string_view value);
// The allowed support fields merged with the extra metrics (a metric wins on a shared key).
DiagnosticFields sanitizedSupportFields(const DiagnosticFields& fields);

// The numbered extra metrics: "support_extra_metric_01" to "_32" with "true", "false" or a whole number up to
// 1,000,000,000; at most 32, taken in ascending key order.
DiagnosticFields supportMetricFields(const DiagnosticFields& fields);

// The pseudonymous stand-in of an account identifier in support fields: the SHA-256 of its lower-case text as 64
// lower-case hexadecimal digits; none for none.
std::optional<std::string> supportProfileDigest(platform::Crypto& crypto, const std::optional<platform::Uuid>& account);

} // namespace orvane
