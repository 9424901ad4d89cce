/*
 * Converts the direct composer probe status to its raw text and back.
 */
#include "orvane/injection/rescues/FocusRescueAttemptOutcome.h"

namespace orvane {

std::string_view rawValue(DirectComposerProbeResult::Status status) {
    switch (status) {
    case DirectComposerProbeResult::Status::ran:
        return "ran";
    case DirectComposerProbeResult::Status::skippedTimeout:
        return "skipped_timeout";
    case DirectComposerProbeResult::Status::skippedNoElement:
        return "skipped_no_element";
    }
    // A value outside the three enumerators falls back to "skipped_no_element".
    return "skipped_no_element";
}

std::optional<DirectComposerProbeResult::Status> directComposerProbeStatusFromRaw(std::string_view raw) {
    using Status = DirectComposerProbeResult::Status;
    // The reverse lookup compares the text against rawValue of each status, so the two directions
    // cannot drift apart. Unknown text yields nullopt.
    for (const auto status : {Status::ran, Status::skippedTimeout, Status::skippedNoElement}) {
        if (rawValue(status) == raw) {
            return status;
        }
    }
    return std::nullopt;
}

} // namespace orvane
