/*
 * Finds the message composer in a target application's accessibility tree and gives it keyboard
 * focus by writing "AXFocused", recording what the search saw along the way. `search` first climbs
 * from the captured element towards its window and searches depth-first from there (strategy
 * "walk_up"). If that finds nothing, it searches from the application element ("app_root"). One
 * private Diagnostics record is shared across both strategies and then copied into the
 * ComposerTreeProbe, the AXGeoProbeSummary and the log fields. `attempt` adds a study of the
 * candidate under a short messaging timeout and a credibility check, then lets the WriteMode
 * decide whether to write; `rescueFocus` always writes, and `probeDirectComposer` measures a
 * captured element against its window without any search.
 */
#include "orvane/injection/rescues/ElectronComposerFocusRescue.h"

#include "concurrency/Clocks.h"
#include "orvane/injection/rescues/AccessibilityRescue.h"
#include "orvane/injection/targeting/AXReadHelpers.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/records/UnicodeText.h"
#include "platform/Screens.h"

#include <array>
#include <set>
#include <vector>

namespace orvane {
namespace {

// Bound on the walk-up loop: at most 24 roles are read and 24 parent hops taken before the walk
// stops where it is.
constexpr int kComposerWalkUpSteps = 24;
// Depth 0 is the search root; the call for an element at depth 15 returns at once, without
// visiting it, and sets hitDepthCap.
constexpr int kComposerMaxDepth = 14;
// Seconds; set on an element only while its attributes are read, then restored to
// kInjectionMessagingTimeoutSeconds.
constexpr float kComposerStudyTimeoutSeconds = 0.25f;
// Slack passed to axGeoOnScreen when a candidate's frame is classified against the screen rects.
constexpr double kComposerScreenTolerance = 2.0;
// Tried in this order on every visited element; an array value is walked item by item and a single
// element is followed directly, so the search can descend through window attributes as well as
// AXChildren.
constexpr std::array<std::string_view, 4> kComposerChildAttributes = {"AXChildren", "AXWindows", "AXMainWindow",
                                                                      "AXFocusedWindow"};

// Absent roles show as "nil" in log fields.
std::string composerRoleText(const std::optional<std::string>& role) {
    return role.value_or("nil");
}

} // namespace

// What one search saw; it feeds the log lines, the tree probe and the geometry summary.
struct ElectronComposerFocusRescue::Diagnostics {
    // Strategy 1 is the walk-up from the captured element; strategy 2 is the search from the
    // application root.
    bool strategy1Attempted = false;
    bool strategy2Attempted = false;
    std::optional<std::string> capturedRole;
    // Counts loop iterations in walkUpToWindow, including the one that finds the window.
    int walkUpHops = 0;
    // Set only when an element whose role reads "AXWindow" was reached; only then does the Hit
    // carry that window.
    bool windowResolvedFromCapture = false;
    // The last role the walk-up read successfully; a failed read at the top leaves the role from
    // below.
    std::optional<std::string> topReachedRole;
    int elementsVisited = 0;
    int maxDepthReached = 0;
    bool hitDepthCap = false;
    // Filled by both the walk-up and the depth-first search; whether it is empty decides between
    // the dead or cold probe kinds and the others.
    std::set<std::string> rolesSeen;
    int axErrorCount = 0;
    // Counts every writable candidate with width or height under one point, whether or not the
    // visibility gate then passed over it.
    int hiddenCandidatesRejected = 0;
    // The first writable element met in search order, kept even when the gate passed over it.
    std::optional<AXGeoCandidate> firstWritable;
    // Set just before findWritableComposer returns an element, so it describes the returned
    // candidate.
    std::optional<AXGeoCandidate> selectedWritable;
    int nWritable = 0;
    int nAnom = 0;
    std::vector<platform::Rect> screenRects;
    // Height of the first screen whose origin is (0,0); stays 0 when no screen has that origin.
    double primaryHeight = 0;
    std::string screensDescription;
    // Start of the search; elapsedMs in the summary is measured from here.
    concurrency::ContinuousInstant geoStart{};
};

// What `search` returns: the element to focus and the strategy label that found it.
struct ElectronComposerFocusRescue::Hit {
    platform::AXElement element;
    std::string strategy;
    // The window the walk-up resolved (strategy "walk_up" only).
    std::optional<platform::AXElement> walkUpWindow;
};

// Holds references, so the accessibility, screens, clocks and defaults objects must outlive this
// instance.
ElectronComposerFocusRescue::ElectronComposerFocusRescue(platform::Accessibility& accessibility,
                                                         const platform::Screens& screens,
                                                         const concurrency::Clocks& clocks,
                                                         const ChannelDefaults& defaults, platform::Logger logger)
    : accessibility_(accessibility), screens_(screens), clocks_(clocks), defaults_(defaults),
      logger_(std::move(logger)) {}

// Built once on first use and shared by every caller.
const HostFamilySet& ElectronComposerFocusRescue::supportedBundleIDs() {
    static const HostFamilySet kBundles{HostFamily::claude, HostFamily::codex, HostFamily::chatGPTClassic};
    return kBundles;
}

// Only abNoWrite stops the write outright, and enforceFailOpen stops it only on a hard veto; every
// other policy writes.
ElectronComposerFocusRescue::WriteMode ElectronComposerFocusRescue::writeModeFor(ElectronPastePolicyState policy) {
    switch (policy) {
    case ElectronPastePolicyState::abNoWrite:
        return WriteMode::noWrite;
    case ElectronPastePolicyState::enforceFailOpen:
        return WriteMode::writeUnlessVetoed;
    case ElectronPastePolicyState::abWrite:
    case ElectronPastePolicyState::shadowObserve:
    case ElectronPastePolicyState::legacy:
        return WriteMode::write;
    }
    // Reached only for a value outside the listed enumerators.
    return WriteMode::write;
}

// Checks run in order and the first match names the reason; nullopt means the rescue proceeds.
std::optional<std::string> ElectronComposerFocusRescue::notApplicableReason(const Target& target) const {
    if (!target.bundle || !supportedBundleIDs().contains(*target.bundle)) {
        return "unsupported_bundle";
    }
    // A target in the claude host family whose captured subrole is AXLandmarkMain is logged and
    // skipped.
    if (isInHostFamily(HostFamily::claude, *target.bundle) && target.capturedSubrole == "AXLandmarkMain") {
        logger_.info("Focus rescue: skipping Claude Desktop AXLandmarkMain target (non-composer surface) to avoid "
                     "false-positive paste into hidden input; falling through to clipboardReady",
                     {{"ax_role", composerRoleText(target.capturedRole)}});
        return "landmark_main";
    }
    // A captured element that is already AXTextArea or AXTextField gets no search.
    if (target.capturedRole == "AXTextArea" || target.capturedRole == "AXTextField") {
        return "captured_role_text";
    }
    return std::nullopt;
}

// Copies every screen frame in the order the screens come; the primary height comes from the first
// frame at the origin.
void ElectronComposerFocusRescue::screenGeometry(Diagnostics& diag) const {
    diag.screenRects.clear();
    diag.primaryHeight = 0;
    bool primaryFound = false;
    for (const auto& screen : screens_.screens()) {
        diag.screenRects.push_back(screen.frame);
        if (!primaryFound && screen.frame.origin == platform::Point{0, 0}) {
            diag.primaryHeight = screen.frame.size.height;
            primaryFound = true;
        }
    }
    diag.screensDescription = axGeoScreensDescription(diag.screenRects);
}

// Climbs AXParent until an element with role AXWindow is found. It returns the element reached
// when the parent read fails, when the parent is not a non-null element, or when the 24 steps run
// out.
platform::AXElement ElectronComposerFocusRescue::walkUpToWindow(const platform::AXElement& start, Diagnostics& diag) {
    const AXReadContext read{accessibility_, clocks_};
    auto current = start;
    for (int step = 0; step < kComposerWalkUpSteps; ++step) {
        ++diag.walkUpHops;
        const auto role = timedAXCopyAttributeValue(read, current, platform::ax_attribute::role);
        // A failed role read is counted but does not stop the climb; the parent is still tried.
        if (!role) {
            ++diag.axErrorCount;
        } else if (const auto* text = role->asString()) {
            diag.rolesSeen.insert(*text);
            diag.topReachedRole = *text;
            if (*text == "AXWindow") {
                diag.windowResolvedFromCapture = true;
                return current;
            }
        }
        const auto parent = timedAXCopyAttributeValue(read, current, platform::ax_attribute::parent);
        if (!parent) {
            // An absent-attribute error is the normal top of the chain and is not counted; any
            // other error is.
            diag.axErrorCount += isAbsentAttributeError(parent.error()) ? 0 : 1;
            return current;
        }
        const auto* element = parent->asElement();
        // A value that is not an element, or a null element, ends the climb at the current
        // element.
        if (!element || element->isNull()) {
            return current;
        }
        current = *element;
    }
    return current; // the 25th element, its role unread
}

// Pre-order depth-first search: an element is tested before its children, and the first acceptable
// writable element ends the whole search through the early returns.
std::optional<platform::AXElement> ElectronComposerFocusRescue::findWritableComposer(const platform::AXElement& element,
                                                                                     int depth, Diagnostics& diag) {
    // Depth check comes before counting, so a capped element is neither visited nor counted.
    if (depth > kComposerMaxDepth) {
        diag.hitDepthCap = true;
        return std::nullopt;
    }
    ++diag.elementsVisited;
    diag.maxDepthReached = std::max(diag.maxDepthReached, depth);
    const AXReadContext read{accessibility_, clocks_};
    const auto roleValue = timedAXCopyAttributeValue(read, element, platform::ax_attribute::role);
    std::optional<std::string> role;
    if (!roleValue) {
        ++diag.axErrorCount;
    } else if (const auto* text = roleValue->asString()) {
        role = *text;
        diag.rolesSeen.insert(*text);
    }
    // Read lazily: only an AXTextField costs the extra attribute read. For example, a role
    // description of "Search text field" lowercases to contain "search", so the field is not
    // writable.
    auto looksLikeSearch = [&] {
        const auto description = axStringAttribute(read, platform::ax_attribute::roleDescription, element);
        if (!description) {
            return false;
        }
        const auto lowered = unicode::lowercased(*description);
        return lowered.find("search") != std::string::npos || lowered.find("url") != std::string::npos;
    };
    // AXTextArea is accepted whatever its description; an unreadable role is never writable.
    const bool writable = role == "AXTextArea" || (role == "AXTextField" && !looksLikeSearch());
    if (writable) {
        const auto frame = axElementFrame(read, element);
        // A missing frame is not degenerate; a frame of 0x20 is, because its width is under 1.
        const bool degenerate = frame && (frame->size.width < 1 || frame->size.height < 1);
        ++diag.nWritable;
        diag.hiddenCandidatesRejected += degenerate ? 1 : 0;
        AXGeoCandidate geo;
        geo.role = role.value_or("unknown");
        geo.depth = depth;
        geo.frame = frame;
        // On-screen status is computed against the geometry collected in screenGeometry before the
        // search began.
        geo.onScreen = axGeoOnScreen(frame, diag.screenRects, diag.primaryHeight, kComposerScreenTolerance);
        if (!diag.firstWritable) {
            diag.firstWritable = geo;
        }
        diag.nAnom += axGeoIsAnomalous(geo) ? 1 : 0;
        // A degenerate candidate is returned only when the visibility gate flag is off. With the
        // gate on, the search goes on into its children and then its siblings.
        if (!degenerate || !flagOnWhenStored(defaults_, injection_flag_key::electronComposerVisibilityGate)) {
            diag.selectedWritable = geo;
            return element;
        }
    }
    // Reached when the element is not writable or the gate passed over it.
    for (const auto attribute : kComposerChildAttributes) {
        const auto value = timedAXCopyAttributeValue(read, element, attribute);
        // An absent attribute is normal for most elements and is not counted as an error.
        if (!value) {
            diag.axErrorCount += isAbsentAttributeError(value.error()) ? 0 : 1;
            continue;
        }
        if (const auto* list = value->asArray()) {
            for (const auto& item : *list) {
                const auto* child = item.asElement();
                if (!child || child->isNull()) {
                    continue;
                }
                // A hit anywhere below returns straight up through every level.
                if (auto hit = findWritableComposer(*child, depth + 1, diag)) {
                    return hit;
                }
            }
        } else if (const auto* single = value->asElement(); single && !single->isNull()) {
            if (auto hit = findWritableComposer(*single, depth + 1, diag)) {
                return hit;
            }
        }
    }
    return std::nullopt;
}

// Runs strategy 1, then strategy 2 only if it failed, then turns the shared diagnostics into the
// probe and the summary whether or not a composer was found.
std::optional<ElectronComposerFocusRescue::Hit> ElectronComposerFocusRescue::search(const Target& target,
                                                                                    Diagnostics& diag,
                                                                                    ComposerTreeProbe& probe,
                                                                                    AXGeoProbeSummary& summary) {
    diag.capturedRole = target.capturedRole;
    // Screen geometry is taken once per search, before any candidate is classified.
    diag.geoStart = clocks_.continuousNow();
    screenGeometry(diag);
    std::optional<Hit> hit;
    // Strategy 1 runs only when a captured element exists.
    if (target.captured) {
        diag.strategy1Attempted = true;
        const auto top = walkUpToWindow(*target.captured, diag);
        // Searches from wherever the climb stopped, even when that element is not a window.
        if (auto found = findWritableComposer(top, 0, diag)) {
            // The window travels with the hit only when the climb truly reached an AXWindow;
            // otherwise `attempt` reads the focused window instead.
            hit = Hit{*found, "walk_up", diag.windowResolvedFromCapture ? std::optional(top) : std::nullopt};
        }
    }
    // Strategy 2 adds to the same diagnostics, so the visited, error and role counts cover both
    // searches.
    if (!hit) {
        diag.strategy2Attempted = true;
        if (auto found = findWritableComposer(accessibility_.applicationElement(target.pid), 0, diag)) {
            hit = Hit{*found, "app_root", std::nullopt};
        }
    }
    static const std::set<std::string, std::less<>> kContainerRoles = {"AXWindow", "AXApplication", "AXWebArea",
                                                                       "AXGroup", "AXScrollArea"};
    probe.axErrorCount = diag.axErrorCount;
    probe.rolesSeenEmpty = diag.rolesSeen.empty();
    // Untrusted takes priority. With no role read at all, the kind is dead when any error occurred
    // and cold otherwise. When roles were read but the captured role is a container role, the kind
    // is still cold; else it is alive.
    if (!accessibility_.isProcessTrusted()) {
        probe.kind = ComposerTreeProbe::Kind::untrusted;
    } else if (diag.rolesSeen.empty()) {
        probe.kind = diag.axErrorCount > 0 ? ComposerTreeProbe::Kind::dead : ComposerTreeProbe::Kind::cold;
    } else {
        probe.kind = target.capturedRole && kContainerRoles.contains(*target.capturedRole)
                         ? ComposerTreeProbe::Kind::cold
                         : ComposerTreeProbe::Kind::alive;
    }
    // The summary is filled on both a hit and a miss.
    summary.path = AXGeoProbeSummary::Path::dfs;
    summary.probeOn = flagOnWhenStored(defaults_, injection_flag_key::axGeoProbe);
    summary.gateOn = flagOnWhenStored(defaults_, injection_flag_key::electronComposerVisibilityGate);
    summary.first = diag.firstWritable;
    summary.selected = diag.selectedWritable;
    summary.altStatus = AXGeoProbeSummary::AltStatus::notRun;
    summary.nWritable = diag.nWritable;
    summary.nDegen = diag.hiddenCandidatesRejected;
    summary.nAnom = diag.nAnom;
    summary.visited = diag.elementsVisited;
    // Elapsed milliseconds from geoStart, clamped at 0 so the field is never negative.
    summary.elapsedMs = static_cast<int>(std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(clocks_.continuousNow() - diag.geoStart).count()));
    summary.screens = diag.screensDescription;
    // Only a miss is logged here; a hit is logged by focusCandidate or by the skip path in
    // `attempt`.
    if (!hit) {
        std::string roles;
        for (const auto& role : diag.rolesSeen) {
            // std::set keeps the roles sorted, so {"AXWindow","AXGroup"} joins to
            // "[AXGroup,AXWindow]".
            roles += (roles.empty() ? "" : ",") + role;
        }
        logger_.error("Focus rescue: no writable composer found",
                      {{"bundle", target.bundle},
                       {"captured_role", composerRoleText(target.capturedRole)},
                       {"s1", diag.strategy1Attempted},
                       {"s2", diag.strategy2Attempted},
                       {"walk_up_hops", diag.walkUpHops},
                       {"window_resolved", diag.windowResolvedFromCapture},
                       {"top_reached_role", composerRoleText(diag.topReachedRole)},
                       {"visited", diag.elementsVisited},
                       {"max_depth", diag.maxDepthReached},
                       {"hit_depth_cap", diag.hitDepthCap},
                       {"ax_errors", diag.axErrorCount},
                       {"hidden_rejected", diag.hiddenCandidatesRejected},
                       {"roles_seen", "[" + roles + "]"}});
    }
    return hit;
}

