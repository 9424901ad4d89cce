/*
 * Holds the HUD's two settings as published values seeded once from the channel defaults. Each
 * change that differs from the held value is written straight back to the store. A failed write is
 * logged and the in-memory value is kept.
 */
#include "orvane/hud/HUDPreferences.h"

#include <string>

namespace orvane {
namespace {

HUDListeningStyle hudStoredListeningStyle(const ChannelDefaults& defaults) {
    const std::optional<std::string> raw = defaults.string(HUDPreferences::kListeningStyleKey);
    // Only the exact text "dotAndWaves" selects the dot style.
    return raw && *raw == rawValue(HUDListeningStyle::dotAndWaves) ? HUDListeningStyle::dotAndWaves
                                                                   : HUDListeningStyle::wavesOnly;
}

} // namespace

// defaults_ is declared before the two published values, so it is already set when their
// initialisers dereference it.
HUDPreferences::HUDPreferences(std::shared_ptr<ChannelDefaults> defaults, platform::Logger logger)
    : defaults_(std::move(defaults)), logger_(std::move(logger)), listeningStyle_(hudStoredListeningStyle(*defaults_)),
      showReadyBar_(defaults_->boolValue(kShowReadyBarKey).value_or(true)) {}

void HUDPreferences::setListeningStyle(HUDListeningStyle style) {
    // An equal value returns early, so no write reaches the store.
    if (style == listeningStyle_.get()) {
        return;
    }
    listeningStyle_ = style;
    write(kListeningStyleKey, platform::PropertyValue(std::string(rawValue(style))));
}

void HUDPreferences::setShowReadyBar(bool show) {
    if (show == showReadyBar_.get()) {
        return;
    }
    showReadyBar_ = show;
    write(kShowReadyBarKey, platform::PropertyValue(show));
}

void HUDPreferences::write(std::string_view key, platform::PropertyValue value) {
    // The key is logged together with the store's error message.
    if (auto written = defaults_->set(key, std::move(value)); !written) {
        logger_.error("hud_preference_write_failed",
                      {{"key", key, platform::Privacy::publicValue},
                       {"error", written.error().what(), platform::Privacy::publicValue}});
    }
}

} // namespace orvane
