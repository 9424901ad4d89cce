#pragma once

#include "concurrency/Clocks.h"
#include "concurrency/Task.h"
#include "orvane/injection/routes/ClipboardEarlyLanding.h"
#include "orvane/injection/routes/SyntheticKeystrokes.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/records/InsertionFormatting.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

struct DictationTextStylePreferences;
class TextInjectionService;

// What the clipboard route's early-landing watch gets: the field it watches, what it held before the paste, the
// pasted text, and the deadline (0.4 s after the paste on the continuous clock).
struct EarlyLandingWatch {
    std::shared_ptr<ClipboardEarlyLandingFlag> flag;
    platform::AXElement element;
    std::optional<std::string> valueBefore;
    std::optional<std::int64_t> valueBeforeUTF16Length;
    std::optional<std::int64_t> numberOfCharactersBefore;
    std::string text;
    std::int64_t textUTF16Length = 0;
    concurrency::ContinuousInstant deadline;
};

// Why Command-V did not go out: refused before posting (a cancelled token, a host that never gets a synthetic paste),
// not posted (no event could be made), or secure input (another application took the keyboard after the last guard:
// the keystroke would have gone to it).
enum class CommandVFailure { refused, notPosted, secureInput };
using CommandVDispatch = std::expected<void, CommandVFailure>;

// The decision label a route records for a Command-V that did not go out.
inline std::string_view commandVFailureLabel(CommandVFailure failure) {
    return failure == CommandVFailure::secureInput ? "secure_input" : "post_failed";
}

// What the injection service asks of the delivery routes outside a delivery: the insertion snapshot for the backend,
// the Command-V keystroke with its refusals, and the body of the early-landing watch. Main thread.
class InjectionDeliveryServices {
public:
    virtual ~InjectionDeliveryServices() = default;

    // Describes the target field for the backend; sets `reason` to why it declined or how it read. `service` lends
    // its field shadows, element identifiers and the shape of its last delivery.
    virtual std::optional<InsertionFormattingSnapshot>
    readInsertionSnapshot(const DictationTextStylePreferences& textStyle, InsertionSnapshotCaptureReason& reason,
                          concurrency::UptimeInstant start, TextInjectionService& service) = 0;
    // Posts Command-V (tagged with `sourceTag` when given) for `receiver`; the failure, with nothing posted, when the
    // token is cancelled, the frontmost application refuses synthetic pastes, the events cannot be made or secure
    // input holds the keyboard. A null token is no token.
    [[nodiscard]] virtual CommandVDispatch
    sendSyntheticCommandV(std::optional<std::int64_t> sourceTag,
                          const std::shared_ptr<InjectionCancellationToken>& cancellationToken,
                          KeystrokeReceiver receiver) = 0;
    // The two hosts that must never receive a synthetic paste: the native ChatGPT Classic application and the file
    // manager (as the capture's bundle, or as the frontmost application).
    virtual bool isNativeChatGPTClassicTarget(const FocusedElementCapture* target) = 0;
    virtual bool isFinderTarget(const FocusedElementCapture* target) = 0;
    // Watches the field after a clipboard paste until the deadline and fills the flag.
    virtual concurrency::Task<void> runEarlyLandingWatch(EarlyLandingWatch watch) = 0;
};

} // namespace orvane