// Maps the read to t or f, and to n when the read fails or yields no boolean.
AXGeoTri ElectronComposerFocusRescue::readTri(const platform::AXElement& element, std::string_view attribute) {
    const auto value = rescueReadBool({accessibility_, clocks_}, attribute, element);
    return value ? (*value ? AXGeoTri::t : AXGeoTri::f) : AXGeoTri::n;
}

// Writes AXFocused=true and logs either the error code, returning false, or the success with the
// search counters.
bool ElectronComposerFocusRescue::focusCandidate(const platform::AXElement& candidate, const Target& target,
                                                 const std::string& strategy, const Diagnostics& diag) {
    const auto error = accessibility_.setAttributeValue(candidate, platform::ax_attribute::focused, true);
    if (error != platform::AXError::success) {
        logger_.error("Focus rescue: AXFocused write failed", {{"bundle", target.bundle},
                                                               {"ax_role", composerRoleText(target.capturedRole)},
                                                               {"strategy", strategy},
                                                               {"hidden_rejected", diag.hiddenCandidatesRejected},
                                                               {"ax_err", platform::axErrorCode(error)}});
        return false;
    }
    logger_.notice("Focus rescue: focused composer", {{"bundle", target.bundle},
                                                      {"ax_role", composerRoleText(target.capturedRole)},
                                                      {"strategy", strategy},
                                                      {"visited", diag.elementsVisited},
                                                      {"max_depth", diag.maxDepthReached},
                                                      {"hidden_rejected", diag.hiddenCandidatesRejected}});
    return true;
}

