// The clipboard route after the paste: whether the user's clipboard comes back now, later or not at all; the
// read-back with the route's adjustments (re-probe, early landing, Safari audit); the trace; the shadow; the result.
#include "concurrency/Sleep.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/rescues/InjectTimeRescues.h"
#include "orvane/injection/routes/ClipboardForensicsRuntime.h"
#include "orvane/injection/routes/ClipboardPasteRouteSteps.h"
#include "orvane/injection/routes/DeferredClipboardRestore.h"
#include "orvane/injection/routes/TextDeliveryServices.h"
#include "orvane/injection/targeting/CaptureDiagnosticFields.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/injection/targeting/InjectionLatencyLedger.h"
#include "orvane/injection/targeting/InjectionShadow.h"
#include "platform/Pasteboard.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

// The read-back waits this long after the paste before reading the field, so the target has time
// to apply the Command-V; the wait ignores cancellation.
constexpr concurrency::Duration kBeforeReadBack = 120ms;
// verifyReprobeLanding gets an absolute deadline of continuousNow plus this budget, not a
// duration.
constexpr concurrency::Duration kReprobeVerifyBudget = 300ms;
// One stored flag gates both the capture of the post-paste clipboard text for forensics and the
// forensic keys added to the trace.
constexpr std::string_view kOutcomeForensicsKey = "clipboardForensicsEnabled";
// Gates only the second promotion path in promoteEarlyLanding, for an element that was
// invalidated.
constexpr std::string_view kPromoteOnInvalidKey = "clipboardEarlyLandingPromoteOnInvalidEnabled";
// Shared by every skip that is neither a restore result nor the keep-last choice, so a deferred
// restore reports this same sentence and differs only in its label.
constexpr std::string_view kRiskyHostSentence = "Clipboard restore was skipped on a risky (async-read) host to avoid "
                                                "crashing it; the transcript remains on the clipboard.";

// Booleans go into the trace as the strings "true" and "false", which later code compares against.
std::string outcomeBool(bool value) {
    return value ? "true" : "false";
}

// The text for an absent value is chosen by the caller: the early-landing ticks use "none" and the
// counts use "nil".
std::string outcomeOptionalInt(const std::optional<int>& value, std::string_view absent) {
    return value ? std::to_string(*value) : std::string(absent);
}

// Returns a copy of the value, so a later insert_or_assign on the same key does not change what
// the caller holds; returns nullopt when the key is absent.
std::optional<std::string> outcomeTraceValue(const DiagnosticFields& trace, std::string_view key) {
    const auto found = trace.find(key);
    return found == trace.end() ? std::nullopt : std::optional<std::string>(found->second);
}

// The switch covers all three kinds; the trailing return maps any other value to "failed".
std::string_view outcomeVerdictText(const PasteVerificationOutcome& verdict) {
    switch (verdict.kind) {
    case PasteVerificationOutcome::Kind::verified:
        return "verified";
    case PasteVerificationOutcome::Kind::inconclusive:
        return "inconclusive";
    case PasteVerificationOutcome::Kind::failed:
        return "failed";
    }
    return "failed";
}

} // namespace

