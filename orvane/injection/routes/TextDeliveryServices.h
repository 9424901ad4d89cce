#pragma once

#include "orvane/injection/rescues/WedgeAXTelemetry.h"
#include "orvane/injection/routes/BlindPasteRepasteMonitor.h"
#include "orvane/injection/routes/DeferredClipboardRestore.h"
#include "orvane/injection/routes/DeliveryContext.h"
#include "orvane/injection/routes/InjectionDeliveryServices.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::platform {
class Process;
struct RunningApplication;
} // namespace orvane::platform

namespace orvane {

class InjectionRescues;

// Values baked into the application at build time.
struct TextDeliveryConfiguration {
    static constexpr std::string_view kTelegramWebHostInfoKey = "OVTelegramWebHost";

    // The default of the switch that skips the clipboard restore on a risky host, when the Info value is a Boolean.
    std::optional<bool> clipboardSkipRestoreDefault = std::nullopt;
    // The host of the messenger's web client, whose composer the insertion snapshot describes as the messenger's.
    std::optional<std::string> telegramWebHost = std::nullopt;

    // Both from the main bundle's Info values; a missing or mistyped value stays absent.
    static TextDeliveryConfiguration fromInfo(const platform::Process& process);
};

// The delivery routes' services for the whole process: the Command-V keystroke with its refusals, the manual
// re-paste monitor and the deferred clipboard restore (the only delivery state that outlives one delivery). Built from
// the injection ports, the channel defaults and the rescues; main thread.
class TextDeliveryServices final : public InjectionDeliveryServices {
public:
    using Configuration = TextDeliveryConfiguration;

    TextDeliveryServices(const InjectionPorts& ports, const ChannelDefaults& defaults, InjectionRescues& rescues,
                         Configuration configuration = {});

    // The field that has the focus now, described for the backend under its time budget.
    std::optional<InsertionFormattingSnapshot> readInsertionSnapshot(const DictationTextStylePreferences& textStyle,
                                                                     InsertionSnapshotCaptureReason& reason,
                                                                     concurrency::UptimeInstant start,
                                                                     TextInjectionService& service) override;
    // Refused without posting for a cancelled token, the native ChatGPT Classic application or the file manager in
    // front (each refusal logged at error level, a cancel silently); otherwise Command-V goes out, tagged when asked.
    [[nodiscard]] CommandVDispatch
    sendSyntheticCommandV(std::optional<std::int64_t> sourceTag,
                          const std::shared_ptr<InjectionCancellationToken>& cancellationToken,
                          KeystrokeReceiver receiver) override;
    bool isNativeChatGPTClassicTarget(const FocusedElementCapture* target) override;
    bool isFinderTarget(const FocusedElementCapture* target) override;
    concurrency::Task<void> runEarlyLandingWatch(EarlyLandingWatch watch) override;

    const DeliveryContext& context() const { return context_; }
    const Configuration& configuration() const { return configuration_; }
    InjectionRescues& rescues() { return rescues_; }
    BlindPasteRepasteMonitor& repasteMonitor() { return repasteMonitor_; }
    DeferredClipboardRestore& deferredRestore() { return *deferredRestore_; }
    // Whether each process's tree healed or wedged again since the rescue last walked it.
    AXWedgeSelfHealTracker& wedgeTracker() { return wedgeTracker_; }

private:
    // The frontmost application counts as a web-runtime build only while detection is on and detects it.
    bool frontmostIsElectronBuild(const platform::RunningApplication& front) const;

    DeliveryContext context_;
    InjectionRescues& rescues_;
    Configuration configuration_;
    BlindPasteRepasteMonitor repasteMonitor_;
    std::shared_ptr<DeferredClipboardRestore> deferredRestore_;
    AXWedgeSelfHealTracker wedgeTracker_;
};

} // namespace orvane
