#pragma once

#include "orvane/injection/rescues/BrowserReprobeVerdict.h"
#include "platform/Accessibility.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

// The facts about a browser target kept from the hotkey press for the decision, at delivery, whether a blind paste
// into a dark tree may still go out, and the verdict of the inject-time re-probe stored with them.
struct PressTimeSnapshot {
    std::int32_t pid = 0;
    std::optional<std::string> bundleID = std::nullopt;
    // Role of the element focused at press; "AXWindow" means the press saw only the window.
    std::optional<std::string> pressRole = std::nullopt;
    std::optional<platform::AXElement> windowElement = std::nullopt;
    // The window's title: the source of the title-derived origin.
    std::optional<std::string> windowTitle = std::nullopt;
    std::optional<std::string> focusedRole = std::nullopt;
    std::optional<std::string> focusedRoleDescription = std::nullopt;
    std::optional<std::string> focusedSubrole = std::nullopt;
    // The target window stayed the same between press and delivery.
    bool forcedPasteWindowStable = false;
    bool isFrontmostAtPress = false;
    bool securePreflightBlocked = false;
    BrowserReprobeVerdict browserReprobeVerdict =
        BrowserReprobeVerdict::notRun(BrowserReprobeNotRunReason::notEvaluated);
    // The title recorded at press; compared with the live title before a dark-tree paste.
    std::optional<std::string> pressWindowTitle = std::nullopt;

    // Plain copies with one field replaced.
    PressTimeSnapshot replacingPressRole(std::optional<std::string> role) const {
        auto copy = *this;
        copy.pressRole = std::move(role);
        return copy;
    }
    PressTimeSnapshot replacingVerdict(BrowserReprobeVerdict verdict) const {
        auto copy = *this;
        copy.browserReprobeVerdict = std::move(verdict);
        return copy;
    }

    friend bool operator==(const PressTimeSnapshot&, const PressTimeSnapshot&) = default;
};

} // namespace orvane
