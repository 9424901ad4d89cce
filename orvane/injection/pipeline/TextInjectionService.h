#pragma once

#include "concurrency/Spawn.h"
#include "concurrency/Task.h"
#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/injection/pipeline/InjectionPipeline.h"
#include "orvane/injection/pipeline/ManualCopyHold.h"
#include "orvane/injection/rescues/ColdContainerPreflight.h"
#include "orvane/injection/rescues/PostFinalizationReprobe.h"
#include "orvane/injection/routes/ClipboardEarlyLanding.h"
#include "orvane/injection/routes/DeliveryContext.h"
#include "orvane/injection/routes/DeliveryRouteRecords.h"
#include "orvane/injection/routes/SyntheticKeystrokes.h"
#include "orvane/injection/targeting/AccessibilityTextSnapshot.h"
#include "orvane/injection/targeting/CapturedFocusBlock.h"
#include "orvane/injection/targeting/FocusCaptureContext.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/InjectionPorts.h"
#include "orvane/injection/targeting/InjectionShadowService.h"
#include "orvane/records/InsertionFormatting.h"
#include "platform/Log.h"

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
class KeyboardEvents;
class Pasteboard;
class Workspace;
} // namespace orvane::platform

namespace orvane {

class InjectionDeliveryServices;
class InjectionRescues;
struct DictationTextStylePreferences;

// The single object through which a finished transcript reaches the application the user was typing into: the
// entry points of the session coordinator (deliver, replay, capture the target, describe the field, forget earlier
// deliveries, tell the shape of a recent delivery) and the small services the pipeline and the routes call on it.
// The delivery itself is the pipeline's. Main thread.
class TextInjectionService : public std::enable_shared_from_this<TextInjectionService> {
public:
    using FocusedElementIdentifierReader = InjectionShadowService::FocusedElementIdentifierReader;
    using BrowserMenuOwnerProofValidator =
        std::function<bool(const BrowserMenuOwnerProof& proof, const FocusedElementCapture& capture)>;
    using CapturedFocusEvaluator = std::function<std::optional<CapturedFocusBlock>(const FocusedElementCapture&)>;
    // Tells the release anchor that this application brought `pid` forward itself (system uptime in seconds).
    using OwnActivationRecorder = std::function<void(std::int32_t pid, double uptimeSeconds)>;

    using Ports = InjectionPorts;
    struct Collaborators {
        ChannelDefaults& defaults;
        InjectionRescues& rescues;
        InjectionPipeline& pipeline;
        InjectionDeliveryServices& delivery;
        CapturedFocusEvaluator evaluateCapturedFocus;
        OwnActivationRecorder recordOwnActivation;
    };

    // The last delivery known to have landed.
    struct SuccessfulInjectionRecord {
        concurrency::WallInstant date;
        std::string bundleID;
        std::int32_t processIdentifier = 0;
        std::optional<std::string> focusedElementIdentifier;
        RecentInjectionShape recentInjectionShape = RecentInjectionShape::none;
        friend bool operator==(const SuccessfulInjectionRecord&, const SuccessfulInjectionRecord&) = default;
    };

    static constexpr std::chrono::milliseconds kRecentInjectionWindow{3000};

    // Vocabulary of the pipeline and the routes.
    using BlindPastePositiveDangerCheck = orvane::BlindPastePositiveDangerCheck;
    using DeadTreeProbeOutcome = orvane::DeadTreeProbeOutcome;
    using AccessibilityInjectionOutcome = orvane::AccessibilityInjectionOutcome;
    using ManualHoldReason = orvane::ManualHoldReason;
    using PostFinalizationReprobeResult = orvane::PostFinalizationReprobeResult;
    using ColdContainerPreflight = orvane::ColdContainerPreflight;

    TextInjectionService(Ports ports, Collaborators collaborators, FocusedElementIdentifierReader identifierReader,
                         BrowserMenuOwnerProofValidator menuProofValidator);

