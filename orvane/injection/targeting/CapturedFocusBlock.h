#pragma once

#include <string>

namespace orvane {

// Why a focus may not receive dictation, as the session's secure preflight judges it.
struct CapturedFocusBlock {
    enum class Kind { secureApplication, ownAppFocus, nonTextTarget, secureTextField };
    Kind kind = Kind::nonTextTarget;
    // "secure_application:<bundle>", "own_app_focus:<bundle>", "non_text_target:<role>" or "secure_text_field".
    std::string traceValue;

    friend bool operator==(const CapturedFocusBlock&, const CapturedFocusBlock&) = default;
};

} // namespace orvane
