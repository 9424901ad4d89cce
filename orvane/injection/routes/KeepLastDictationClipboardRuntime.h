#pragma once

#include "orvane/foundation/ChannelDefaults.h"

#include <cstdint>
#include <string_view>

namespace orvane::platform {
class Pasteboard;
}

namespace orvane::KeepLastDictationClipboardRuntime {

// Whether a transcript delivered without the clipboard was also left on it for the user.
enum class RetentionResult { retained, disabled, skippedClipboardChanged, writeFailed };

std::string_view caseName(RetentionResult result);

// The user setting "keep the last dictation on the clipboard" (off unless switched on).
bool isEnabled(const ChannelDefaults& defaults);

// After a delivery that did not go through the clipboard: with keep-last on, the transcript goes onto the clipboard
// as plain text, unless something was copied since `changeCountBeforeDelivery` (that copy is not overwritten).
RetentionResult retainLastDictation(std::string_view text, platform::Pasteboard& pasteboard, bool keepLastEnabled,
                                    std::int64_t changeCountBeforeDelivery);

} // namespace orvane::KeepLastDictationClipboardRuntime
