/*
 * Maps the recording activation mode to and from its stored text, and reads and writes it in the
 * channel defaults under one key. Both conversion directions use one table of rows, so a raw value
 * and its mode cannot drift apart. Loading falls back to tap-toggle instead of failing.
 */
#include "orvane/capture/hotkey/RecordingActivationMode.h"

#include "orvane/records/RawValueTable.h"

namespace orvane {
namespace {

// These strings are what the defaults hold. Renaming one makes choices stored under the old text
// load as tap-toggle.
constexpr std::array<rawvalues::Row<RecordingActivationMode>, 2> kActivationModeRows = {{
    {RecordingActivationMode::tapToggle, "tapToggle"},
    {RecordingActivationMode::holdToTalk, "holdToTalk"},
}};

} // namespace

const std::array<RecordingActivationMode, 2>& allRecordingActivationModes() {
    static constexpr std::array<RecordingActivationMode, 2> modes = {RecordingActivationMode::tapToggle,
                                                                     RecordingActivationMode::holdToTalk};
    return modes;
}

std::string_view rawValue(RecordingActivationMode mode) {
    return rawvalues::rawOf(kActivationModeRows, mode);
}

std::optional<RecordingActivationMode> recordingActivationModeFromRaw(std::string_view raw) {
    return rawvalues::fromRaw(kActivationModeRows, raw);
}

RecordingActivationMode loadRecordingActivationMode(const ChannelDefaults& defaults) {
    auto stored = defaults.string(kRecordingActivationModeKey);
    // The stored text is compared directly, not through recordingActivationModeFromRaw, so a
    // missing key or any unrecognised text lands on the default.
    if (stored && *stored == rawValue(RecordingActivationMode::holdToTalk))
        return RecordingActivationMode::holdToTalk;
    return RecordingActivationMode::tapToggle;
}

std::expected<void, platform::PreferencesError> storeRecordingActivationMode(RecordingActivationMode mode,
                                                                             ChannelDefaults& defaults) {
    // A failed write is handed back to the caller unchanged.
    return defaults.set(kRecordingActivationModeKey, std::string(rawValue(mode)));
}

} // namespace orvane