// Resets the caller's records, applies the applicability checks and searches. It then studies the
// candidate, judges its credibility and writes focus unless the mode says to skip.
FocusRescueAttemptOutcome ElectronComposerFocusRescue::attempt(const Target& target, WriteMode mode,
                                                               ComposerTreeProbe& probe, AXGeoProbeSummary& summary) {
    // Cleared first so a not-applicable return leaves no stale data from an earlier call.
    probe = {};
    summary = {};
    if (auto reason = notApplicableReason(target)) {
        return FocusRescueAttemptOutcome::notApplicable(std::move(*reason));
    }
    Diagnostics diag;
    const auto hit = search(target, diag, probe, summary);
    if (!hit) {
        return FocusRescueAttemptOutcome::notApplicable("no_writable_found");
    }
    const AXReadContext read{accessibility_, clocks_};
    // When the short timeout cannot be set, every study read is skipped, but the focus write below
    // may still happen.
    const bool timeoutSet =
        accessibility_.setMessagingTimeout(hit->element, kComposerStudyTimeoutSeconds) == platform::AXError::success;
    FocusRescueAttempt result;
    result.candidate = hit->element;
    result.strategy = hit->strategy;
    result.geo = diag.selectedWritable;
    result.candidateRole = diag.selectedWritable ? std::optional(diag.selectedWritable->role) : target.capturedRole;
    // frozenWindow is the resolved walk-up window, else the application's AXFocusedWindow read
    // under the short timeout.
    if (hit->walkUpWindow) {
        result.frozenWindow = hit->walkUpWindow;
    } else {
        const auto application = accessibility_.applicationElement(target.pid);
        const bool appLowered =
            accessibility_.setMessagingTimeout(application, kComposerStudyTimeoutSeconds) == platform::AXError::success;
        result.frozenWindow = axElementAttribute(read, platform::ax_attribute::focusedWindow, application);
        // The application's timeout is restored only if it was lowered.
        if (appLowered) {
            static_cast<void>(accessibility_.setMessagingTimeout(application, kInjectionMessagingTimeoutSeconds));
        }
    }
    // Before-write facts come only from the candidate whose timeout was lowered.
    if (timeoutSet) {
        result.study.enabled = readTri(hit->element, platform::ax_attribute::enabled);
        result.study.focusedBefore = readTri(hit->element, platform::ax_attribute::focused);
        result.study.rawRoleDescription =
            axStringAttribute(read, platform::ax_attribute::roleDescription, hit->element);
        result.study.identifier = axStringAttribute(read, platform::ax_attribute::identifier, hit->element);
        result.study.subrole = axStringAttribute(read, platform::ax_attribute::subrole, hit->element);
    }
    // Role and geometry come from the selected candidate. The description, subrole, identifier and
    // enabled come from the study, so they stay absent or n when the study was skipped.
    ElectronLandingCredibility::Input input;
    input.role = diag.selectedWritable ? std::optional(diag.selectedWritable->role) : target.capturedRole;
    input.frame = diag.selectedWritable ? diag.selectedWritable->frame : std::nullopt;
    input.onScreen = diag.selectedWritable ? diag.selectedWritable->onScreen : AXGeoOnScreen::na;
    input.rawRoleDescription = result.study.rawRoleDescription;
    input.subrole = result.study.subrole;
    input.identifier = result.study.identifier;
    input.enabled = result.study.enabled;
    const auto reasons = ElectronLandingCredibility::evaluate(input);
    result.credibility = ElectronLandingCredibility::Verdict::from(reasons);
    // Reasons are logged even when they do not stop the write.
    if (reasons) {
        logger_.notice("Focus rescue would_veto (shadow)",
                       {{"bundle", target.bundle},
                        {"strategy", hit->strategy},
                        {"candidate_role", composerRoleText(result.candidateRole)},
                        {"reasons", ElectronLandingCredibility::reasonsText(reasons)}});
    }
    // noWrite always skips; writeUnlessVetoed skips only on geometry_offscreen,
    // geometry_degenerate or subrole_search. For example, reasons ["geometry_narrow"] under
    // enforce still write.
    const bool skip = mode == WriteMode::noWrite ||
                      (mode == WriteMode::writeUnlessVetoed && ElectronLandingCredibility::hasHardVeto(reasons));
    if (skip) {
        result.writeDisposition = mode == WriteMode::noWrite ? FocusRescueAttempt::WriteDisposition::skippedNoWrite()
                                                             : FocusRescueAttempt::WriteDisposition::skippedVeto();
        logger_.notice("Focus rescue write skipped",
                       {{"bundle", target.bundle},
                        {"strategy", hit->strategy},
                        {"mode", mode == WriteMode::noWrite ? "ab_no_write" : "enforce_veto"},
                        {"candidate_role", composerRoleText(result.candidateRole)}});
    } else {
        result.writeDisposition =
            FocusRescueAttempt::WriteDisposition::performed(focusCandidate(hit->element, target, hit->strategy, diag));
        if (timeoutSet) {
            result.study.focusedAfter = readTri(hit->element, platform::ax_attribute::focused);
        }
    }
    // Restores the candidate's timeout after all reads, including focusedAfter.
    if (timeoutSet) {
        static_cast<void>(accessibility_.setMessagingTimeout(hit->element, kInjectionMessagingTimeoutSeconds));
    }
    return FocusRescueAttemptOutcome::attempt(std::move(result));
}

