/*
 * Turns an OrdinaryInjectionLogLine into one structured "ordinary_injection" entry on the given
 * logger, turning the identifier, bundle and stage into text and passing the four numbers as they
 * are.
 */
#include "orvane/diagnostics/trace/OrdinaryInjectionLog.h"

#include "orvane/records/ClientInjectionTelemetryFields.h"

#include <string>

namespace orvane {

void logOrdinaryInjection(const platform::Logger& injection, const OrdinaryInjectionLogLine& line) {
    using platform::Privacy;
    // Only a present identifier goes through redactedBundleIdentifier; the absent case uses the
    // placeholder without calling it.
    const std::string bundle = line.targetBundleIdentifier ? redactedBundleIdentifier(*line.targetBundleIdentifier)
                                                           : std::string(kRedactedUnknown);
    // The entry's fields follow this order, and none is marked private, so each value appears in
    // the log exactly as it is passed.
    injection.info("ordinary_injection",
                   {{"request_id", line.requestID.upperString(), Privacy::publicValue},
                    {"target_app_bundle_id", bundle, Privacy::publicValue},
                    {"injection_method", line.injectionMethod, Privacy::publicValue},
                    {"injection_outcome", line.injectionOutcome, Privacy::publicValue},
                    {"injection_resolution_stage", rawValue(line.resolutionStage), Privacy::publicValue},
                    {"text_length", line.textLength, Privacy::publicValue},
                    {"inject_dispatched_ms", line.injectDispatchedMs, Privacy::publicValue},
                    {"inject_total_ms", line.injectTotalMs, Privacy::publicValue},
                    {"release_to_paste_ms", line.releaseToPasteMs, Privacy::publicValue}});
}

} // namespace orvane
