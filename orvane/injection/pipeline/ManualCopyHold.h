#pragma once

#include "orvane/injection/targeting/TextInjectionResult.h"

#include <string>
#include <string_view>

namespace orvane::platform {
class Accessibility;
class Logger;
} // namespace orvane::platform

namespace orvane {

// Why a delivery was given up and left in the HUD; its label goes into the result's trace under
// "support_insertion_reason".
enum class ManualHoldReason {
    unknown,
    noTarget,
    targetExited,
    focusChanged,
    unsafeTarget,
    deliveryUnavailable,
    partialWrite,
    clipboardUnavailable,
    permissionMissing
};

std::string_view label(ManualHoldReason reason);

// The one exit through which the pipeline and the routes give up on automatic delivery: the transcript stays in the
// HUD for the user to copy, and the clipboard is neither read nor written. An empty (or blank) transcript gives the
// skipped-empty result instead, so nothing empty is ever offered. A caller that already wrote the clipboard restores it
// before holding.
TextInjectionResult holdTranscriptInHUD(platform::Accessibility& accessibility, const platform::Logger& logger,
                                        std::string_view transcript, std::string message, ManualHoldReason reason,
                                        bool copyOnlyManualRecovery, bool anchorDriftAborted);

} // namespace orvane
