#pragma once

#include "orvane/shell/status/TavrinStatusItemPresentation.h"
#include "platform/Application.h"

#include <optional>
#include <string>
#include <vector>

namespace orvane {
namespace platform {
class PreferencesSuite;
class Process;
} // namespace platform

// The entries of the status menu.
enum class TavrinStatusMenuEntry {
    openTavrin,
    copyLastTranscript,
    history,
    latestFeedback,
    separator,
    settings,
    checkForUpdates,
    quit
};

inline constexpr const char* kShowInMenuBarKey = "Tavrin.showInMenuBar";

// Whether the user may hide the status item: never for an agent application (Info "LSUIElement" is the Bool true),
// otherwise only while the application has a Dock icon (the regular activation policy) to be reached through.
bool canHideStatusItem(const platform::Process& info, platform::ActivationPolicy activationPolicy);

// The stored wish to show the status item: the Bool under kShowInMenuBarKey; absent or of another type, true.
bool readShowInMenuBar(const platform::PreferencesSuite& defaults);

// The status menu, top to bottom; the latest-feedback entry only with feedback enabled.
std::vector<TavrinStatusMenuEntry> makeStatusMenuEntries(bool feedbackEnabled);

// The first of the present texts that is not blank once trimmed of white space and line breaks, trimmed.
std::optional<std::string> firstNonBlank(const std::optional<std::string>& first,
                                         const std::optional<std::string>& second,
                                         const std::optional<std::string>& third);

// The image of the status item: the system symbol when one is named; otherwise the product's initial "T" in the
// 16-point semibold system font, centred in an 18 x 18 point square (origin rounded down).
StatusItemImageSpec makeStatusItemImage(const std::optional<std::string>& symbolName,
                                        std::string accessibilityDescription);

} // namespace orvane
