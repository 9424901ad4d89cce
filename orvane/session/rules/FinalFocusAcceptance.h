#pragma once

#include "orvane/diagnostics/trace/DiagnosticFields.h"
#include "orvane/injection/targeting/FinalFocusAnchorResolver.h"

#include <string>
#include <string_view>

namespace orvane {

// What the session takes over from the last look at the focused field before a delivery: the target (none: manual
// delivery), the always-fresh anchor, the own-focus start, the decision text, the target's one-line description and
// the trace event with its metadata.
struct FinalFocusAcceptance {
    static constexpr std::string_view kManualTargetDescription =
        "Final focused destination was not safe for automatic delivery.";

    FinalFocusAnchorApplication::State state;
    std::string targetDescription;
    std::string_view traceEvent;
    DiagnosticFields traceMetadata;

    bool accepted() const { return state.target.has_value(); }

    // `nowUptimeSeconds` is read right after resolving; `startedWithOwnAppFocus` is the session's current value, kept
    // by a manual decision. Elapsed capture times below zero are traced as zero.
    static FinalFocusAcceptance make(const FinalFocusAnchorResolver::Resolution& resolution,
                                     bool startedWithOwnAppFocus, double nowUptimeSeconds);

    friend bool operator==(const FinalFocusAcceptance&, const FinalFocusAcceptance&) = default;
};

} // namespace orvane
