#pragma once

#include "orvane/diagnostics/trace/DiagnosticFields.h"
#include "orvane/injection/targeting/InjectionRecords.h"

#include <optional>
#include <string_view>

namespace orvane {

// Which Electron paste-landing policy a delivery ran under; the label is what logs and fields show.
enum class ElectronPastePolicyState { abWrite, abNoWrite, legacy, shadowObserve, enforceFailOpen };
constexpr std::string_view policyLabel(ElectronPastePolicyState state) {
    switch (state) {
    case ElectronPastePolicyState::abWrite:
        return "ab_write";
    case ElectronPastePolicyState::abNoWrite:
        return "ab_no_write";
    case ElectronPastePolicyState::legacy:
        return "legacy";
    case ElectronPastePolicyState::shadowObserve:
        return "shadow";
    case ElectronPastePolicyState::enforceFailOpen:
        return "enforce";
    }
    return "legacy";
}

// Shared by one delivery and the routes it reaches (hold it in a shared_ptr): the Electron landing record they fill.
struct ElectronLandingBox {
    DiagnosticFields values;
    std::optional<ElectronLandingRepasteArm> repasteArm = std::nullopt;
    bool pasteDispatched = false;
    ElectronPastePolicyState policy = ElectronPastePolicyState::legacy;
};

} // namespace orvane
