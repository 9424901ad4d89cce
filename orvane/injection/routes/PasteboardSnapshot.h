#pragma once

#include "orvane/foundation/ChannelDefaults.h"

#include "orvane/injection/targeting/HostFamilies.h"
#include "platform/Log.h"
#include "platform/Pasteboard.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// What putting a snapshot back did. `writeRefused`: the clipboard was cleared but refused the rebuilt items, so the
// user's content is lost; callers say so instead of reporting it restored.
enum class PasteboardRestoreResult { restored, skippedBecauseClipboardChanged, nothingToRestore, writeRefused };

// The case name, as logs and debug texts print it.
std::string_view pasteboardRestoreResultName(PasteboardRestoreResult result);

// Where a restore puts the "restored" marker type, so that clipboard managers can tell earlier content put back from a
// new copy. The setting holds the raw value; anything else (or nothing) is `legacy`.
enum class ClipboardRestoreMarkerMode { legacy, restoredAfterWrite, restoredFirstItem, restoredAllItems };

inline constexpr std::string_view kClipboardRestoreMarkerModeKey = "clipboardRestoreMarkerMode";

std::string_view rawValue(ClipboardRestoreMarkerMode mode);
std::optional<ClipboardRestoreMarkerMode> clipboardRestoreMarkerModeFromRaw(std::string_view raw);
// Read anew at every call, so a change of the setting applies to the next restore.
ClipboardRestoreMarkerMode currentClipboardRestoreMarkerMode(const ChannelDefaults& defaults);

// Everything on the clipboard, copied before a delivery or probe borrows it. Each item keeps the representations that
// gave data, in the item's own order; a type announced without data (a promise of a provider that may be gone) is left
// out and makes the snapshot unsafe: nothing may be written over such a clipboard, since it could not be put back.
// A clipboard that answers no item list at all is unsafe too: what it holds is unknown, not empty.
struct PasteboardSnapshot {
    std::vector<platform::PasteboardItem> items;
    std::int64_t totalBytes = 0;
    bool hadLazyProviders = false;
    // Read after all data, so a copy made while reading is seen as a change.
    std::int64_t capturedChangeCount = 0;
    bool itemListMissing = false;

    bool isUnsafe() const { return hadLazyProviders || itemListMissing; }

    // Never fails. The bytes are moved out of the platform's answer, not copied again: a snapshot has no size limit.
    static PasteboardSnapshot capture(const platform::Pasteboard& pasteboard);

    // Puts the snapshot back unless the clipboard's change count differs from `expectedChangeCount` (someone copied
    // since: their content wins and nothing is touched). An empty snapshot empties the clipboard. All items are built
    // before the clipboard is cleared, so clearing and writing follow each other directly. A refused write is logged
    // at error level and reported as `writeRefused`, without a marker.
    PasteboardRestoreResult restore(platform::Pasteboard& pasteboard, std::int64_t expectedChangeCount,
                                    ClipboardRestoreMarkerMode mode, const platform::Logger& logger) const;

    friend bool operator==(const PasteboardSnapshot&, const PasteboardSnapshot&) = default;
};

// Hosts whose clipboard restore right after a paste is risky (they read the clipboard late).
const HostFamilySet& riskyClipboardHostBundleIDs();

} // namespace orvane
