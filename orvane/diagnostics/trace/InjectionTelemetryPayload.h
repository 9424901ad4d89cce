#pragma once

#include "orvane/diagnostics/trace/DiagnosticFields.h"

#include <optional>
#include <string_view>

namespace orvane {

// The structured half of a content-free trace event: the fields a caller passed with the event become its metadata,
// holding only listed keys whose values passed their checks, with the injection fields under one canonical key each
// ("injection_method", "injection_outcome", "target_app_bundle_id"). Feature events keep only their feature fields;
// "injection_timing" events also keep bounded insertion facts ("support_insertion_" keys); HTTP attempt events also
// keep their attempt metadata. `eventName` is the name after the event allow-list. None when there are no fields or
// nothing passes. Pure; any thread.
std::optional<DiagnosticFields> operationalMetadataFromFields(const DiagnosticFields& fields,
                                                              std::optional<std::string_view> eventName);
std::optional<DiagnosticFields> operationalMetadataFromFields(const std::optional<DiagnosticFields>& fields,
                                                              std::optional<std::string_view> eventName);

} // namespace orvane
