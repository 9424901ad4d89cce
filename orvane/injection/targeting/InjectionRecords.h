#pragma once

#include <cstddef>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The small vocabulary that travels with a delivery into logs, traces and telemetry. Raw strings are the wire and log
// forms; decoding accepts exactly these strings (no trimming, no case folding). TextInjectionResolutionStage is owned
// by the dictation records, since their stage telemetry carries it.

// The route that delivered, or would have delivered, the text; the raw string is the case name.
enum class TextInjectionMethod {
    accessibilityValue,
    clipboardPaste,
    simulatedKeystrokes,
    clipboardReady,
    blindBrowserPaste,
    blindElectronChatPaste,
    terminalElectronChatBlindPaste,
    blindUnknownHostPaste,
    none
};
std::string_view rawValue(TextInjectionMethod method);
std::optional<TextInjectionMethod> textInjectionMethodFromRaw(std::string_view raw);

// Whether the landing of the text was proven.
enum class TextDeliveryVerification { verified, dispatchedUnverified, notVerified };
std::string_view rawValue(TextDeliveryVerification verification);
std::optional<TextDeliveryVerification> textDeliveryVerificationFromRaw(std::string_view raw);

// Which probe found the Telegram composer.
enum class TelegramFocusResolutionSource { agreed, systemWideOnly, systemWidePreferred, windowFallback };
std::string_view rawValue(TelegramFocusResolutionSource source);
std::optional<TelegramFocusResolutionSource> telegramFocusResolutionSourceFromRaw(std::string_view raw);

// How the element of a capture was obtained. The three browser focus rescues are never set by capture itself, only
// by the inject-time browser rescue when it replaces a capture.
enum class FocusedElementCaptureProvenance {
    direct,
    existingTriggerRescue,
    browserMenuRetry,
    browserMenuOwnerRelation,
    browserDirectFocusRescue,
    browserWindowFocusRescue,
    browserWebAreaFocusRescue
};
std::string_view rawValue(FocusedElementCaptureProvenance provenance);
std::optional<FocusedElementCaptureProvenance> focusedElementCaptureProvenanceFromRaw(std::string_view raw);

enum class TextInjectionOutcome {
    injected,
    blockedSecureField,
    clipboardReady,       // the text waits for a manual paste
    dispatchedUnverified, // a paste was sent but its landing was not proven
    skippedEmptyTranscript
};
std::string_view caseName(TextInjectionOutcome outcome);

// Which target a dictation delivers to: the one captured at press, or the application the user moved to during the
// hold (with the system uptime in milliseconds of that move).
class InjectionAnchor {
public:
    static InjectionAnchor press() { return InjectionAnchor(std::nullopt); }
    static InjectionAnchor fresh(std::int64_t stimulusUptimeMillis) { return InjectionAnchor(stimulusUptimeMillis); }

    bool isPress() const { return !stimulus_; }
    std::optional<std::int64_t> stimulusUptimeMillis() const { return stimulus_; }

    friend bool operator==(const InjectionAnchor&, const InjectionAnchor&) = default;

private:
    explicit InjectionAnchor(std::optional<std::int64_t> stimulus) : stimulus_(stimulus) {}
    std::optional<std::int64_t> stimulus_;
};

// The result of a replay paste.
struct ReplayPasteOutcome {
    enum class Kind { blockedSecure, pasted, failed };
    Kind kind = Kind::failed;
    std::string reason; // only for blockedSecure

    static ReplayPasteOutcome blockedSecure(std::string reason) { return {Kind::blockedSecure, std::move(reason)}; }
    static ReplayPasteOutcome pasted() { return {Kind::pasted, {}}; }
    static ReplayPasteOutcome failed() { return {Kind::failed, {}}; }

    friend bool operator==(const ReplayPasteOutcome&, const ReplayPasteOutcome&) = default;
};

// Shared by the session coordinator and the injection in flight (hold it in a shared_ptr); main thread.
struct InjectionCancellationToken {
    // The user cancelled this dictation's delivery: routes must not start a paste or a write after seeing it.
    bool isCancelled = false;
    // A paste keystroke or an accessibility write has already gone out; a cancel can no longer stop the landing.
    bool deliveryDispatched = false;
};

// What the coordinator needs for its one re-paste follow-up after a blind paste into an unknown host.
struct UnknownHostBlindPasteRepasteArm {
    std::string bundleIdentifier;
    std::int32_t processIdentifier = 0;
    // System uptime in milliseconds (rounded), taken just before the Command-V dispatch.
    std::int64_t dispatchedAtUptimeMillis = 0;
    std::int64_t clipboardChangeCount = 0;

    friend bool operator==(const UnknownHostBlindPasteRepasteArm&, const UnknownHostBlindPasteRepasteArm&) = default;
};

// What the coordinator needs for its one re-paste follow-up after a paste into an Electron application.
struct ElectronLandingRepasteArm {
    std::string bundleIdentifier;
    std::int32_t processIdentifier = 0;
    std::int64_t dispatchedAtUptimeMillis = 0;

    friend bool operator==(const ElectronLandingRepasteArm&, const ElectronLandingRepasteArm&) = default;
};

} // namespace orvane
