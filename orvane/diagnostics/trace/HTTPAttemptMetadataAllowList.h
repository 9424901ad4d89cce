#pragma once

#include "orvane/diagnostics/trace/DiagnosticFields.h"

#include <string_view>

namespace orvane {

// The rule book for the flat http_* metadata of one HTTP attempt, which travels into traces, telemetry and the
// per-attempt diagnostic: a closed list of keys, each with the form its value must have (a canonical lower-case
// attempt identifier, a bounded decimal number, a flag or a word of a short list). Pure; any thread.

bool isAllowedHTTPAttemptMetadata(std::string_view key, std::string_view value);
// Exactly the entries that isAllowedHTTPAttemptMetadata admits.
DiagnosticFields sanitizeHTTPAttemptMetadata(const DiagnosticFields& metadata);
// "http_attempt_responded", "http_attempt_failed" and "http_attempt_cancelled": the events whose fields are
// attempt metadata.
bool isHTTPAttemptEventName(std::string_view eventName);

} // namespace orvane