// Decides what happens to the user's clipboard, with keep-last taking precedence over a deferred
// restore, a deferred restore over a risky-host skip, and an immediate restore only when none
// applies; the ledger mark is made in every case.
void ClipboardPasteRoute::restoreStep() {
    const auto& context = environment_.context;
    const auto& target = request_.target;
    const bool skipFlag = clipboardSkipRestoreOnRiskyHostEnabled(
        context.defaults, environment_.delivery.configuration().clipboardSkipRestoreDefault);
    const bool deferFlag = clipboardDeferredRestoreOnCrashHostEnabled(context.defaults);
    const bool forensics = flagOnWhenStored(context.defaults, kOutcomeForensicsKey);
    const bool undo = request_.isUndoRestore;
    // The pasteboard is read only when some later decision or trace needs it; otherwise stillHolds
    // rests on whatever clipboardTextAfterPaste_ already held.
    if (forensics || skipFlag || undo || deferFlag || keepLast_) {
        clipboardTextAfterPaste_ = context.pasteboard.string();
    }
    // The forensic copy is kept separately so addForensicKeys can report it even when no forensic
    // text was captured ("unknown", "-1").
    if (flagOnWhenStored(context.defaults, kOutcomeForensicsKey)) {
        forensicClipboardText_ = clipboardTextAfterPaste_;
    }
    // Records whether any risky-host rule was active, which later decides whether
    // verify_risky_host_restore appears in the trace.
    riskyFlagsOn_ = skipFlag || undo || deferFlag;
    const auto bundle = target.bundleIdentifier.value_or("");
    // A missing bundle identifier becomes an empty string for the set lookups, and Chromium is
    // only considered when a risky flag is on.
    const bool chromium = riskyFlagsOn_ && chromiumBrowserBundleIDs().contains(bundle);
    electronOrChromiumHost_ = riskyFlagsOn_ && (target.isElectronBundle || chromium);
    // True only when the clipboard still holds exactly the transcript; if anything else wrote to
    // it, neither keep-last nor deferral applies.
    const bool stillHolds = clipboardTextAfterPaste_ == pastedText_;
    const bool risky =
        isRiskyClipboardHost(skipFlag, undo, target.bundleIdentifier, target.isElectronBundle, chromium, stillHolds);
    // Deferral needs its flag, no undo re-injection, an unchanged clipboard, and a bundle on the
    // risky-host list.
    const bool deferCandidate = deferFlag && !undo && stillHolds && riskyClipboardHostBundleIDs().contains(bundle);
    // For example, with keepLast_ on and the transcript still on the clipboard, nothing is
    // restored and restoreResult_ stays empty, so the outcome reports the keep-last sentence.
    if (keepLast_ && stillHolds) {
        context.logger.info("clipboard_restore_skipped_keep_last_dictation", {{"preference_enabled", true}});
        keepLastSkip_ = true;
    } else if (deferCandidate) {
        // The schedule receives both change counts, the one captured with the user's snapshot and
        // the one after the transcript was written; its boolean result is stored, logged and
        // reflected in the restore label.
        deferred_ = environment_.delivery.deferredRestore().schedule(
            bundle, userSnapshot_, userSnapshot_.capturedChangeCount, changeCountAfterWrite_);
        logRiskyHostSkip(chromium, deferred_);
    } else if (risky) {
        logRiskyHostSkip(chromium, false);
    } else {
        // This is the only branch that sets restoreResult_, so the restore status reads the skip
        // flags only when this branch did not run.
        restoreResult_ = environment_.restoreUserClipboard(userSnapshot_, changeCountAfterWrite_);
    }
    environment_.mark(request_.ledger, InjectionLatencyKey::clipboardRestored);
}

// The notice includes the clipboard managers running at the time, and "nil" for a target without a
// bundle identifier.
void ClipboardPasteRoute::logRiskyHostSkip(bool chromium, bool deferred) const {
    const auto managers = ClipboardForensicsRuntime::runningClipboardManagers(environment_.context.workspace);
    environment_.context.logger.notice("clipboard_restore_skipped_risky_host",
                                       {{"bundle", request_.target.bundleIdentifier.value_or("nil")},
                                        {"electron", request_.target.isElectronBundle},
                                        {"chromium", chromium},
                                        {"deferred", deferred},
                                        {"managers", ClipboardForensicsRuntime::joinedManagerList(managers)}});
}