// Same checks and search as `attempt`, but with no study, no credibility check and no skip. It
// returns false when the rescue does not apply, when nothing is found, or when the write fails.
bool ElectronComposerFocusRescue::rescueFocus(const Target& target, ComposerTreeProbe& probe,
                                              AXGeoProbeSummary& summary) {
    probe = {};
    summary = {};
    if (notApplicableReason(target)) {
        return false;
    }
    Diagnostics diag;
    const auto hit = search(target, diag, probe, summary);
    return hit && focusCandidate(hit->element, target, hit->strategy, diag);
}

// Studies the captured element directly under short timeouts. Every timeout it lowers is restored
// before it returns, except when lowering the captured element's own timeout fails.
DirectComposerProbeResult
ElectronComposerFocusRescue::probeDirectComposer(const std::optional<platform::AXElement>& captured, std::int32_t pid,
                                                 const std::optional<std::string>& capturedRole,
                                                 const std::optional<std::string>& capturedSubrole) {
    DirectComposerProbeResult result;
    // No captured element returns the default result untouched.
    if (!captured) {
        return result;
    }
    if (accessibility_.setMessagingTimeout(*captured, kComposerStudyTimeoutSeconds) != platform::AXError::success) {
        result.status = DirectComposerProbeResult::Status::skippedTimeout;
        return result;
    }
    const AXReadContext read{accessibility_, clocks_};
    const auto frame = axElementFrame(read, *captured);
    // The window comes from the element's AXWindow, else from the application's focused window.
    auto window = axElementAttribute(read, platform::ax_attribute::window, *captured);
    std::optional<platform::AXElement> loweredApplication;
    if (!window) {
        const auto application = accessibility_.applicationElement(pid);
        if (accessibility_.setMessagingTimeout(application, kComposerStudyTimeoutSeconds) ==
            platform::AXError::success) {
            loweredApplication = application;
            window = axElementAttribute(read, platform::ax_attribute::focusedWindow, application);
        }
    }
    std::optional<platform::Rect> windowFrame;
    // The window's timeout is lowered just for its frame read and restored right after.
    if (window &&
        accessibility_.setMessagingTimeout(*window, kComposerStudyTimeoutSeconds) == platform::AXError::success) {
        windowFrame = axElementFrame(read, *window);
        static_cast<void>(accessibility_.setMessagingTimeout(*window, kInjectionMessagingTimeoutSeconds));
    }
    if (loweredApplication) {
        static_cast<void>(accessibility_.setMessagingTimeout(*loweredApplication, kInjectionMessagingTimeoutSeconds));
    }
    // A throwaway Diagnostics used only to gather the screen geometry.
    Diagnostics displays;
    screenGeometry(displays);
    result.onScreen = axGeoOnScreen(frame, displays.screenRects, displays.primaryHeight, kComposerScreenTolerance);
    result.identifier = axStringAttribute(read, platform::ax_attribute::identifier, *captured);
    const auto description = axStringAttribute(read, platform::ax_attribute::roleDescription, *captured);
    // A subrole supplied by the caller is preferred over a fresh read.
    const auto subrole =
        capturedSubrole ? capturedSubrole : axStringAttribute(read, platform::ax_attribute::subrole, *captured);
    const auto placeholder = axStringAttribute(read, platform::ax_attribute::placeholderValue, *captured);
    // An empty placeholder counts as none.
    result.hasPlaceholder = placeholder && !placeholder->empty();
    // Enabled is passed as n, since it is not read here.
    ElectronLandingCredibility::Input input{capturedRole, description, subrole,        result.identifier,
                                            AXGeoTri::n,  frame,       result.onScreen};
    // Stored as text, "none" when no reason applies.
    result.negativeVeto = ElectronLandingCredibility::reasonsText(ElectronLandingCredibility::evaluate(input));
    result.verdict = ElectronLandingDirectComposerProbe::verdict(frame, windowFrame, result.onScreen);
    result.geoToken = ElectronLandingDirectComposerProbe::geoToken(frame, windowFrame);
    // Restored only on this path; every earlier return after a successful lowering already
    // restored what it lowered.
    static_cast<void>(accessibility_.setMessagingTimeout(*captured, kInjectionMessagingTimeoutSeconds));
    result.status = DirectComposerProbeResult::Status::ran;
    return result;
}

} // namespace orvane
