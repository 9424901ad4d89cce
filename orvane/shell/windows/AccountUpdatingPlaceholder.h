#pragma once

#include <string_view>

namespace orvane {

// The view model of the content the settings window shows while the signed-in account is being refreshed: a progress
// indicator with its label, centred over the whole window on the design kit's window background. It has no state and
// no action; the real settings come back after the next account synchronisation.
struct AccountUpdatingPlaceholder {
    static constexpr std::string_view kLabel = "Обновляем аккаунт…";
    static constexpr std::string_view kBackgroundToken = "windowBackground";

    std::string_view label = kLabel;
    bool showsProgressIndicator = true;
    std::string_view backgroundToken = kBackgroundToken;
    // The background reaches under the title bar and every other safe-area edge.
    bool extendsUnderSafeArea = true;
};

} // namespace orvane