namespace {

// The sentence is appended to the result's detail message; the label goes into the trace as
// verify_clipboard_restore.
struct RestoreStatus {
    std::string_view sentence;
    std::string_view label;
};

// A restore result wins, then keep-last, then the risky-host case. For example, with no result,
// keepLastSkip false and deferred true, this yields kRiskyHostSentence with the label
// "skipped_risky_host_deferred".
RestoreStatus outcomeRestoreStatus(const std::optional<PasteboardRestoreResult>& result, bool keepLastSkip,
                                   bool deferred) {
    if (result) {
        switch (*result) {
        case PasteboardRestoreResult::restored:
            return {"The original clipboard content was restored.", "restored"};
        case PasteboardRestoreResult::skippedBecauseClipboardChanged:
            return {"Clipboard restore was skipped because the pasteboard changed after paste.", "skipped_changed"};
        case PasteboardRestoreResult::nothingToRestore:
            return {"There was no previous clipboard content to restore.", "nothing"};
        case PasteboardRestoreResult::writeRefused:
            return {"The original clipboard content could not be restored.", "write_refused"};
        }
    }
    if (keepLastSkip) {
        return {"Clipboard restore was skipped because the user chose to keep the latest dictation on the clipboard.",
                "skipped_keep_last_dictation"};
    }
    return {kRiskyHostSentence, deferred ? "skipped_risky_host_deferred" : "skipped_risky_host"};
}

} // namespace

// The order matters here: the wait, the read-back, the restore and forensic keys, then a reprobe,
// an early-landing promotion and the Safari audit, each of which may rewrite the verdict and trace
// before settle maps them to a result. The audit runs last so its shadow keys record the verdict
// and reason the earlier steps left.
concurrency::Task<TextInjectionResult> ClipboardPasteRoute::checksAndOutcome() {
    co_await concurrency::sleepForIgnoringCancellation(kBeforeReadBack);
    auto verification =
        co_await verifyPasteLanded(environment_.context.readContext(), pastedText_, request_.target.element,
                                   request_.before, safariTrustPaste_, request_.strictVerification);
    auto verdict = std::move(verification.outcome);
    auto trace = std::move(verification.fields);
    environment_.mark(request_.ledger, InjectionLatencyKey::cleanupDone);
    addRestoreKeys(trace);
    if (flagOnWhenStored(environment_.context.defaults, kOutcomeForensicsKey)) {
        addForensicKeys(trace);
    }
    // A reprobe is attempted only after a failed read-back and only when candidate elements were
    // collected earlier.
    if (verdict.kind == PasteVerificationOutcome::Kind::failed && !reprobeCandidates_.empty()) {
        reprobeAfterFailure(verdict, trace);
    }
    bool promoted = false;
    if (earlyLanding_) {
        promoted = promoteEarlyLanding(verdict, trace);
    }
    bool failedBeforeAudit = false;
    // The audit always turns the verdict inconclusive, so its return value is the only way settle
    // learns the read-back had actually failed.
    if (safariAudit_) {
        failedBeforeAudit = auditSafariTrustPaste(verdict, trace);
    }
    // The landing observation is finished only when the request carries a landing box and
    // policyActive() holds, since finishLandingObservation writes into that box.
    if (request_.landingBox && policyActive()) {
        co_await finishLandingObservation();
    }
    co_return settle(verdict, promoted, failedBeforeAudit, std::move(trace));
}

// Keys whose inputs are unknown are left out rather than written as false: the dispatch-app match
// needs both bundle identifiers, and the payload match needs a clipboard read.
void ClipboardPasteRoute::addRestoreKeys(DiagnosticFields& trace) const {
    const auto& target = request_.target;
    trace.insert_or_assign("verify_change_count_post_write", std::to_string(changeCountAfterWrite_));
    trace.insert_or_assign("verify_clipboard_restore",
                           std::string(outcomeRestoreStatus(restoreResult_, keepLastSkip_, deferred_).label));
    if (frontmostBeforeCommandV_ && target.bundleIdentifier) {
        trace.insert_or_assign("verify_dispatch_app_matches",
                               outcomeBool(*frontmostBeforeCommandV_ == *target.bundleIdentifier));
    }
    if (clipboardTextAfterPaste_) {
        trace.insert_or_assign("verify_payload_matches_before_restore",
                               outcomeBool(*clipboardTextAfterPaste_ == pastedText_));
    }
    trace.insert_or_assign("verify_bundle", target.bundleIdentifier.value_or("nil"));
    // Present only when a risky-host flag was on; its value says whether the target counted as an
    // Electron or Chromium host.
    if (riskyFlagsOn_) {
        trace.insert_or_assign("verify_risky_host_restore", outcomeBool(electronOrChromiumHost_));
    }
}

