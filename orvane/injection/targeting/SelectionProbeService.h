#pragma once

#include "concurrency/Clocks.h"
#include "concurrency/Spawn.h"
#include "concurrency/Task.h"
#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/SelectionProbeResult.h"
#include "platform/Log.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::concurrency {
class Runtime;
}
namespace orvane::platform {
class Accessibility;
class Crypto;
class KeyboardEvents;
class Pasteboard;
class PrimarySelection;
} // namespace orvane::platform

namespace orvane {

inline constexpr std::string_view kSelectionProbeEnabledKey = "selectionProbeEnabled";
// On unless a Boolean false is stored.
bool selectionProbeEnabled(const ChannelDefaults& defaults);

// Finds out what the user had selected at hotkey press in a field that does not report its selection through
// accessibility. Where the desktop keeps the selection apart from the clipboard (X11's primary selection), it reads
// that, when the target's application holds it, and sends no keystroke at all: a copy chord in a window that does not
// take it as a copy interrupts a terminal's program or starts an editor's command, and a sentinel on the clipboard
// lands in clipboard histories, at every press. Elsewhere it borrows the clipboard, puts a unique sentinel on it, sends
// Command-C, waits briefly for the copy, reads it and puts the user's clipboard back (unless someone copied after the
// probe's last look). One instance for the run. Main thread.
class SelectionProbeService : public std::enable_shared_from_this<SelectionProbeService> {
public:
    // Posts Command-C to the frontmost application; false when nothing could be posted.
    using CommandCPoster = std::function<bool()>;

    struct Ports {
        concurrency::Runtime& runtime;
        platform::Accessibility& accessibility;
        platform::KeyboardEvents& keyboard;
        platform::Crypto& crypto;
        platform::Log& log;
        std::string logSubsystem;
        // The desktop's selection apart from the clipboard; none where a selection is found only by copying it.
        platform::PrimarySelection* primarySelection = nullptr;
    };

    // What the session was doing when the press captured its target. A probe borrows the clipboard, so it must not
    // overlap an earlier dictation's delivery that is still borrowing it.
    enum class SessionAtPress { idleOrDone, busy };

    static constexpr concurrency::Duration kPressBudget = std::chrono::milliseconds(180);
    // The longest selection a dictation replaces, in UTF-16 units: the longest field value the delivery reasons about
    // at all (it scans no longer value for a boundary and predicts none in a shadow). A longer selection is a document
    // rather than words to speak over, and reading it would cost every press its transfer and the planner its
    // segmentation: the probe calls it inconclusive.
    static constexpr std::int64_t kLongestReplaceableSelectionUTF16 = 32768;
    // The most UTF-8 bytes such a selection takes (three per UTF-16 unit; a surrogate pair's four bytes are two
    // units): a read of the primary selection stops past this many.
    static constexpr std::size_t kLongestReplaceableSelectionBytes = 3 * kLongestReplaceableSelectionUTF16;
    static constexpr concurrency::Duration kPollInterval = std::chrono::milliseconds(8);
    static constexpr std::string_view kSentinelPrefix = "__DICTATION_PROBE_SENTINEL_";

    // Without `fireCommandC` the probe posts an untagged Command-C through the keyboard port.
    SelectionProbeService(Ports ports, const ChannelDefaults& defaults, CommandCPoster fireCommandC = {});

    // Whether the target may be probed: the setting is on, it is no secure field, no password manager, terminal or
    // native AI chat application, and accessibility does not already report its selection (one read).
    bool isEligible(const FocusedElementCapture& capture) const;

    // Probes the target within `budget` of waiting for the copy, or for the target's answer where the primary
    // selection is read; the main thread stays free meanwhile. Never fails; cancellation ends it with an inconclusive
    // result, the clipboard put back.
    concurrency::Task<SelectionProbeResult> probe(FocusedElementCapture capture, platform::Pasteboard& pasteboard,
                                                  concurrency::Duration budget);

    // The press's probe: starts `probe` with the press budget in a main-thread task when the session was idle or done
    // and the target is eligible; none otherwise. The press does not wait for it.
    std::optional<concurrency::TaskHandle<SelectionProbeResult>>
    startAtPress(const FocusedElementCapture& capture, platform::Pasteboard& pasteboard, SessionAtPress session);

    // The first non-empty plain text among the clipboard's items.
    static std::optional<std::string> firstPasteboardString(const platform::Pasteboard& pasteboard);

private:
    concurrency::Task<SelectionProbeResult> readPrimarySelection(std::int32_t pid, std::string bundle,
                                                                 concurrency::Duration budget);
    bool postCommandC();
    std::string skipReason(const FocusedElementCapture& capture) const;
    static std::string bundleLabel(const FocusedElementCapture& capture);

    Ports ports_;
    const ChannelDefaults& defaults_;
    CommandCPoster fireCommandC_;
    platform::Logger logger_;
};

} // namespace orvane
