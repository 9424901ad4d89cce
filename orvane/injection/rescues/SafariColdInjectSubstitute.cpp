/*
 * Picks a substitute injection target when Safari's captured focus is a cold container. `resolve`
 * first requires the walk root to belong to the captured process, then gives the root a short
 * messaging timeout and runs the shared breadth-first walk within `kSafariColdBudget`. It accepts
 * only a walk that drained the tree and found exactly one settable AXTextArea under the main
 * landmark. Every exit logs one `safari_cold_substitute` record, and each exit after the pid check
 * calls `restore`, so the root and the captured element end with
 * `kInjectionMessagingTimeoutSeconds`.
 */
#include "orvane/injection/rescues/SafariColdInjectSubstitute.h"

#include "orvane/injection/rescues/SafariColdTreeWalk.h"
#include "orvane/injection/targeting/AXReadHelpers.h"

#include <algorithm>

namespace orvane {

// Built once on first call; the set holds only the Safari family.
const HostFamilySet& SafariColdInjectSubstitute::safariBundleIDs() {
    static const HostFamilySet kBundles{HostFamily::safari};
    return kBundles;
}

// The transparent `std::less<>` lets callers test membership with a `std::string_view` without
// building a `std::string`.
const std::set<std::string, std::less<>>& SafariColdInjectSubstitute::containerRoles() {
    static const std::set<std::string, std::less<>> kRoles = {"AXGroup", "AXWebArea"};
    return kRoles;
}

std::optional<SafariColdInjectResolution>
SafariColdInjectSubstitute::resolve(const AXReadContext& context, const FocusedElementCapture& capture,
                                    const std::optional<platform::AXElement>& root, std::int32_t ownPid,
                                    const platform::Logger& logger) {
    // Both alternatives are caller-owned arguments, so the reference stays valid for the whole
    // call.
    const auto& walkRoot = root ? *root : capture.element;
    auto& accessibility = context.accessibility;
    const auto rootPid = accessibility.pid(walkRoot);
    // An unreadable pid counts as a mismatch; "pid_self" is logged only when the root was read as
    // belonging to this process (`ownPid`).
    if (!rootPid || *rootPid != capture.processIdentifier) {
        logger.error("safari_cold_substitute",
                     {{"resolved", "no"}, {"skip", rootPid && *rootPid == ownPid ? "pid_self" : "pid_mismatch"}});
        return std::nullopt;
    }
    // Used on every exit after the pid check; when the walk root is the captured element, its
    // timeout is set only once.
    auto restore = [&] {
        static_cast<void>(accessibility.setMessagingTimeout(walkRoot, kInjectionMessagingTimeoutSeconds));
        if (walkRoot != capture.element) {
            static_cast<void>(accessibility.setMessagingTimeout(capture.element, kInjectionMessagingTimeoutSeconds));
        }
    };
    // Even when lowering fails, `restore` still runs, so both elements are left with the injection
    // timeout.
    if (accessibility.setMessagingTimeout(walkRoot, kSafariColdTimeoutSeconds) != platform::AXError::success) {
        logger.error("safari_cold_substitute", {{"resolved", "no"}, {"skip", "timeout"}});
        restore();
        return std::nullopt;
    }
    // The walk's deadline is this instant plus the 150 ms budget, and elapsed time is measured on
    // the same uptime clock.
    const auto start = context.clocks.uptime();
    const auto walk = walkSafariColdTree(context, walkRoot, start + kSafariColdBudget);
    const auto elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(context.clocks.uptime() - start).count();
    std::vector<const SafariColdWalkCandidate*> kept;
    int underMainSettable = 0;
    // `underMainSettable` counts settable candidates under main of any role, while `kept` narrows
    // them to AXTextArea. Example: a settable AXTextField and a settable AXTextArea both under
    // main give a count of 2 and one kept candidate, so the walk resolves. Two text areas give two
    // kept candidates and no resolution.
    for (const auto& c : walk.candidates) {
        underMainSettable += c.settable && c.underLandmarkMain ? 1 : 0;
        if (c.settable && c.underLandmarkMain && c.role == "AXTextArea") {
            kept.push_back(&c);
        }
    }
    // Counts every text input the walk listed, settable or not.
    const auto editable = static_cast<int>(walk.candidates.size());
    // A "maxNodes" or "deadline" walk is rejected even with one match, because the elements it
    // never visited could hold another.
    if (walk.termination != "drained" || kept.size() != 1) {
        logger.error("safari_cold_substitute", {{"resolved", "no"},
                                                {"editable", editable},
                                                {"under_main_settable", underMainSettable},
                                                {"visited", walk.visited},
                                                {"elapsed_ms", elapsedMs},
                                                {"term", walk.termination}});
        restore();
        return std::nullopt;
    }
    const auto& chosen = *kept.front();
    // The subrole is read only for the chosen element, not during the walk.
    SafariColdInjectResolution resolution{chosen.element,
                                          chosen.role,
                                          axStringAttribute(context, platform::ax_attribute::subrole, chosen.element),
                                          chosen.focused,
                                          chosen.depth,
                                          editable,
                                          1,
                                          walk.visited,
                                          elapsedMs,
                                          walk.termination};
    // Set directly on the chosen element, whatever the walk did with that element's timeout.
    static_cast<void>(accessibility.setMessagingTimeout(chosen.element, kInjectionMessagingTimeoutSeconds));
    // A successful resolution is logged at error level too, like every other outcome.
    logger.error("safari_cold_substitute", {{"resolved", "yes"},
                                            {"role", resolution.role},
                                            {"depth", resolution.depth},
                                            {"editable", resolution.totalEditable},
                                            {"under_main_settable", resolution.underMainSettable},
                                            {"visited", resolution.visited},
                                            {"elapsed_ms", resolution.elapsedMs},
                                            {"term", resolution.termination}});
    restore();
    return resolution;
}

} // namespace orvane