// The clipboard length is counted in UTF-16 units; an absent forensic read gives "unknown" and
// "-1".
void ClipboardPasteRoute::addForensicKeys(DiagnosticFields& trace) const {
    const auto& target = request_.target;
    trace.insert_or_assign("verify_pb_matches_transcript_pre_restore",
                           forensicClipboardText_ ? outcomeBool(*forensicClipboardText_ == pastedText_) : "unknown");
    trace.insert_or_assign("verify_pb_len_pre_restore",
                           forensicClipboardText_ ? std::to_string(utf16Length(*forensicClipboardText_)) : "-1");
    trace.insert_or_assign("verify_frontmost_at_dispatch", forensicFrontmostBeforeCommandV_.value_or("nil"));
    // Stays "unknown" when no frontmost app was captured at dispatch, and becomes "false" when one
    // was captured but the target has no bundle identifier.
    std::string matches = "unknown";
    if (forensicFrontmostBeforeCommandV_) {
        matches = target.bundleIdentifier ? outcomeBool(*forensicFrontmostBeforeCommandV_ == *target.bundleIdentifier)
                                          : "false";
    }
    trace.insert_or_assign("verify_frontmost_at_dispatch_matches", matches);
    const auto managers = ClipboardForensicsRuntime::runningClipboardManagers(environment_.context.workspace);
    trace.insert_or_assign("verify_clipboard_managers",
                           managers.empty() ? "none" : ClipboardForensicsRuntime::joinedManagerList(managers));
}

// A role in the landing result means the text was found on a candidate: the verdict becomes
// verified with reason growth_reprobed. Without a role, the verdict stays failed and only the
// probe's detail is recorded.
void ClipboardPasteRoute::reprobeAfterFailure(PasteVerificationOutcome& verdict, DiagnosticFields& trace) {
    trace.insert_or_assign("verify_reprobed", "true");
    trace.insert_or_assign("verify_node_role", request_.target.role.value_or("nil"));
    trace.insert_or_assign("verify_reprobe_candidates", std::to_string(reprobeCandidates_.size()));
    const auto landing = environment_.rescues.verifyReprobeLanding(
        reprobeCandidates_, pastedText_, environment_.context.clocks().continuousNow() + kReprobeVerifyBudget);
    trace.insert_or_assign("verify_reprobe_detail", landing.detail);
    if (!landing.role) {
        trace.insert_or_assign("verify_reprobe_node_role", "none");
        return;
    }
    trace.insert_or_assign("verify_verdict", "verified");
    trace.insert_or_assign("verify_reason", "growth_reprobed");
    trace.insert_or_assign("verify_reprobe_node_role", *landing.role);
    verdict = PasteVerificationOutcome::verified();
}

