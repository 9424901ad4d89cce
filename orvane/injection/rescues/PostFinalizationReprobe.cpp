/*
 * Decides, after finalization, whether a delivery should move from the element captured at press
 * time to the element focused now. postFinalizationReprobe runs cheap gates first: the switches,
 * the bundle list and per-family flags. It then asks the rescues for an entry reason and confirms
 * the target application and window are unchanged. Next it re-captures focus, using a
 * multi-attempt resolver for the messenger family and a plain capture otherwise. Identity, role,
 * secure-field, per-family and readiness checks follow. Each rejection goes through skipReprobe,
 * which logs and returns nullopt so the caller keeps its captured target. For the messenger,
 * window-quarter geometry from the capture rescues decides whether the fresh field counts as
 * composer or search.
 */
#include "orvane/injection/rescues/PostFinalizationReprobe.h"

#include "orvane/injection/pipeline/PipelineEnvironment.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/rescues/ChromiumAXWarmKeeper.h"
#include "orvane/injection/rescues/InjectTimeRescues.h"
#include "orvane/injection/rescues/InjectionRescues.h"
#include "orvane/injection/routes/PreDispatchGuards.h"
#include "orvane/injection/targeting/AXReadHelpers.h"
#include "orvane/injection/targeting/GraphemeText.h"
#include "orvane/injection/targeting/HostFamilies.h"
#include "orvane/injection/targeting/HostSurfaceClassifier.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/injection/targeting/InjectionShadow.h"
#include "orvane/records/UnicodeText.h"

