#pragma once

#include "concurrency/Published.h"
#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/hud/HUDListeningStyle.h"
#include "platform/Log.h"

#include <memory>
#include <string_view>

namespace orvane {

// The HUD's two user settings over the channel defaults: the recording look and whether the idle ready bar shows.
// Read once when made; every change that differs from the value held is written through at once. The store is not
// observed: a value written to it by other means takes effect at the next launch. The composition root makes the one
// instance and hands it to the HUD and the settings. Main thread.
class HUDPreferences {
public:
    static constexpr std::string_view kListeningStyleKey = "hud.listeningStyle";
    static constexpr std::string_view kShowReadyBarKey = "Tavrin.showReadyBar";

    // `logger` reports a change the store could not keep (it still holds for this run).
    HUDPreferences(std::shared_ptr<ChannelDefaults> defaults, platform::Logger logger);

    // `wavesOnly` for a missing key and for any string but "dotAndWaves".
    const concurrency::Published<HUDListeningStyle>& listeningStyle() const { return listeningStyle_; }
    // True for a missing key and for a stored object that is not a Boolean.
    const concurrency::Published<bool>& showReadyBar() const { return showReadyBar_; }

    void setListeningStyle(HUDListeningStyle style);
    void setShowReadyBar(bool show);

private:
    void write(std::string_view key, platform::PropertyValue value);

    std::shared_ptr<ChannelDefaults> defaults_;
    platform::Logger logger_;
    concurrency::Published<HUDListeningStyle> listeningStyle_;
    concurrency::Published<bool> showReadyBar_;
};

} // namespace orvane