// The early-landing observations are written to the trace whether or not a promotion follows.
// Promotion tries the base rule first, then the flag-gated rule for a native chat composer in
// listed apps, and returns whether either promoted.
bool ClipboardPasteRoute::promoteEarlyLanding(PasteVerificationOutcome& verdict, DiagnosticFields& trace) const {
    const auto& flag = *earlyLanding_;
    trace.insert_or_assign("verify_early_landing", outcomeBool(flag.observed));
    trace.insert_or_assign("verify_early_landing_reason", flag.reason.value_or("none"));
    trace.insert_or_assign("verify_early_landing_tick", outcomeOptionalInt(flag.observedAtTick, "none"));
    trace.insert_or_assign("verify_early_landing_contains", outcomeBool(flag.observedContainsMatch));
    trace.insert_or_assign("verify_early_landing_contains_tick",
                           outcomeOptionalInt(flag.observedContainsAtTick, "none"));
    trace.insert_or_assign("verify_early_landing_num_chars", outcomeOptionalInt(flag.observedNumChars, "nil"));
    trace.insert_or_assign("verify_early_landing_len", outcomeOptionalInt(flag.observedValueLen, "nil"));

    // Computed from the incoming verdict, which a successful reprobe may already have made
    // verified.
    const bool failed = verdict.kind == PasteVerificationOutcome::Kind::failed;
    const auto reason = outcomeTraceValue(trace, "verify_reason");
    const auto elementValid = outcomeTraceValue(trace, "verify_element_valid_all_attempts");
    const auto& logger = environment_.context.logger;
    std::string_view newReason;
    std::string_view path;
    if (earlyLandingPromotionAllowed(failed, flag.observed, reason, elementValid)) {
        newReason = "early_transient_landing";
        path = "base";
        logger.info("Early-landing watch promoted a failed clipboard verify (base): text met the evidence bar before "
                    "the field was cleared.",
                    {{"tick", flag.observedAtTick.value_or(-1)}, {"reason", flag.reason.value_or("unknown")}});
    } else if (flagOnWhenStored(environment_.context.defaults, kPromoteOnInvalidKey) &&
               request_.surface == HostSurface::nativeChatComposer &&
               isEarlyLandingInvalidElementApplication(request_.target.bundleIdentifier) &&
               earlyLandingInvalidElementPromotionAllowed(failed, flag.observed, flag.observedContainsMatch, reason,
                                                          elementValid)) {
        newReason = "early_landing_survived_invalidation";
        path = "invalidated_element";
        logger.info("Early-landing watch promoted a failed clipboard verify (invalidated-element, native chat): "
                    "contains-match proved the transcript landed before the composer was torn down.",
                    {{"tick", flag.observedContainsAtTick.value_or(-1)}});
    } else {
        return false;
    }
    // The read-back's own reason is kept under verify_late_reason before verify_reason is
    // overwritten.
    trace.insert_or_assign("verify_late_reason", reason.value_or("nil"));
    trace.insert_or_assign("verify_verdict", "verified");
    trace.insert_or_assign("verify_reason", std::string(newReason));
    trace.insert_or_assign("verify_early_landing_promote_path", std::string(path));
    // A promoted result makes settle run invalidateShadow instead of commitShadow, and no success
    // is recorded.
    trace.insert_or_assign("verify_early_landing_shadow", "invalidated");
    verdict = PasteVerificationOutcome::verified();
    return true;
}

// A Safari paste under the trust-paste audit never claims more than a dispatched paste; the read-back is kept for
// the audit. True when the read-back had failed.
bool ClipboardPasteRoute::auditSafariTrustPaste(PasteVerificationOutcome& verdict, DiagnosticFields& trace) const {
    // Captured before the verdict is overwritten, so the fallbacks below reflect the read-back's
    // real result.
    const bool verified = verdict.kind == PasteVerificationOutcome::Kind::verified;
    const auto reason = outcomeTraceValue(trace, "verify_reason");
    trace.insert_or_assign("trust_paste_shadow_verdict", std::string(outcomeVerdictText(verdict)));
    trace.insert_or_assign("trust_paste_shadow_reason", reason.value_or("none"));
    // growth_reprobed is the reason reprobeAfterFailure writes, so this records whether the
    // reprobe had flipped a failure.
    trace.insert_or_assign("trust_paste_shadow_reprobe_grew", outcomeBool(reason == "growth_reprobed"));
    // When the read-back did not record this key, whether the read-back verified stands in for it.
    trace.insert_or_assign("trust_paste_shadow_ever_contained_text",
                           outcomeTraceValue(trace, "verify_ever_contained_text").value_or(outcomeBool(verified)));
    // A recorded value wins; otherwise a strict element-invalid reason gives "false"; otherwise it
    // follows whether the read-back verified.
    std::string elementValid = outcomeBool(verified);
    if (const auto recorded = outcomeTraceValue(trace, "verify_element_valid_all_attempts")) {
        elementValid = *recorded;
    } else if (reason == "element_invalid_strict") {
        elementValid = "false";
    }
    trace.insert_or_assign("trust_paste_shadow_element_valid_all_attempts", elementValid);
    trace.insert_or_assign("verify_verdict", "inconclusive");
    trace.insert_or_assign("verify_reason", "safari_trust_audit");
    // Taken before the verdict is replaced, since afterwards every audited paste looks
    // inconclusive.
    const bool failed = verdict.kind == PasteVerificationOutcome::Kind::failed;
    verdict = PasteVerificationOutcome::inconclusive();
    return failed;
}

