#pragma once

#include "orvane/hud/TavrinAppearanceMode.h"

#include <functional>
#include <string_view>

namespace orvane {
namespace platform {
class Application;
class PreferencesSuite;
} // namespace platform

inline constexpr std::string_view kAppearanceModeKey = kTavrinAppearanceModeKey;

// Applies the user's stored appearance (follow the system, always light, always dark) once, as soon as the application
// object exists and before any window shows. The settings page applies later changes itself. Main thread only.
class TavrinAppearanceLaunchController {
public:
    // The application whose appearance is set; none while it does not exist yet.
    using ApplicationProvider = std::function<platform::Application*()>;

    explicit TavrinAppearanceLaunchController(ApplicationProvider applicationProvider)
        : applicationProvider_(std::move(applicationProvider)) {}

    // The first call that finds an application applies kAppearanceModeKey: "light" the light appearance, "dark" the
    // dark one, anything else (absent, not text, another word or letter case) none, so the system decides. Later
    // calls change nothing.
    void applyStoredPreferenceIfNeeded(const platform::PreferencesSuite& defaults);

    bool didApplyStoredPreference() const { return didApplyStoredPreference_; }

private:
    ApplicationProvider applicationProvider_;
    bool didApplyStoredPreference_ = false;
};

} // namespace orvane
