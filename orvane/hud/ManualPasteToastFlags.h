#pragma once

#include "orvane/foundation/ChannelDefaults.h"
#include "platform/Log.h"

#include <memory>
#include <string_view>

namespace orvane {

// What every manual-paste toast remembers across runs, in the channel defaults: whether a copy confirmation has ever
// been shown, and whether a counting copy toast has ever been shown. Both false until set; never cleared.
class ManualPasteToastFlags {
public:
    static constexpr std::string_view kHasSeenCopyConfirmationKey = "Tavrin.hasSeenManualPasteCopyConfirmation";
    static constexpr std::string_view kHasSeenManualPasteToastKey = "Tavrin.hasSeenManualPasteToast";

    // `logger` reports a flag the store could not keep (it still holds for this run).
    ManualPasteToastFlags(std::shared_ptr<ChannelDefaults> defaults, platform::Logger logger);

    bool hasSeenCopyConfirmation() const;
    void markCopyConfirmationSeen();
    bool hasSeenManualPasteToast() const;
    void markManualPasteToastSeen();

private:
    bool read(std::string_view key) const;
    void markSeen(std::string_view key);

    std::shared_ptr<ChannelDefaults> defaults_;
    platform::Logger logger_;
};

} // namespace orvane
