/*
 * Serves as the main-thread entry for text injection and as the service that pipeline stages call
 * back into. inject wraps one pipeline run with a fresh set of boxes and a latency ledger.
 * Afterward it fills the result's capture diagnostics, resolution stage, support reason and
 * landing-policy fields from what the stages left in the boxes. Focus capture, insertion
 * snapshots, readiness checks and the early landing watch all read the same ports. The service
 * also remembers one successful injection, so a repeat into the same element of the same process
 * within the recent window can be recognised. resetInjectionMemory clears that record together
 * with the injection shadow held in shadow_.
 */
#include "orvane/injection/pipeline/TextInjectionService.h"

#include "concurrency/Runtime.h"
#include "concurrency/ServiceScope.h"
#include "orvane/injection/routes/InjectionDeliveryServices.h"
#include "orvane/injection/targeting/AXReadHelpers.h"
#include "orvane/injection/targeting/CaptureDiagnosticFields.h"
#include "orvane/injection/targeting/CharacterProperties.h"
#include "orvane/injection/targeting/GraphemeText.h"
#include "orvane/injection/targeting/HostFamilies.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/injection/targeting/InjectionMeasurement.h"
#include "orvane/injection/targeting/InjectionShadow.h"
#include "platform/Workspace.h"

#include <cassert>
#include <cmath>
#include <limits>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Key for why a copy-only result fell back. A value the stages already wrote takes precedence over
// the one derived by copyOnlySupportReason.
constexpr std::string_view kSupportReasonKey = "support_insertion_reason";
// Log strings longer than this many grapheme characters are cut to it by truncatedForLog.
constexpr std::size_t kLogTruncationCharacters = 64;

// Roles that send a messenger target down the stricter readiness path. Any other role, or a
// missing one, falls back to the plain focus check.
bool isServiceEditableRole(const std::optional<std::string>& role) {
    static const std::set<std::string, std::less<>> kRoles = {"AXTextArea", "AXTextField", "AXText", "AXComboBox"};
    return role && kRoles.contains(*role);
}

std::string_view serviceTrueFalse(bool value) {
    return value ? "true" : "false";
}

} // namespace

// The reader parameter is copied into identifierReader_ and then moved into shadow_, and logger_
// reads ports_. Both depend on identifierReader_ and ports_ being declared before shadow_ and
// logger_, since members are initialized in declaration order.
TextInjectionService::TextInjectionService(Ports ports, Collaborators collaborators,
                                           FocusedElementIdentifierReader identifierReader,
                                           BrowserMenuOwnerProofValidator menuProofValidator)
    : ports_(std::move(ports)), collaborators_(std::move(collaborators)),
      logger_(ports_.log, ports_.logSubsystem, "injection"), identifierReader_(identifierReader),
      menuProofValidator_(std::move(menuProofValidator)),
      shadow_(ports_.runtime.clocks(), std::move(identifierReader), collaborators_.defaults, logger_) {}

// A plain assert, so it checks only in builds without NDEBUG.
void TextInjectionService::assertMainThread() const {
    assert(ports_.runtime.main().isCurrent() && "the injection service belongs to the main thread");
}

// Rebuilt on each call from the ports, defaults, rescues and logger, for the capture and readiness
// helpers.
FocusCaptureContext TextInjectionService::captureContext() {
    return {ports_.accessibility,    ports_.workspace,       ports_.runtime.clocks(),
            collaborators_.defaults, collaborators_.rescues, logger_};
}

