#pragma once

#include "concurrency/Task.h"
#include "orvane/injection/routes/DeliveryRouteEnvironment.h"
#include "orvane/injection/routes/DeliveryRouteRecords.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/TextInjectionResult.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace orvane {

class InjectionLatencyLedger;

// What the blind Electron chat route did: declined before touching anything (the pipeline decides what follows), or
// completed with the delivery's result.
class BlindElectronChatOutcome {
public:
    struct Declined {
        std::string reason;
        std::optional<std::string> deadConfirm;
        friend bool operator==(const Declined&, const Declined&) = default;
    };

    static BlindElectronChatOutcome declined(std::string reason, std::optional<std::string> deadConfirm) {
        return BlindElectronChatOutcome(Declined{std::move(reason), std::move(deadConfirm)});
    }
    static BlindElectronChatOutcome completed(TextInjectionResult result) {
        return BlindElectronChatOutcome(std::move(result));
    }

    const Declined* asDeclined() const { return std::get_if<Declined>(&value_); }
    const TextInjectionResult* asCompleted() const { return std::get_if<TextInjectionResult>(&value_); }

private:
    explicit BlindElectronChatOutcome(Declined declined) : value_(std::move(declined)) {}
    explicit BlindElectronChatOutcome(TextInjectionResult result) : value_(std::move(result)) {}
    std::variant<Declined, TextInjectionResult> value_;
};

// The chat composer of the two Electron chat applications whose tree cannot prove the focus: a cold tree that reports
// the window as the focus, or (no role at all) a wedged tree that a probe proves dead. The transcript goes onto the
// clipboard and a blind, tagged Command-V follows; a typed Space after 100 ms when the plan asks for one. Every check
// before the write declines without a side effect; after the write the transcript stays on the clipboard, never the
// user's earlier content. Main thread.
concurrency::Task<BlindElectronChatOutcome> blindElectronChatPaste(DeliveryRouteEnvironment environment,
                                                                   std::string payload, FocusedElementCapture target,
                                                                   bool windowStable, bool trailingSpaceAsKey,
                                                                   std::shared_ptr<InjectionCancellationToken> token,
                                                                   std::shared_ptr<InjectionLatencyLedger> ledger);

// Whether the application's tree is wedged: its role read cannot complete.
DeadTreeProbeOutcome deadConfirmProbe(const DeliveryContext& context, std::int32_t pid);

// The frontmost application, the window (cold arm) and the focused element's modal and secure state; a reason or
// none.
std::optional<std::string> electronBlindDispatchGuard(const DeliveryContext& context,
                                                      const FocusedElementCapture& target);

} // namespace orvane
