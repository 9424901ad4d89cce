/*
 * Stores two one-way "seen" flags as boolean keys in the shared channel defaults. Reads fall back
 * to false, and marks write true. A failed write is logged and not reported to the caller.
 */
#include "orvane/hud/ManualPasteToastFlags.h"

namespace orvane {

ManualPasteToastFlags::ManualPasteToastFlags(std::shared_ptr<ChannelDefaults> defaults, platform::Logger logger)
    : defaults_(std::move(defaults)), logger_(std::move(logger)) {}

bool ManualPasteToastFlags::hasSeenCopyConfirmation() const {
    return read(kHasSeenCopyConfirmationKey);
}

void ManualPasteToastFlags::markCopyConfirmationSeen() {
    markSeen(kHasSeenCopyConfirmationKey);
}

bool ManualPasteToastFlags::hasSeenManualPasteToast() const {
    return read(kHasSeenManualPasteToastKey);
}

void ManualPasteToastFlags::markManualPasteToastSeen() {
    markSeen(kHasSeenManualPasteToastKey);
}

bool ManualPasteToastFlags::read(std::string_view key) const {
    // A key that holds no boolean value reads as false, so a fresh store reports neither flag as
    // seen.
    return defaults_->boolValue(key).value_or(false);
}

void ManualPasteToastFlags::markSeen(std::string_view key) {
    // The caller learns nothing of a failed write. The log carries the key and the error text,
    // both marked public.
    if (auto written = defaults_->set(key, platform::PropertyValue(true)); !written) {
        logger_.error("manual_paste_toast_flag_write_failed",
                      {{"key", key, platform::Privacy::publicValue},
                       {"error", written.error().what(), platform::Privacy::publicValue}});
    }
}

} // namespace orvane
