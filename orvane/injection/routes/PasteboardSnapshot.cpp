/*
 * Copies the clipboard's items before it is borrowed and puts them back afterwards, optionally
 * marking the restored content with the restored type. capture keeps only representations that
 * carry data and reads the change count last. restore writes back only if the count still equals
 * the one the caller expects. The marker mode comes from a stored setting, parsed through the raw
 * names.
 */
#include "orvane/injection/routes/PasteboardSnapshot.h"

#include "orvane/injection/targeting/HostFamilies.h"
#include <algorithm>

namespace orvane {
namespace {

bool carriesRestoredMarker(const platform::PasteboardItem& item) {
    return std::ranges::any_of(item.representations, [](const platform::PasteboardRepresentation& representation) {
        return representation.type == platform::pasteboard_type::restored;
    });
}

// legacy and restoredAfterWrite mark no item here; restoredAfterWrite marks the clipboard after
// the write instead.
bool itemGetsRestoredMarker(ClipboardRestoreMarkerMode mode, std::size_t index) {
    return mode == ClipboardRestoreMarkerMode::restoredAllItems ||
           (mode == ClipboardRestoreMarkerMode::restoredFirstItem && index == 0);
}

} // namespace

std::string_view pasteboardRestoreResultName(PasteboardRestoreResult result) {
    switch (result) {
    case PasteboardRestoreResult::restored:
        return "restored";
    case PasteboardRestoreResult::skippedBecauseClipboardChanged:
        return "skippedBecauseClipboardChanged";
    case PasteboardRestoreResult::nothingToRestore:
        return "nothingToRestore";
    case PasteboardRestoreResult::writeRefused:
        return "writeRefused";
    }
    return "restored";
}

std::string_view rawValue(ClipboardRestoreMarkerMode mode) {
    switch (mode) {
    case ClipboardRestoreMarkerMode::legacy:
        return "legacy";
    case ClipboardRestoreMarkerMode::restoredAfterWrite:
        return "restoredAfterWrite";
    case ClipboardRestoreMarkerMode::restoredFirstItem:
        return "restoredFirstItem";
    case ClipboardRestoreMarkerMode::restoredAllItems:
        return "restoredAllItems";
    }
    return "legacy";
}

std::optional<ClipboardRestoreMarkerMode> clipboardRestoreMarkerModeFromRaw(std::string_view raw) {
    // An exact, case-sensitive match against rawValue, so each raw name round-trips and anything
    // else yields no mode.
    for (auto mode : {ClipboardRestoreMarkerMode::legacy, ClipboardRestoreMarkerMode::restoredAfterWrite,
                      ClipboardRestoreMarkerMode::restoredFirstItem, ClipboardRestoreMarkerMode::restoredAllItems})
        if (rawValue(mode) == raw)
            return mode;
    return std::nullopt;
}

ClipboardRestoreMarkerMode currentClipboardRestoreMarkerMode(const ChannelDefaults& defaults) {
    const auto stored = defaults.string(kClipboardRestoreMarkerModeKey);
    if (!stored)
        return ClipboardRestoreMarkerMode::legacy;
    // An absent or unrecognised value falls back to legacy.
    return clipboardRestoreMarkerModeFromRaw(*stored).value_or(ClipboardRestoreMarkerMode::legacy);
}

PasteboardSnapshot PasteboardSnapshot::capture(const platform::Pasteboard& pasteboard) {
    PasteboardSnapshot snapshot;
    auto listed = pasteboard.items();
    // With no list, `items` stays empty, so a later restore would only clear the clipboard;
    // isUnsafe reports the case.
    if (!listed) {
        snapshot.itemListMissing = true;
    } else {
        snapshot.items.reserve(listed->size());
        for (auto& item : *listed) {
            platform::PasteboardItem kept;
            for (auto& representation : item.representations) {
                // A type without data is dropped, but its item is still kept, possibly with no
                // representations left.
                if (!representation.data) {
                    snapshot.hadLazyProviders = true;
                    continue;
                }
                // Counts only the bytes that are kept. The representation is moved out, so
                // `listed` is not read again afterwards.
                snapshot.totalBytes += static_cast<std::int64_t>(representation.data->size());
                kept.representations.push_back(std::move(representation));
            }
            snapshot.items.push_back(std::move(kept));
        }
    }
    snapshot.capturedChangeCount = pasteboard.changeCount();
    return snapshot;
}

PasteboardRestoreResult PasteboardSnapshot::restore(platform::Pasteboard& pasteboard, std::int64_t expectedChangeCount,
                                                    ClipboardRestoreMarkerMode mode,
                                                    const platform::Logger& logger) const {
    // Checked before anything is built or cleared, so a skipped restore leaves the clipboard
    // exactly as it was found.
    if (pasteboard.changeCount() != expectedChangeCount)
        return PasteboardRestoreResult::skippedBecauseClipboardChanged;
    if (items.empty()) {
        pasteboard.clearContents();
        return PasteboardRestoreResult::nothingToRestore;
    }
    std::vector<platform::PasteboardItem> rebuilt;
    rebuilt.reserve(items.size());
    for (std::size_t index = 0; index < items.size(); ++index) {
        platform::PasteboardItem item;
        if (itemGetsRestoredMarker(mode, index) && !carriesRestoredMarker(items[index]))
            item.setData(platform::pasteboard_type::restored, {});
        for (const auto& representation : items[index].representations)
            item.representations.push_back(representation);
        rebuilt.push_back(std::move(item));
    }
    pasteboard.clearContents();
    if (!pasteboard.writeItems(rebuilt)) {
        // The clipboard is empty now and the user's content is gone: nobody may call this restored.
        logger.error("clipboard_restore_write_refused",
                     {{"items", static_cast<std::int64_t>(rebuilt.size())}, {"bytes", totalBytes}});
        return PasteboardRestoreResult::writeRefused;
    }
    if (mode == ClipboardRestoreMarkerMode::restoredAfterWrite)
        static_cast<void>(pasteboard.setData(platform::pasteboard_type::restored, {}));
    return PasteboardRestoreResult::restored;
}

const HostFamilySet& riskyClipboardHostBundleIDs() {
    // Built once, on first use, as a function-local static.
    static const HostFamilySet kRisky{HostFamily::chatGPTClassic};
    return kRisky;
}

} // namespace orvane