    // Delivers one transcript through the pipeline and completes its result: resolution stage, support reason of a
    // copy-only result, latency and read figures, the Electron landing record. Never fails.
    concurrency::Task<TextInjectionResult> inject(InjectionRequest request);
    // Pastes `text` once more into `target` (or whatever has the focus) on the user's request, without the pipeline.
    concurrency::Task<ReplayPasteOutcome> replayPaste(std::string text, std::optional<FocusedElementCapture> target);
    std::optional<FocusedElementCapture> captureFocusedTarget();
    std::optional<InsertionFormattingSnapshot> captureInsertionSnapshot(const DictationTextStylePreferences& textStyle);
    // Forgets every shadow, write outcome and the last delivery (the account changed).
    void resetInjectionMemory();
    RecentInjectionShape recentInjectionShapeForTarget(const std::optional<FocusedElementCapture>& target,
                                                       concurrency::WallInstant now) const;
    void recordSuccessfulInjection(const FocusedElementCapture& target, RecentInjectionShape shape,
                                   concurrency::WallInstant now);
    // After a paste whose landing cannot be seen: the record of the last delivery no longer speaks for this target
    // (same bundle and process), so its shape is not offered to the next plan.
    void forgetLastSuccessfulInjection(const std::string& bundleIdentifier, std::int32_t processIdentifier);
    void logFieldAfter(const FocusedElementCapture& target, std::string_view branch);
    bool isAutomaticTargetReady(const FocusedElementCapture& target,
                                std::optional<TelegramFieldSurface> telegramSurface);
    // The session's secure preflight over a capture: why it may not receive dictation, none when it may.
    std::optional<CapturedFocusBlock> evaluateCapturedFocus(const FocusedElementCapture& target) const;
    // The pipeline brought `pid` forward itself (system uptime in seconds): the release anchor must not take it for a
    // move of the user's.
    void recordOwnActivation(std::int32_t pid, double uptimeSeconds);
    // Starts the clipboard route's early-landing watch (0.4 s) when the route gave it a flag to fill.
    std::optional<concurrency::TaskHandle<void>> startEarlyLandingWatch(std::shared_ptr<ClipboardEarlyLandingFlag> flag,
                                                                        const platform::AXElement& element,
                                                                        const AccessibilityTextSnapshot& before,
                                                                        const std::string& text);

    const std::optional<SuccessfulInjectionRecord>& lastSuccessfulInjection() const { return lastSuccessfulInjection_; }
    InjectionShadowService& shadow() { return shadow_; }
    const BrowserMenuOwnerProofValidator& browserMenuOwnerProofValidator() const { return menuProofValidator_; }
    FocusCaptureContext captureContext();
    // What the routes act on for one call.
    DeliveryContext deliveryContext() const { return DeliveryContext::from(ports_, collaborators_.defaults); }

    // Helpers of the pipeline and the routes.
    static bool bundleIsInKnownSet(const std::optional<std::string>& text,
                                   const std::set<std::string, std::less<>>& set);
    // The first 64 characters.
    static std::optional<std::string> truncatedForLog(const std::optional<std::string>& text);
    // Halves away from zero.
    static std::optional<std::int64_t> millisecondsFromOptionalSeconds(std::optional<double> seconds);
    static bool containsNonWhitespace(std::string_view text);
    // A key present in both takes the new value.
    static void mergeDiagnosticFields(DiagnosticFields& target, const DiagnosticFields& added);
    // The support reason of a copy-only result, from the trace's blind decision or else its floor guard result.
    static std::string_view copyOnlySupportReason(const DiagnosticFields& trace);
    static TextInjectionResolutionStage initialResolutionStage(const std::optional<FocusedElementCapture>& target);

private:
    void assertMainThread() const;
    std::optional<std::string> identifierOf(const platform::AXElement& element) const;
    void finishResult(TextInjectionResult& result, const InjectionRunBoxes& boxes,
                      const std::optional<DiagnosticFields>& ledger);
    void applyElectronLanding(TextInjectionResult& result, const ElectronLandingBox& box);
    concurrency::Task<void> bringReplayTargetForward(const FocusedElementCapture& target);
    std::optional<std::string> replaySecureBlock();
    KeystrokeReceiver replayReceiver() const;
    void recordReplayBookkeeping(const FocusedElementCapture& target, const std::string& text);

    Ports ports_;
    Collaborators collaborators_;
    platform::Logger logger_;
    FocusedElementIdentifierReader identifierReader_;
    BrowserMenuOwnerProofValidator menuProofValidator_;
    std::optional<SuccessfulInjectionRecord> lastSuccessfulInjection_;
    InjectionShadowService shadow_;
};

} // namespace orvane
