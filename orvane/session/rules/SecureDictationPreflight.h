#pragma once

#include "orvane/diagnostics/journal/HotkeyDiagnosticDetail.h"
#include "orvane/injection/targeting/CapturedFocusBlock.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace orvane {

struct FocusedElementCapture;

// Dictation must not listen while the user types a password and must not type into this application itself. These
// rules classify the target that had the keyboard focus: at the press, before any audio is kept, and again at the
// release (through the same capture rules), when the text may go to a freshly focused target.
struct SecureDictationPreflight {
    // Why a target may not receive dictation: its kind and its trace text, which carries the payload (the bundle
    // identifier of a secure application or of the application's own focus, the role of a non-text target).
    using BlockReason = CapturedFocusBlock;

    static BlockReason secureApplication(std::string_view bundleIdentifier);
    static BlockReason ownAppFocus(std::string_view bundleIdentifier);
    // Without a role the trace text says "unknown".
    static BlockReason nonTextTarget(const std::optional<std::string>& role);
    static BlockReason secureTextField();

    // What the user is told.
    static std::string_view refusalMessage(const BlockReason& reason);
    // The code a refusal's trace event carries as its failure.
    static HotkeyDiagnosticDetail failureCode(const BlockReason& reason);

    // What the press decides for its session.
    struct PressDecision {
        // A secure text field or a password manager: the recording is refused.
        std::optional<BlockReason> preRecordBlockReason;
        // The application's own window has the focus: the session records, but its text waits in the manual-paste
        // HUD instead of being typed into ourselves.
        bool routeDeliveryToManualPasteHUD = false;

        friend bool operator==(const PressDecision&, const PressDecision&) = default;
    };

    // Texts the refusal writes into the published diagnostics of the session it refuses.
    static constexpr std::string_view kRefusedTranscriptionDebugMessage =
        "Recording was not started because the focused target is secure.";
    static constexpr std::string_view kRefusedInjectionResultDescription = "Dictation was not started.";
    static constexpr std::string_view kRefusedInjectionDebugMessage =
        "Pre-record privacy gate blocked audio capture, cloud transcription, clipboard writes, and injection.";
    // The trace event of a refusal, also the first word of its launch-trace line.
    static constexpr std::string_view kRefusalTraceEvent = "secure_field_pre_record_blocked";

    // Every bundle identifier this application has shipped under, whatever the running build's own is.
    static const std::set<std::string, std::less<>>& ownBundleIdentifiers();
    // In the set above, or the running build's own identifier (`mainBundleIdentifier`, none when the build has none).
    static bool isOwnApplication(std::string_view bundleIdentifier,
                                 const std::optional<std::string>& mainBundleIdentifier);

    // First match wins: a secure text field (by role or subrole, in any application), a password manager's element,
    // an element of this application. Never answers a non-text target; no capture, no block.
    static std::optional<BlockReason> evaluateCapturedFocus(const std::optional<FocusedElementCapture>& capture,
                                                            const std::optional<std::string>& mainBundleIdentifier);

    // The press's verdict from what it captured and the frontmost application's bundle identifier. A password
    // manager in front refuses even when the captured element reports another application or nothing was captured;
    // the application's own focus never refuses, it only holds the text for manual paste.
    static PressDecision decideAtPress(const std::optional<FocusedElementCapture>& capture,
                                       const std::optional<std::string>& frontmostBundleIdentifier,
                                       const std::optional<std::string>& mainBundleIdentifier);
};

} // namespace orvane
