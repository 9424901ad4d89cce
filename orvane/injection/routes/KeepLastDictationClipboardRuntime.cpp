/*
 * Decides whether a transcript delivered without the clipboard is also left on it, and names each
 * outcome for logs. The caller reads the clipboard's change count before delivery and passes it to
 * retainLastDictation, which writes only if that count is unchanged.
 */
#include "orvane/injection/routes/KeepLastDictationClipboardRuntime.h"

#include "orvane/injection/routes/TranscriptPasteboardWrites.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "platform/Pasteboard.h"

namespace orvane::KeepLastDictationClipboardRuntime {

std::string_view caseName(RetentionResult result) {
    switch (result) {
    case RetentionResult::retained:
        return "retained";
    case RetentionResult::disabled:
        return "disabled";
    case RetentionResult::skippedClipboardChanged:
        return "skippedClipboardChanged";
    case RetentionResult::writeFailed:
        return "writeFailed";
    }
    // Reached only for a value outside the enum's cases, which prints as disabled.
    return "disabled";
}

bool isEnabled(const ChannelDefaults& defaults) {
    return flagOnWhenStored(defaults, injection_flag_key::keepLastDictationInClipboard);
}

RetentionResult retainLastDictation(std::string_view text, platform::Pasteboard& pasteboard, bool keepLastEnabled,
                                    std::int64_t changeCountBeforeDelivery) {
    if (!keepLastEnabled) {
        return RetentionResult::disabled;
    }
    // A change since the count was taken skips the write, whoever made it, so a newer copy is
    // kept.
    if (pasteboard.changeCount() != changeCountBeforeDelivery) {
        return RetentionResult::skippedClipboardChanged;
    }
    return writeTranscriptPlain(text, pasteboard) ? RetentionResult::retained : RetentionResult::writeFailed;
}

} // namespace orvane::KeepLastDictationClipboardRuntime
