/*
 * Maps one HTTP attempt diagnostic onto a trace event name and a metadata map of decimal strings.
 */
#include "orvane/session/rules/HTTPAttemptTraceFields.h"

namespace orvane {

std::string HTTPAttemptTraceFields::eventName(ClientHTTPAttemptDiagnostic::Outcome outcome) {
    // The outcome's toString text is appended as is, so the event name follows that text exactly.
    return "http_attempt_" + std::string(toString(outcome));
}

DiagnosticFields HTTPAttemptTraceFields::metadata(const ClientHTTPAttemptDiagnostic& attempt) {
    DiagnosticFields fields;
    fields["client_attempt_count"] = std::to_string(attempt.attemptNumber);
    fields["request_body_bytes_expected"] = std::to_string(attempt.expectedBodyBytes);
    // A missing sent size is also left out; exactly 200,000,000 bytes is still reported.
    if (attempt.sentBodyBytes && *attempt.sentBodyBytes <= kMaximumReportedBodyBytes) {
        fields["request_body_bytes_sent"] = std::to_string(*attempt.sentBodyBytes);
    }
    // The bounds are inclusive: 599 is kept, while 0 or 600 is dropped.
    if (attempt.httpStatus && *attempt.httpStatus >= 100 && *attempt.httpStatus <= 599) {
        fields["http_status"] = std::to_string(*attempt.httpStatus);
    }
    if (attempt.taskTotalMs) {
        fields["http_task_total_ms"] = std::to_string(*attempt.taskTotalMs);
    }
    if (attempt.uploadMs) {
        fields["upload_phase_ms"] = std::to_string(*attempt.uploadMs);
    }
    // Assigned last with operator[], so a transport key such as "http_status" overwrites the value
    // computed above.
    for (const auto& [key, value] : attempt.transportMetadata) {
        fields[key] = value;
    }
    return fields;
}

} // namespace orvane