// Waits for the observer task when one exists, then merges its telemetry into the landing box;
// this dereferences request_.landingBox, so the caller must check it first.
concurrency::Task<void> ClipboardPasteRoute::finishLandingObservation() {
    if (observerTask_) {
        co_await observerTask_->finished();
    }
    if (observation_) {
        TextInjectionService::mergeDiagnosticFields(request_.landingBox->values, observation_->telemetryFields());
    }
}

// Maps the final verdict to a result and runs at most one shadow callback; run skips any callback
// the request left empty.
TextInjectionResult ClipboardPasteRoute::settle(const PasteVerificationOutcome& verdict, bool promoted,
                                                bool failedBeforeAudit, DiagnosticFields trace) const {
    const auto run = [](const std::function<void()>& operation) {
        if (operation) {
            operation();
        }
    };
    // The restore sentence is appended to the detail message of every outcome.
    const auto restoreText = std::string(outcomeRestoreStatus(restoreResult_, keepLastSkip_, deferred_).sentence);
    switch (verdict.kind) {
    case PasteVerificationOutcome::Kind::verified:
        if (promoted) {
            run(request_.invalidateShadow);
        } else {
            run(request_.commitShadow);
            // A deferred success is recorded only for an editable target.
            if (successDeferred_ && !nonEditableTarget_) {
                recordSuccess();
            }
        }
        return TextInjectionResult(TextInjectionMethod::clipboardPaste, TextInjectionOutcome::injected,
                                   "Injected transcript with clipboard paste.",
                                   "Clipboard paste verified by post-paste read-back. " + restoreText,
                                   {.verificationTrace = std::move(trace)});
    // An inconclusive verdict takes one of three cases: a read-back that failed before the audit
    // invalidates the shadow, a non-editable target invalidates the second shadow, and anything
    // else commits. Because the non-editable case is caught first, the success record needs no
    // editability check here.
    case PasteVerificationOutcome::Kind::inconclusive:
        if (failedBeforeAudit) {
            run(request_.invalidateShadow);
        } else if (nonEditableTarget_) {
            run(request_.invalidateSecondShadow);
        } else {
            run(request_.commitShadow);
            if (successDeferred_) {
                recordSuccess();
            }
        }
        return TextInjectionResult(
            TextInjectionMethod::clipboardPaste, TextInjectionOutcome::injected,
            "Injected transcript with clipboard paste.",
            "Clipboard paste dispatched. Insertion not verified by the target app (AX read-back inconclusive). " +
                restoreText,
            {.deliveryVerification = TextDeliveryVerification::dispatchedUnverified,
             .verificationTrace = std::move(trace)});
    // A failed verdict leaves the switch and is handled after it.
    case PasteVerificationOutcome::Kind::failed:
        break;
    }
    // For example, a verdict message of "x" after a completed restore gives "...could not confirm
    // delivery: x. The original clipboard content was restored."
    run(request_.invalidateShadow);
    return TextInjectionResult(
        TextInjectionMethod::clipboardPaste, TextInjectionOutcome::dispatchedUnverified, "Clipboard paste dispatched.",
        "Clipboard paste dispatched; AX read-back could not confirm delivery: " + verdict.message + ". " + restoreText,
        {.deliveryVerification = TextDeliveryVerification::dispatchedUnverified,
         .verificationTrace = std::move(trace)});
}

} // namespace orvane
