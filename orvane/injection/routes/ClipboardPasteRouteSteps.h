#pragma once

// The clipboard route's one call as an object: its inputs, the state its steps hand each other, and the steps of its
// three parts (preparation and dispatch; focus rescue and the Safari marks; restore, checks and outcome), each part in
// its own source file.

#include "concurrency/Spawn.h"
#include "orvane/injection/rescues/ElectronLandingBaseline.h"
#include "orvane/injection/rescues/ElectronLandingObservationBox.h"
#include "orvane/injection/rescues/FocusRescueAttemptOutcome.h"
#include "orvane/injection/rescues/ReprobeCandidateSnapshot.h"
#include "orvane/injection/routes/ClipboardEarlyLanding.h"
#include "orvane/injection/routes/ClipboardPasteRoute.h"
#include "orvane/injection/routes/PasteReadBackVerification.h"
#include "orvane/injection/routes/PasteboardSnapshot.h"

#include <optional>
#include <string>
#include <vector>

namespace orvane {

class ClipboardPasteRoute {
public:
    ClipboardPasteRoute(DeliveryRouteEnvironment environment, ClipboardPasteRequest request);

    concurrency::Task<std::optional<TextInjectionResult>> run();

private:
    // Where the route ends early: with a result, or with none (the pipeline then holds the transcript).
    struct RouteEnd {
        std::optional<TextInjectionResult> result;
    };

    concurrency::Task<std::optional<TextInjectionResult>> steps();

    // Preparation and dispatch.
    void prepareText();
    void resolveLandingPolicy();
    concurrency::Task<TextInjectionResult> deliverOverUnsafeClipboard();
    TextInjectionResult unsafeSnapshotResult() const;
    void writeTranscript();
    std::optional<TextInjectionResult> freshAnchorDrift();
    std::optional<TextInjectionResult> browserDirectFocusDrift();
    std::optional<RouteEnd> postCommandV();
    void afterCommandV();
    void startEarlyLandingWatch();
    void recordOrDeferSuccess();
    bool policyActive() const { return policy_ != ElectronPastePolicyState::legacy; }
    void restoreUserClipboard();
    void invalidateShadow() const;
    void recordSuccess() const;
    void setLandingValue(std::string key, std::string value);

    // Focus rescue and the Safari web trust paste.
    bool runComposerFocusRescue();
    void writeRescueDiagnostics();
    void writeDirectProbeFields();
    void writeCaptureDiagnostics();
    std::optional<RouteEnd> guardTargetAndMarkSafari();
    TextInjectionResult guardedFinalRecovery();
    void collectReprobeCandidates();
    std::optional<TextInjectionResult> measureLandingBeforeDispatch();
    void takeLandingBaselines();
    std::optional<TextInjectionResult> enforceChecks();
    std::optional<TextInjectionResult> landingDriftCheck();
    void startLandingObservation();
    const FocusRescueAttempt* rescueAttempt() const;

    // Restore, checks and outcome.
    void restoreStep();
    void logRiskyHostSkip(bool chromium, bool deferred) const;
    concurrency::Task<TextInjectionResult> checksAndOutcome();
    void addRestoreKeys(DiagnosticFields& trace) const;
    void addForensicKeys(DiagnosticFields& trace) const;
    void reprobeAfterFailure(PasteVerificationOutcome& verdict, DiagnosticFields& trace);
    bool promoteEarlyLanding(PasteVerificationOutcome& verdict, DiagnosticFields& trace) const;
    bool auditSafariTrustPaste(PasteVerificationOutcome& verdict, DiagnosticFields& trace) const;
    concurrency::Task<void> finishLandingObservation();
    TextInjectionResult settle(const PasteVerificationOutcome& verdict, bool promoted, bool failedBeforeAudit,
                               DiagnosticFields trace) const;
    void cleanUp();

    DeliveryRouteEnvironment environment_;
    ClipboardPasteRequest request_;

    // Set by the preparation and the dispatch.
    std::string pastedText_;
    bool spaceDue_ = false;
    ElectronPastePolicyState policy_ = ElectronPastePolicyState::legacy;
    bool keepLast_ = false;
    PasteboardSnapshot userSnapshot_;
    bool writeAccepted_ = false;
    std::int64_t changeCountAfterWrite_ = 0;
    std::optional<std::string> frontmostBeforeCommandV_;
    std::optional<std::string> forensicFrontmostBeforeCommandV_;
    std::shared_ptr<ClipboardEarlyLandingFlag> earlyLanding_;
    std::optional<concurrency::TaskHandle<void>> earlyLandingTask_;
    bool successDeferred_ = false;

    // Set by the focus rescue and the Safari steps.
    std::optional<FocusRescueAttemptOutcome> rescueOutcome_;
    ComposerTreeProbe treeProbe_;
    std::optional<AXGeoProbeSummary> geoSummary_;
    bool afterRescue_ = false;
    bool directProbeDue_ = false;
    bool nonEditableTarget_ = false;
    bool safariEligible_ = false;
    bool safariTrustPaste_ = false;
    bool safariAudit_ = false;
    bool containerRole_ = false;
    std::vector<ReprobeCandidateSnapshot> reprobeCandidates_;
    std::optional<platform::AXElement> candidateHandle_;
    std::optional<platform::AXElement> focusedHandle_;
    std::optional<ElectronLandingBaseline> candidateBaseline_;
    std::optional<ElectronLandingBaseline> focusedBaseline_;
    std::vector<platform::AXElement> loweredElements_;
    std::shared_ptr<ElectronLandingObservationBox> observation_;
    std::optional<concurrency::TaskHandle<void>> observerTask_;

    // Set by the restore step.
    std::optional<PasteboardRestoreResult> restoreResult_;
    bool keepLastSkip_ = false;
    bool deferred_ = false;
    bool riskyFlagsOn_ = false;
    bool electronOrChromiumHost_ = false;
    std::optional<std::string> clipboardTextAfterPaste_;
    std::optional<std::string> forensicClipboardText_;
};

} // namespace orvane