namespace orvane {
namespace {

using EntryReason = PostFinalizationReprobeRuntime::EntryReason;

// Number of focus attempts handed to the messenger focus resolver.
constexpr int kMessengerFocusAttempts = 3;
// Bounds each window lookup for the messenger geometry at 50 ms.
constexpr float kMessengerWindowReadTimeoutSeconds = 0.05f;

// Where a messenger field lies in its window.
enum class ReprobeRegion { composer, search, other };
// Which messenger field the re-probe may deliver to; unproven: none.
enum class ReprobeSurface { composer, search, unproven };

// The return after the switch covers a value outside the enumerators, which a cast could produce;
// such a value reads as "other".
std::string_view regionLabel(ReprobeRegion region) {
    switch (region) {
    case ReprobeRegion::composer:
        return "composer";
    case ReprobeRegion::search:
        return "search";
    case ReprobeRegion::other:
        return "other";
    }
    return "other";
}

std::string_view surfaceLabel(ReprobeSurface surface) {
    switch (surface) {
    case ReprobeSurface::composer:
        return "composer";
    case ReprobeSurface::search:
        return "search";
    case ReprobeSurface::unproven:
        return "unproven";
    }
    return "unproven";
}

std::string_view reprobeTrueFalse(bool value) {
    return value ? "true" : "false";
}

// An absent role is never a text role.
bool isReprobeTextRole(const std::optional<std::string>& role) {
    return role && HostSurfaceClassifier::editableRoleSet().contains(*role);
}

// Dual-surface editors are exactly the bundles in the warm keeper's editor set. They get the extra
// admission flag and the acceptance guard below.
bool isDualSurfaceEditor(const std::string& bundle) {
    return ChromiumAXWarmKeeper::electronEditorBundleIDs().contains(bundle);
}

// Logs why the re-probe keeps the captured target.
std::nullopt_t skipReprobe(const PipelineEnvironment& environment, std::string_view message,
                           const FocusedElementCapture& capture, std::initializer_list<platform::LogField> extra = {}) {
    std::vector<platform::LogField> fields{{"bundle", capture.bundleIdentifier}};
    fields.insert(fields.end(), extra.begin(), extra.end());
    environment.context.logger.log(platform::LogLevel::info, message, std::move(fields));
    return std::nullopt;
}

// The gates before anything is read: the switches, the hosts re-probed at all, and the editors only when admitted.
bool passesReprobeGates(const PipelineEnvironment& environment, const FocusedElementCapture& capture,
                        bool admitDualSurface) {
    const auto& defaults = environment.context.defaults;
    // The order matters: the bundle is dereferenced on the next line only after it is known to be
    // present and listed.
    if (!electronPostFinalizationReprobeEnabled(defaults) || !capture.bundleIdentifier ||
        !PostFinalizationReprobeRuntime::postFinalizationReprobeBundles().contains(*capture.bundleIdentifier)) {
        return false;
    }
    const auto& bundle = *capture.bundleIdentifier;
    // This host family is re-probed only while its smart-insertion flag is on.
    if (isInHostFamily(HostFamily::discord, bundle) && !discordSmartInsertionEnabled(defaults)) {
        return false;
    }
    // Dual-surface editors need both the caller's admission and the stored flag. Only the flag-off
    // refusal is logged; a missing admission returns silently.
    if (isDualSurfaceEditor(bundle)) {
        if (!admitDualSurface) {
            return false;
        }
        if (!flagOnWhenStored(defaults, injection_flag_key::electronReprobeDualSurface)) {
            skipReprobe(environment, "Post-finalization re-probe skipped: dual-surface inclusion flag off", capture);
            return false;
        }
    }
    return true;
}

// The application is still frontmost and, for a captured window, that window still has the focus.
bool targetStillInPlace(const PipelineEnvironment& environment, const FocusedElementCapture& capture) {
    const auto front = frontmostApplicationIdentity(environment.context.workspace);
    // Comparing the pid as well as the bundle rejects a relaunched instance of the same
    // application.
    if (!front || front->pid != capture.processIdentifier || front->bundleID != capture.bundleIdentifier) {
        skipReprobe(environment, "Post-finalization re-probe skipped: target app no longer frontmost", capture);
        return false;
    }
    // When the captured role is a window, the captured element is that window, so it must still be
    // the application's focused window.
    if (capture.role == "AXWindow") {
        const auto window =
            axElementAttribute(environment.readContext(), platform::ax_attribute::focusedWindow, capture.application);
        if (!window || *window != capture.element) {
            skipReprobe(environment, "Post-finalization re-probe skipped: focused window changed", capture);
            return false;
        }
    }
    return true;
}

// What the messenger's geometry says about the fresh field.
struct MessengerSurfaceEvidence {
    ReprobeRegion pressRegion = ReprobeRegion::other;
    ReprobeRegion freshRegion = ReprobeRegion::other;
    bool sameWindow = false;
    ReprobeSurface surface = ReprobeSurface::unproven;
    bool accepted = false;
};

// The lower-quarter test runs first, so a rect that passes both quarter tests counts as composer.
ReprobeRegion regionOf(const InjectionRescues& rescues, const std::optional<platform::Rect>& field,
                       const std::optional<platform::Rect>& window) {
    if (rescues.rectInWindowLowerQuarter(field, window)) {
        return ReprobeRegion::composer;
    }
    return rescues.rectInWindowUpperQuarter(field, window) ? ReprobeRegion::search : ReprobeRegion::other;
}

// The messenger's fresh field against the press: same window, its region then and now, and what may be accepted.
MessengerSurfaceEvidence messengerSurfaceEvidence(const PipelineEnvironment& environment,
                                                  const FocusedElementCapture& capture,
                                                  const FocusedElementCapture& fresh, EntryReason reason,
                                                  bool sameElement, DiagnosticFields* diagnostics) {
    const auto read = environment.readContext();
    // Tries the fresh element's own window first and falls back to the application's focused
    // window. If both fail, the window frame stays empty and both regions depend on how the
    // quarter tests treat a missing window.
    auto window = axWindowOfElement(read, fresh.element, kMessengerWindowReadTimeoutSeconds);
    if (!window) {
        window = axFocusedWindowOfElement(read, fresh.application, kMessengerWindowReadTimeoutSeconds);
    }
    const auto windowFrame = window ? axElementFrame(read, *window) : std::nullopt;
    const auto freshFrame = axElementFrame(read, fresh.element);
    const auto pressRegion = regionOf(environment.captureRescues, capture.pressFieldFrame, windowFrame);
    const auto freshRegion = regionOf(environment.captureRescues, freshFrame, windowFrame);
    // Same window requires a recorded press window, a found fresh window and equality; a missing
    // side gives false.
    const bool sameWindow = capture.pressWindowElement && window && *capture.pressWindowElement == *window;
    if (diagnostics) {
        diagnostics->insert_or_assign("cap_telegram_same_window", std::string(reprobeTrueFalse(sameWindow)));
        diagnostics->insert_or_assign("cap_telegram_same_role",
                                      std::string(reprobeTrueFalse(fresh.role == capture.role)));
        diagnostics->insert_or_assign("cap_telegram_press_region", std::string(regionLabel(pressRegion)));
        diagnostics->insert_or_assign("cap_telegram_fresh_region", std::string(regionLabel(freshRegion)));
    }

    // Aggregate initialization leaves surface unproven and accepted false until accept runs.
    MessengerSurfaceEvidence evidence{pressRegion, freshRegion, sameWindow};
    auto accept = [&evidence](ReprobeSurface surface) {
        evidence.surface = surface;
        evidence.accepted = true;
    };
    // With no resolved press target there is no press field to compare. Only the fresh field is
    // checked: a text area in the composer quarter of the press window.
    if (reason == EntryReason::unresolvedPressTarget) {
        if (sameWindow && fresh.role == "AXTextArea" && freshRegion == ReprobeRegion::composer) {
            accept(ReprobeSurface::composer);
        }
    } else if (sameWindow && capture.role == "AXTextArea" && fresh.role == capture.role &&
               fresh.subrole == capture.subrole) {
        if (pressRegion == ReprobeRegion::composer && freshRegion == ReprobeRegion::composer) {
            accept(ReprobeSurface::composer);
        } else if (pressRegion == ReprobeRegion::search && freshRegion == ReprobeRegion::search) {
            // Search delivery also needs its own flag and the very element of the press; a
            // different element in the search quarter is not accepted.
            if (telegramSearchDictationEnabled(environment.context.defaults) && sameElement) {
                accept(ReprobeSurface::search);
            }
        } else if (sameElement && pressRegion == ReprobeRegion::other && freshRegion == ReprobeRegion::other &&
                   environment.rescues.framesAreUsable(capture.pressFieldFrame, windowFrame) &&
                   environment.rescues.framesAreUsable(freshFrame, windowFrame)) {
            // A field the geometry cannot place, but the very element of the press in the same window.
            accept(ReprobeSurface::composer);
        }
    }
    // Logged whether or not the evidence was accepted, so rejected cases still show both regions.
    environment.context.logger.notice("Telegram re-probe surface evidence",
                                      {{"press_surface", regionLabel(pressRegion)},
                                       {"fresh_surface", regionLabel(freshRegion)},
                                       {"target_surface", surfaceLabel(evidence.surface)},
                                       {"same_element", reprobeTrueFalse(sameElement)},
                                       {"same_window", reprobeTrueFalse(sameWindow)}});
    return evidence;
}

// The editors with a chat panel: the fresh field must be the chat panel's composer, mounted in a tree and coherent.
bool passesDualSurfaceGuard(const PipelineEnvironment& environment, const FocusedElementCapture& fresh) {
    const auto read = environment.readContext();
    const auto signals = HostSurfaceClassifier::collectScoringSignals(read, fresh);
    const auto surface = HostSurfaceClassifier::classifyElectronEditor(signals).host;
    // A tree with fewer than two roles in the collected signals is treated as not mounted.
    const bool ancestryMounted = signals.roles.size() >= 2;
    const auto value = axStringAttribute(read, platform::ax_attribute::value, fresh.element);
    const auto range = axRangeAttribute(read, platform::ax_attribute::selectedTextRange, fresh.element);
    const auto characters = axIntegerAttribute(read, platform::ax_attribute::numberOfCharacters, fresh.element);
    // The character count is compared with the UTF-16 length. For example, "a😀" has UTF-16 length
    // 3, so a count of 3 is coherent and 2 is not.
    bool coherent = value && range && characters && utf16Length(*value) == *characters;
    // An empty value is coherent only with the caret at {0, 0}.
    if (coherent && value->empty()) {
        coherent = range->location == 0 && range->length == 0;
    }
    if (surface == HostSurface::electronChatComposer && ancestryMounted && coherent) {
        environment.context.logger.notice("Post-finalization re-probe dual-surface acceptance passed",
                                          {{"bundle", fresh.bundleIdentifier}, {"fresh_role", fresh.role}});
        return true;
    }
    environment.context.logger.notice("Post-finalization re-probe declined: dual-surface acceptance guard",
                                      {{"bundle", fresh.bundleIdentifier},
                                       {"fresh_role", fresh.role},
                                       {"fresh_surface", caseName(surface)},
                                       {"ancestry_mounted", ancestryMounted},
                                       {"coherent", coherent}});
    return false;
}

std::optional<PostFinalizationReprobeResult> decideMessenger(const PipelineEnvironment& environment,
                                                             const FocusedElementCapture& fresh, EntryReason reason,
                                                             bool sameElement,
                                                             const MessengerSurfaceEvidence& evidence) {
    const auto context = environment.service.captureContext();
    // An unproven surface is rejected here as not ready before readiness is read. A proven search
    // surface is checked with search readiness, and anything else with composer readiness.
    const bool ready = evidence.surface != ReprobeSurface::unproven &&
                       FocusedElementCapture::telegramReadiness(context, fresh,
                                                                evidence.surface == ReprobeSurface::search
                                                                    ? TelegramFieldSurface::search
                                                                    : TelegramFieldSurface::composer);
    if (!ready) {
        environment.context.logger.notice("Telegram re-probe readiness rejected",
                                          {{"target_surface", surfaceLabel(evidence.surface)},
                                           {"press_surface", regionLabel(evidence.pressRegion)},
                                           {"fresh_surface", regionLabel(evidence.freshRegion)},
                                           {"same_element", reprobeTrueFalse(sameElement)},
                                           {"same_window", reprobeTrueFalse(evidence.sameWindow)}});
        return skipReprobe(environment, "Post-finalization re-probe skipped: fresh target not ready for injection",
                           fresh, {{"fresh_role", fresh.role}});
    }
    if (!evidence.accepted) {
        return skipReprobe(environment, "Post-finalization re-probe skipped: Telegram composer identity mismatch",
                           fresh);
    }
    const auto surface =
        evidence.surface == ReprobeSurface::search ? TelegramFieldSurface::search : TelegramFieldSurface::composer;
    // The third field is false only when a resolved text target is still the same element. Every
    // other accepted case sets it true.
    if (reason == EntryReason::telegramResolvedTextTarget && sameElement) {
        return PostFinalizationReprobeResult{fresh, EntryReason::telegramResolvedTextTarget, false, surface};
    }
    return PostFinalizationReprobeResult{fresh, reason, true, surface};
}

} // namespace

std::optional<PostFinalizationReprobeResult> postFinalizationReprobe(const PipelineEnvironment& environment,
                                                                     const FocusedElementCapture& capture,
                                                                     bool admitDualSurface,
                                                                     DiagnosticFields* diagnostics) {
    // The gates run before any accessibility read, so a disabled or unlisted host costs nothing.
    if (!passesReprobeGates(environment, capture, admitDualSurface)) {
        return std::nullopt;
    }
    // No entry reason means this bundle and role are not a re-probe case. That return is silent,
    // unlike the frontmost check that follows it.
    const auto reason = environment.rescues.entryReason(capture.bundleIdentifier, capture.role);
    if (!reason || !targetStillInPlace(environment, capture)) {
        return std::nullopt;
    }
    const bool messenger = isInHostFamily(HostFamily::telegramForMac, capture.bundleIdentifier);
    const auto context = environment.service.captureContext();
    // The messenger family gets a resolver with three attempts under the messaging timeout; other
    // hosts get a single plain capture.
    const auto fresh = messenger ? FocusedElementCapture::resolveTelegramFocus(
                                       context, capture, kMessengerFocusAttempts, kInjectionMessagingTimeoutSeconds)
                                 : FocusedElementCapture::capture(context);
    if (!fresh) {
        return skipReprobe(environment, "Post-finalization re-probe skipped: capture() returned nil", capture);
    }
    // Diagnostics are optional. The focus source is recorded as "unknown" when the resolver
    // reports none.
    if (messenger && diagnostics) {
        diagnostics->insert_or_assign("cap_telegram_focus_source",
                                      fresh->telegramFocusSource ? std::string(rawValue(*fresh->telegramFocusSource))
                                                                 : "unknown");
        diagnostics->insert_or_assign("cap_telegram_focus_attempts", std::to_string(fresh->telegramFocusAttempts));
    }
    // A fresh capture from another process or bundle is rejected, even if it is a text field.
    if (fresh->processIdentifier != capture.processIdentifier || fresh->bundleIdentifier != capture.bundleIdentifier) {
        return skipReprobe(environment, "Post-finalization re-probe skipped: fresh capture identity drifted", capture,
                           {{"fresh_pid", fresh->processIdentifier}, {"original_pid", capture.processIdentifier}});
    }
    const bool sameElement = capture.element == fresh->element;
    MessengerSurfaceEvidence evidence;
    // Evidence is gathered before the role checks, so the geometry diagnostics are recorded even
    // when the fresh role is then rejected.
    if (messenger) {
        evidence = messengerSurfaceEvidence(environment, capture, *fresh, *reason, sameElement, diagnostics);
    }
    // A fresh element that is not an editable role, or is a secure text field, keeps the captured
    // target.
    if (!isReprobeTextRole(fresh->role) || fresh->isSecureTextField()) {
        return skipReprobe(environment, "Post-finalization re-probe still trigger-role", capture,
                           {{"fresh_role", fresh->role}});
    }
    // The gates have already refused a missing bundle, so it is present here.
    const auto& bundle = *capture.bundleIdentifier;
    if (isInHostFamily(HostFamily::discord, bundle)) {
        const auto description =
            axStringAttribute(environment.readContext(), platform::ax_attribute::roleDescription, fresh->element);
        if (!environment.captureRescues.isDiscordComposerCandidate(fresh->role, fresh->subrole,
                                                                   unicode::lowercased(description.value_or("")))) {
            return skipReprobe(
                environment, "Post-finalization re-probe skipped: Discord focused input is not a verified composer",
                capture, {{"role", fresh->role}, {"subrole", fresh->subrole}, {"role_desc", description}});
        }
    }
    // The guard logs its own outcome, so its failure returns without calling skipReprobe.
    if (isDualSurfaceEditor(bundle) && !passesDualSurfaceGuard(environment, *fresh)) {
        return std::nullopt;
    }
    // Messenger readiness and identity are decided in decideMessenger, so the frontmost-focus
    // check below applies only to other hosts.
    if (messenger) {
        return decideMessenger(environment, *fresh, *reason, sameElement, evidence);
    }
    if (!FocusedElementCapture::isStillFocusedInFrontmostApp(context, *fresh)) {
        return skipReprobe(environment, "Post-finalization re-probe skipped: fresh target not ready for injection",
                           capture, {{"fresh_role", fresh->role}});
    }
    // Non-messenger results carry no messenger field surface.
    return PostFinalizationReprobeResult{*fresh, *reason, true, std::nullopt};
}

} // namespace orvane
