#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// What the clipboard route's early-landing watch saw of one paste. One per paste, shared by reference between the
// route and its watch task (hold it in a shared_ptr); main thread.
struct ClipboardEarlyLandingFlag {
    // The transcript was seen landing in the field before the route's own read-back.
    bool observed = false;
    // "early_num_chars_growth", "early_length_growth" or "early_contains_match".
    std::optional<std::string> reason = std::nullopt;
    std::optional<int> observedAtTick = std::nullopt;
    bool observedContainsMatch = false;
    std::optional<int> observedContainsAtTick = std::nullopt;
    std::optional<int> observedNumChars = std::nullopt;
    std::optional<int> observedValueLen = std::nullopt;
};

// The watch waits this many milliseconds before each of its ticks (0 to 4): 380 ms in all, inside its 0.4 s deadline.
inline constexpr std::array<int, 5> kClipboardEarlyLandingTickDelaysMs = {40, 60, 80, 100, 100};

// The read-back reason and element-validity texts of the route's verification trace that the predicates test.
inline constexpr std::string_view kEarlyLandingReadBackReason = "ax_value_did_not_grow";

// Whether an early landing may stand for a read-back that did not see the value grow: only while the element stayed
// valid (its validity text absent or anything but "false").
bool earlyLandingPromotionAllowed(bool routeCondition, bool observed, const std::optional<std::string>& verifyReason,
                                  const std::optional<std::string>& elementValidAllAttempts);
// The same for a read-back whose element went invalid, which only a seen contains match can outweigh.
bool earlyLandingInvalidElementPromotionAllowed(bool routeCondition, bool observed, bool observedContainsMatch,
                                                const std::optional<std::string>& verifyReason,
                                                const std::optional<std::string>& elementValidAllAttempts);
// The only applications whose invalid-element read-back may be promoted (the messenger that re-creates its composer).
bool isEarlyLandingInvalidElementApplication(const std::optional<std::string>& bundleIdentifier);

} // namespace orvane
