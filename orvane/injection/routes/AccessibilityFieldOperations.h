#pragma once

#include "orvane/injection/targeting/TimedAXRead.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace orvane {

// Small accessibility operations on the target field that the routes and the pipeline share. Main thread.

// The value can be set, and the element is not reported disabled (an unreadable "AXEnabled" does not count).
bool axValueIsSettable(const AXReadContext& context, const platform::AXElement& element);

// Focuses the element and puts an empty selection at `location` (never below 0); the answers are not examined.
void axPlaceCaret(platform::Accessibility& accessibility, const platform::AXElement& element, std::int64_t location);

// The character count and caret of the focused text field of `pid`, read under 250 ms time-outs; none unless the
// element is an editable text role and its value, selection and count agree.
std::optional<std::pair<std::int64_t, std::int64_t>> focusedTextFieldLengthAndCaret(const AXReadContext& context,
                                                                                    std::int32_t pid);

// The frontmost application is the target: same process, and the same bundle identifier (two absent ones match).
bool frontmostMatchesTarget(std::optional<std::int32_t> frontmostPid,
                            const std::optional<std::string>& frontmostBundleIdentifier, std::int32_t targetPid,
                            const std::optional<std::string>& targetBundleIdentifier);

// The coding assistant's window-level target takes the fast path only when both switches are on; `condition` is the
// caller's (the target is no longer frontmost in its press window).
bool isCodexWindowFocusFastPath(const std::optional<std::string>& bundleIdentifier,
                                const std::optional<std::string>& role, bool condition, bool blindFastPathEnabled,
                                bool forceSyntheticPasteEnabled);

} // namespace orvane