// With no reader configured there is no identifier, and recentInjectionShapeForTarget then always
// reports none.
std::optional<std::string> TextInjectionService::identifierOf(const platform::AXElement& element) const {
    return identifierReader_ ? identifierReader_(element) : std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------------
// inject

concurrency::Task<TextInjectionResult> TextInjectionService::inject(InjectionRequest request) {
    assertMainThread();
    InjectionRunBoxes boxes;
    // Recorded before the pipeline runs, so it describes the role the request arrived with, even
    // if a stage later substitutes the target.
    boxes.captureDiag->values.emplace("support_insertion_initial_role",
                                      supportRoleClass(request.target ? request.target->role : std::nullopt));
    // The starting stage. Stages may move it on, and finishResult uses the final box value only
    // for direct writes, pastes and keystrokes.
    boxes.resolutionStage->value = initialResolutionStage(request.target);
    boxes.service = this;
    // The ledger starts now and the read recorder is bound only while the pipeline runs, so the figures describe
    // this delivery's own reads.
    const InjectionMeasurement measurement(ports_.runtime.clocks());
    boxes.ledger = measurement.ledger();
    // The boxes are passed by value, but stages write through their pointed-to members, so those
    // writes are visible here afterward. finish yields the ledger figures, or none.
    auto result = co_await measurement.measure(collaborators_.pipeline.runInjectionPipeline(request, boxes));
    assertMainThread();
    finishResult(result, boxes, measurement.finish());

    // Arms the repaste monitor only for a clipboard-ready outcome with the blind-paste probe flag
    // on. A target without a bundle is reported as the string nil.
    if (result.outcome == TextInjectionOutcome::clipboardReady &&
        flagOnWhenStored(collaborators_.defaults, injection_flag_key::wedgeBlindPasteProbe)) {
        const auto bundle =
            request.target && request.target->bundleIdentifier ? *request.target->bundleIdentifier : std::string("nil");
        collaborators_.pipeline.armBlindPasteRepasteMonitor("manual_hud_copy_pill", bundle,
                                                            "wedge_manual_repaste_probe");
    }
    co_return result;
}

// Without a target the run starts as copy-only. Otherwise each provenance maps to a starting
// stage, for example a menu-retry capture to captureRescue. The trailing return covers values
// outside the listed enumerators.
TextInjectionResolutionStage
TextInjectionService::initialResolutionStage(const std::optional<FocusedElementCapture>& target) {
    if (!target) {
        return TextInjectionResolutionStage::copyOnly;
    }
    switch (target->provenance) {
    case FocusedElementCaptureProvenance::direct:
        return TextInjectionResolutionStage::directFocused;
    case FocusedElementCaptureProvenance::existingTriggerRescue:
    case FocusedElementCaptureProvenance::browserMenuRetry:
    case FocusedElementCaptureProvenance::browserMenuOwnerRelation:
        return TextInjectionResolutionStage::captureRescue;
    case FocusedElementCaptureProvenance::browserDirectFocusRescue:
        return TextInjectionResolutionStage::browserDirectReprobe;
    case FocusedElementCaptureProvenance::browserWindowFocusRescue:
        return TextInjectionResolutionStage::browserWindowRescue;
    case FocusedElementCaptureProvenance::browserWebAreaFocusRescue:
        return TextInjectionResolutionStage::browserWebAreaRescue;
    }
    return TextInjectionResolutionStage::directFocused;
}

// Looks at inject_blind_decision first and falls back to floor_guard_result only when that key is
// absent. For example, a trace with floor_guard_result set to guard_failed and no blind decision
// gives unsafe_target. A present but unlisted value gives unknown without consulting the other
// key.
std::string_view TextInjectionService::copyOnlySupportReason(const DiagnosticFields& trace) {
    auto decision = trace.find("inject_blind_decision");
    if (decision == trace.end()) {
        decision = trace.find("floor_guard_result");
    }
    if (decision == trace.end()) {
        return "unknown";
    }
    const auto& value = decision->second;
    if (value == "clipboard_write_failed" || value == "clipboard_changed_pre_post") {
        return "clipboard_unavailable";
    }
    if (value == "guard_failed" || value == "dispatch_bundle_mismatch") {
        return "unsafe_target";
    }
    if (value == "post_failed") {
        return "delivery_unavailable";
    }
    return "unknown";
}

void TextInjectionService::finishResult(TextInjectionResult& result, const InjectionRunBoxes& boxes,
                                        const std::optional<DiagnosticFields>& ledger) {
    // An empty diagnostic box leaves result.captureDiag as the pipeline set it.
    if (!boxes.captureDiag->values.empty()) {
        result.captureDiag = boxes.captureDiag->values;
    }
    // Copy-only and blind paste methods get fixed stages whatever the box holds, and only the
    // three direct methods take the tracked stage.
    switch (result.method) {
    case TextInjectionMethod::accessibilityValue:
    case TextInjectionMethod::clipboardPaste:
    case TextInjectionMethod::simulatedKeystrokes:
        result.resolutionStage = boxes.resolutionStage->value;
        break;
    case TextInjectionMethod::clipboardReady:
        result.resolutionStage = TextInjectionResolutionStage::copyOnly;
        break;
    case TextInjectionMethod::blindBrowserPaste:
    case TextInjectionMethod::blindElectronChatPaste:
    case TextInjectionMethod::terminalElectronChatBlindPaste:
    case TextInjectionMethod::blindUnknownHostPaste:
        result.resolutionStage = TextInjectionResolutionStage::guardedFinal;
        break;
    case TextInjectionMethod::none:
        result.resolutionStage = TextInjectionResolutionStage::none;
        break;
    }
    if (result.outcome == TextInjectionOutcome::clipboardReady) {
        // Adds a reason only when the stages did not. For example, a copy-only trace holding
        // inject_blind_decision set to post_failed gains support_insertion_reason set to
        // delivery_unavailable.
        auto trace = result.verificationTrace.value_or(DiagnosticFields{});
        if (!trace.contains(kSupportReasonKey)) {
            trace.emplace(kSupportReasonKey, copyOnlySupportReason(trace));
        }
        result.verificationTrace = std::move(trace);
    }
    // Assigned on every run, including none when the measurement produced no figures.
    result.latencyLedger = ledger;
    applyElectronLanding(result, *boxes.electronLanding);
}

void TextInjectionService::applyElectronLanding(TextInjectionResult& result, const ElectronLandingBox& box) {
    // Under the legacy policy the result's landing fields are left untouched.
    if (box.policy == ElectronPastePolicyState::legacy) {
        return;
    }
    const bool recoveryVisible = result.outcome == TextInjectionOutcome::clipboardReady;
    auto values = box.values;
    values.insert_or_assign("elp_recovery_visible", std::string(serviceTrueFalse(recoveryVisible)));
    values.insert_or_assign("elp_dispatched", std::string(serviceTrueFalse(box.pasteDispatched)));
    // Only 0 or 1, since the box records whether a paste went out, not how many.
    values.insert_or_assign("elp_dispatch_count", box.pasteDispatched ? "1" : "0");
    if (recoveryVisible && box.pasteDispatched) {
        // The recovery HUD after a paste that went out means the landing policy misjudged; switch it off until
        // someone looks, rather than risk a second copy of the text.
        values.insert_or_assign("elp_invariant_violation", "true");
        logger_.fault("elp_invariant_violation recovery UI after a dispatched \u2318V inside the electron-landing "
                      "policy scope \u2014 disabling landing policy flags",
                      {{"mode", policyLabel(box.policy)}});
        // All three landing flags are written false. A flag whose write fails is logged, and the
        // remaining flags are still attempted.
        for (const auto key : {injection_flag_key::electronLandingShadow, injection_flag_key::electronLandingAB,
                               injection_flag_key::electronFailOpenEnforce}) {
            if (auto written = collaborators_.defaults.set(key, platform::PropertyValue(false)); !written) {
                logger_.error("elp_invariant_violation_flag_write_failed", {{"key", key}});
            }
        }
    }
    result.electronLanding = std::move(values);
    result.electronLandingRepasteArm = box.repasteArm;
}

// ---------------------------------------------------------------------------------------------------------------
// Capture and the field

std::optional<FocusedElementCapture> TextInjectionService::captureFocusedTarget() {
    assertMainThread();
    // A failed capture is logged as an error and returned as none.
    auto capture = FocusedElementCapture::capture(captureContext());
    if (!capture) {
        logger_.error("Focused element capture returned nil");
        return capture;
    }
    logger_.info("Captured focus target",
                 {{"bundle", capture->bundleIdentifier}, {"role", capture->role}, {"subrole", capture->subrole}});
    return capture;
}

std::optional<InsertionFormattingSnapshot>
TextInjectionService::captureInsertionSnapshot(const DictationTextStylePreferences& textStyle) {
    assertMainThread();
    const auto& clocks = ports_.runtime.clocks();
    const auto start = clocks.uptime();
    // Starts as unknownBoundary, and the snapshot reader may overwrite it through the reference.
    // The final value is logged whether or not a snapshot came back.
    auto reason = InsertionSnapshotCaptureReason::unknownBoundary;
    auto snapshot = collaborators_.delivery.readInsertionSnapshot(textStyle, reason, start, *this);
    // Clamped at zero so a clock reading that goes backwards logs 0 rather than a negative time.
    const auto elapsed = std::max(clocks.uptime() - start, concurrency::Duration::zero());
    const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    logger_.notice("Insertion snapshot capture", {{"reason", label(reason)}, {"elapsed_ms", elapsedMs}});
    return snapshot;
}

void TextInjectionService::resetInjectionMemory() {
    assertMainThread();
    // Clears both memories together, so neither outlives the other.
    shadow_.resetInjectionMemory();
    lastSuccessfulInjection_.reset();
}

RecentInjectionShape
TextInjectionService::recentInjectionShapeForTarget(const std::optional<FocusedElementCapture>& target,
                                                    concurrency::WallInstant now) const {
    // The record counts only if bundle, process and element identifier all match. For example, the
    // same bundle in a relaunched process gives none. A missing bundle, reader, record or stored
    // element identifier also gives none.
    if (!target || !target->bundleIdentifier) {
        return RecentInjectionShape::none;
    }
    const auto identifier = identifierOf(target->element);
    if (!identifier || !lastSuccessfulInjection_) {
        return RecentInjectionShape::none;
    }
    const auto& record = *lastSuccessfulInjection_;
    if (record.bundleID != *target->bundleIdentifier || record.processIdentifier != target->processIdentifier ||
        !record.focusedElementIdentifier || *record.focusedElementIdentifier != *identifier) {
        return RecentInjectionShape::none;
    }
    // A record dated in the future (the wall clock moved back) still counts as recent.
    return now - record.date < kRecentInjectionWindow ? record.recentInjectionShape : RecentInjectionShape::none;
}

void TextInjectionService::recordSuccessfulInjection(const FocusedElementCapture& target, RecentInjectionShape shape,
                                                     concurrency::WallInstant now) {
    // Without a bundle nothing is recorded, and any earlier record stays as it was.
    if (!target.bundleIdentifier) {
        return;
    }
    // Replaces any earlier record. The element identifier may be none, and such a record can never
    // match later.
    lastSuccessfulInjection_ = SuccessfulInjectionRecord{now, *target.bundleIdentifier, target.processIdentifier,
                                                         identifierOf(target.element), shape};
}

void TextInjectionService::forgetLastSuccessfulInjection(const std::string& bundleIdentifier,
                                                         std::int32_t processIdentifier) {
    // Clears only when both bundle and process match, so a record for another process of the same
    // bundle survives.
    if (lastSuccessfulInjection_ && lastSuccessfulInjection_->bundleID == bundleIdentifier &&
        lastSuccessfulInjection_->processIdentifier == processIdentifier) {
        lastSuccessfulInjection_.reset();
    }
}

void TextInjectionService::logFieldAfter(const FocusedElementCapture& target, std::string_view branch) {
    // Logs the field's length in grapheme characters after the given branch, 0 when the value is
    // unreadable. The text itself is never logged.
    const auto value = axStringAttribute({ports_.accessibility, ports_.runtime.clocks()}, platform::ax_attribute::value,
                                         target.element);
    const auto characters = value ? GraphemeText::fromUtf8(*value).characterCount() : 0;
    logger_.info("Injection field_after",
                 {{"branch", branch}, {"bundle", target.bundleIdentifier}, {"value_len", characters}});
}

bool TextInjectionService::isAutomaticTargetReady(const FocusedElementCapture& target,
                                                  std::optional<TelegramFieldSurface> telegramSurface) {
    const auto context = captureContext();
    // A target outside the messenger family, or with a role not in the editable set, only needs to
    // still be focused in the frontmost application.
    if (!isInHostFamily(HostFamily::telegramForMac, target.bundleIdentifier) || !isServiceEditableRole(target.role)) {
        return FocusedElementCapture::isStillFocusedInFrontmostApp(context, target);
    }
    // A messenger field is never ready unless the re-probe flag is not stored off and a surface
    // was recorded by the re-probe.
    if (!flagOnUnlessStored(collaborators_.defaults, injection_flag_key::electronPostFinalizationReprobe) ||
        !telegramSurface) {
        return false;
    }
    return FocusedElementCapture::telegramReadiness(context, target, *telegramSurface);
}

std::optional<CapturedFocusBlock>
TextInjectionService::evaluateCapturedFocus(const FocusedElementCapture& target) const {
    // Without the optional collaborator there is never a block.
    return collaborators_.evaluateCapturedFocus ? collaborators_.evaluateCapturedFocus(target) : std::nullopt;
}

void TextInjectionService::recordOwnActivation(std::int32_t pid, double uptimeSeconds) {
    // Without the optional collaborator the activation is not recorded anywhere.
    if (collaborators_.recordOwnActivation) {
        collaborators_.recordOwnActivation(pid, uptimeSeconds);
    }
}

std::optional<concurrency::TaskHandle<void>>
TextInjectionService::startEarlyLandingWatch(std::shared_ptr<ClipboardEarlyLandingFlag> flag,
                                             const platform::AXElement& element,
                                             const AccessibilityTextSnapshot& before, const std::string& text) {
    // Without a flag to set there is no watch and no task.
    if (!flag) {
        return std::nullopt;
    }
    EarlyLandingWatch watch;
    watch.flag = std::move(flag);
    watch.element = element;
    watch.valueBefore = before.currentValue;
    // Lengths are kept in UTF-16 units next to the raw strings. An unreadable value gives no
    // length rather than 0.
    watch.valueBeforeUTF16Length =
        before.currentValue ? std::optional<std::int64_t>(utf16Length(*before.currentValue)) : std::nullopt;
    watch.numberOfCharactersBefore = before.numberOfCharacters;
    watch.text = text;
    watch.textUTF16Length = utf16Length(text);
    // The watch's deadline is 400 ms after it starts, on the continuous clock.
    watch.deadline = ports_.runtime.clocks().continuousNow() + 400ms;
    // Spawned on the main executor with the service passed weakly. The body reaches the delivery
    // services through the shared self it receives, and the returned handle goes back to the
    // caller.
    return ports_.runtime.scope().spawnWeak(weak_from_this(), ports_.runtime.main(),
                                            [watch = std::move(watch)](std::shared_ptr<TextInjectionService> self) {
                                                return self->collaborators_.delivery.runEarlyLandingWatch(watch);
                                            });
}

// ---------------------------------------------------------------------------------------------------------------
// Helpers

bool TextInjectionService::bundleIsInKnownSet(const std::optional<std::string>& text,
                                              const std::set<std::string, std::less<>>& set) {
    return text && set.contains(*text);
}

// Counts grapheme characters, not bytes. For example, a 70-character string keeps its first 64
// characters, cut at the UTF-16 start of the 65th, so no character is split.
std::optional<std::string> TextInjectionService::truncatedForLog(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    const auto characters = GraphemeText::fromUtf8(*text);
    if (characters.characterCount() <= kLogTruncationCharacters) {
        return text;
    }
    const auto end = characters.span(kLogTruncationCharacters).start;
    return utf8FromUtf16(std::u16string_view(characters.units()).substr(0, end));
}

std::optional<std::int64_t> TextInjectionService::millisecondsFromOptionalSeconds(std::optional<double> seconds) {
    if (!seconds) {
        return std::nullopt;
    }
    // Rounds to the nearest millisecond, for example 0.25 becomes 250.
    const double milliseconds = std::round(*seconds * 1000.0);
    // A NaN input gives none, while infinities fall through to the clamps below.
    if (std::isnan(milliseconds)) {
        return std::nullopt;
    }
    // Out of the 64-bit range cannot be a duration of this process: clamp rather than trap.
    if (!(milliseconds > static_cast<double>(std::numeric_limits<std::int64_t>::min()))) {
        return std::numeric_limits<std::int64_t>::min();
    }
    if (!(milliseconds < static_cast<double>(std::numeric_limits<std::int64_t>::max()))) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(milliseconds);
}

bool TextInjectionService::containsNonWhitespace(std::string_view text) {
    // True when anything is left after trimming, so an empty string or only whitespace gives
    // false.
    const auto units = utf16FromUtf8(text);
    return !trimmedWhitespace(units).empty();
}

void TextInjectionService::mergeDiagnosticFields(DiagnosticFields& target, const DiagnosticFields& added) {
    // An added value replaces an existing one under the same key.
    for (const auto& [key, value] : added) {
        target.insert_or_assign(key, value);
    }
}

} // namespace orvane
