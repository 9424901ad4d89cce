// Least forms until the diagnostics area offers the delivery's log line and the journal names of the paste
// verification fields: the line is written here with the same words, and the verification fields are renamed without
// the support field checks.
#include "orvane/session/components/DeliveryTelemetry.h"

#include "orvane/records/ClientInjectionTelemetryFields.h"
#include "orvane/records/UnicodeText.h"

#include <array>
#include <utility>

namespace orvane {

// Writes one info line per ordinary injection, with every field marked public. The bundle
// identifier is redacted first, and the text length counts grapheme clusters rather than bytes, so
// an emoji made of several code points counts as one.
void DeliveryTelemetry::logOrdinaryInjectionLine(const Delivery& delivery, const DeliveryTelemetryTimings& timings) {
    const auto& target = delivery.target;
    // With no target, or a target without a bundle identifier, the field carries kRedactedUnknown
    // instead.
    const std::string bundle = target && target->bundleIdentifier ? redactedBundleIdentifier(*target->bundleIdentifier)
                                                                  : std::string(kRedactedUnknown);
    dependencies_.injectionLogger.info(
        "ordinary_injection",
        {{"request_id", delivery.sessionID.upperString(), platform::Privacy::publicValue},
         {"target_app_bundle_id", bundle, platform::Privacy::publicValue},
         {"injection_method", std::string(rawValue(delivery.result.method)), platform::Privacy::publicValue},
         {"injection_outcome", std::string(caseName(delivery.result.outcome)), platform::Privacy::publicValue},
         {"injection_resolution_stage", std::string(rawValue(delivery.result.resolutionStage)),
          platform::Privacy::publicValue},
         {"text_length", static_cast<std::int64_t>(unicode::graphemeCount(delivery.transcript)),
          platform::Privacy::publicValue},
         {"inject_dispatched_ms", timings.injectDispatchedMs, platform::Privacy::publicValue},
         {"inject_total_ms", timings.injectTotalMs, platform::Privacy::publicValue},
         {"release_to_paste_ms", timings.releaseToPasteMs, platform::Privacy::publicValue}});
}

// Copies only the six fields the table names into a new map, under their journal names. Trace
// fields outside the table are dropped, and a table name missing from the trace gives no entry.
DiagnosticFields DeliveryTelemetry::supportPasteFieldsOf(const std::optional<DiagnosticFields>& verificationTrace) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kLeastPasteFieldNames = {{
        {"verify_verdict", "support_paste_verdict"},
        {"verify_reason", "support_paste_reason"},
        {"verify_clipboard_restore", "support_paste_restore"},
        {"verify_retry_count", "support_paste_retry_count"},
        {"verify_dispatch_app_matches", "support_paste_frontmost_matches"},
        {"verify_payload_matches_before_restore", "support_paste_payload_matches_before_restore"},
    }};
    DiagnosticFields renamed;
    // No trace at all gives an empty map, not a failure.
    if (!verificationTrace) {
        return renamed;
    }
    for (const auto& [source, journal] : kLeastPasteFieldNames) {
        if (const auto found = verificationTrace->find(source); found != verificationTrace->end()) {
            // Keyed by the journal name: a trace holding verify_verdict and verify_retry_count
            // yields just support_paste_verdict and support_paste_retry_count. The six journal
            // names are distinct, so emplace never meets an existing key.
            renamed.emplace(journal, found->second);
        }
    }
    return renamed;
}

} // namespace orvane
