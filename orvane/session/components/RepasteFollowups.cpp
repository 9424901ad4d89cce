/*
 * Implements the two re-paste watches. Each arming first ends the running watch of its kind as
 * superseded, bumps that kind's generation, stores the session and arm, installs a global key-down
 * monitor and starts a ten-second window task in the runtime's scope. The monitor keeps only the
 * user's Command-V, reads the frontmost application at once and posts it with the generation to
 * the main executor. There the handler checks the generation, the watch and the target before
 * recording a re-paste. Every record reads the session and arm, so each one is written before
 * endFollowupWatch clears them.
 */
#include "orvane/session/components/RepasteFollowups.h"

#include "concurrency/Cancellation.h"
#include "concurrency/MainExecutor.h"
#include "concurrency/Runtime.h"
#include "concurrency/ServiceScope.h"
#include "concurrency/Sleep.h"
#include "concurrency/Spawn.h"
#include "orvane/injection/targeting/UnknownHostBlindFloor.h"
#include "orvane/session/rules/UserPasteKey.h"
#include "platform/KeyboardEvents.h"
#include "platform/Pasteboard.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace orvane {
namespace {

// The first two are the trace event names. The rest are outcome tokens written into each record's
// outcome field.
constexpr std::string_view kElectronLandingFollowupEvent = "electron_landing_followup";
constexpr std::string_view kUnknownHostFollowupEvent = "blind_unknown_host_followup";
constexpr std::string_view kFollowupSuperseded = "censored_superseded";
constexpr std::string_view kFollowupMonitorUnavailable = "censored_monitor_unavailable";
constexpr std::string_view kFollowupWindowElapsed = "window_elapsed";
constexpr std::string_view kElectronRepaste = "repaste";
constexpr std::string_view kUnknownHostRepaste = "repaste_within_10s";

// Clearing sessionID and arm makes isWatching() false. Generation, monitor and window stay as they
// are, so callers drop the monitor themselves.
template <class Watch>
void endFollowupWatch(Watch& watch) {
    watch.sessionID.reset();
    watch.arm.reset();
}

} // namespace

// The constructor is private, so make_shared cannot reach it. Creation goes through a shared_ptr
// because the monitors and windows use weak_from_this.
std::shared_ptr<RepasteFollowups> RepasteFollowups::make(Dependencies dependencies) {
    return std::shared_ptr<RepasteFollowups>(new RepasteFollowups(std::move(dependencies)));
}

RepasteFollowups::RepasteFollowups(Dependencies dependencies) : dependencies_(std::move(dependencies)) {}

void RepasteFollowups::assertOnMain() const {
    assert(dependencies_.runtime.main().isCurrent());
}

std::int64_t RepasteFollowups::uptimeMillis() const {
    const auto uptime = dependencies_.runtime.clocks().uptime().time_since_epoch();
    // The uptime is converted to fractional milliseconds and rounded; for example, 1234.6 ms gives
    // 1235.
    return std::llround(std::chrono::duration<double, std::milli>(uptime).count());
}

std::int64_t RepasteFollowups::repasteDelayMillis(std::int64_t dispatchedAtUptimeMillis) const {
    // The delay is clamped at zero: dispatched at 5000 with uptime now 4990 gives 0, not -10.
    return std::max<std::int64_t>(0, uptimeMillis() - dispatchedAtUptimeMillis);
}

std::optional<concurrency::Subscription>
RepasteFollowups::installMonitor(std::function<void(const platform::KeyEvent&)> handler) {
    // An empty optional means no global monitor could be installed, and each arming handles that
    // case.
    return dependencies_.keyboard.addGlobalMonitor(platform::key_event_mask::keyDown, std::move(handler));
}

RepasteFollowups::~RepasteFollowups() {
    // Cancels the window task of each kind that has one.
    for (const auto* window : {&electron_.window, &unknownHost_.window}) {
        if (*window) {
            (*window)->cancel();
        }
    }
}

// A window ends its watch only while the generation is still its own; a newer arming makes an older window harmless.
concurrency::TaskHandle<void> RepasteFollowups::startWindow(std::function<void(RepasteFollowups&)> end) {
    // In the runtime's scope: a quit ends a window that is still open without deciding anything.
    return dependencies_.runtime.scope().spawn(
        dependencies_.runtime.main(),
        [](std::weak_ptr<RepasteFollowups> weak,
           std::function<void(RepasteFollowups&)> windowEnd) -> concurrency::Task<void> {
            // Cancellation is checked only after the sleep returns; a cancelled window then
            // returns without calling end.
            co_await concurrency::sleepForIgnoringCancellation(kWindow);
            if (concurrency::isCancelled()) {
                co_return;
            }
            // If the component is already gone, the window does nothing.
            if (const auto followups = weak.lock()) {
                windowEnd(*followups);
            }
        }(weak_from_this(), std::move(end)));
}

// ---- Electron landing.

void RepasteFollowups::armElectronLanding(const platform::Uuid& sessionID, ElectronLandingRepasteArm arm,
                                          std::string mode) {
    assertOnMain();
    // This must come before the new fields are stored: the superseded record reads the mode, arm
    // and session of the old watch.
    finishElectronLanding(kFollowupSuperseded);
    // The new generation is captured by the monitor and the window, and every later event is
    // compared against it.
    const std::uint64_t generation = ++electron_.generation;
    electron_.sessionID = sessionID;
    electron_.arm = std::move(arm);
    electron_.mode = std::move(mode);
    auto monitor = installMonitor([weak = weak_from_this(), &main = dependencies_.runtime.main(),
                                   &workspace = dependencies_.workspace, generation](const platform::KeyEvent& event) {
        if (!isUserCommandV(event)) {
            return;
        }
        // The frontmost application is read when the key arrives, before the hop to main, so the
        // bundle is the one at the moment of the press.
        const auto front = workspace.frontmostApplication();
        std::optional<std::string> bundle = front ? front->bundleIdentifier : std::nullopt;
        main.post([weak, generation, bundle = std::move(bundle)] {
            if (const auto followups = weak.lock()) {
                followups->handleElectronLandingUserPaste(generation, bundle);
            }
        });
    });
    // The record is written while arm and session are still set, then the watch ends. No window is
    // started.
    if (!monitor) {
        recordElectronLanding(kFollowupMonitorUnavailable);
        endFollowupWatch(electron_);
        return;
    }
    electron_.monitor = std::move(monitor);
    if (electron_.window) {
        electron_.window->cancel(); // its generation is gone: it ends without effect
    }
    // The window ends the watch only if no newer arming or reset has moved the generation.
    electron_.window = startWindow([generation](RepasteFollowups& followups) {
        if (followups.electron_.generation == generation) {
            followups.finishElectronLanding(kFollowupWindowElapsed);
        }
    });
}

void RepasteFollowups::handleElectronLandingUserPaste(std::uint64_t generation,
                                                      const std::optional<std::string>& frontmostBundle) {
    assertOnMain();
    // A stale generation, an ended watch, an unknown frontmost app or a different bundle is
    // ignored, and the monitor keeps listening.
    if (generation != electron_.generation || !electron_.isWatching() || !frontmostBundle ||
        *frontmostBundle != electron_.arm->bundleIdentifier) {
        return; // the watch goes on
    }
    // For example, dispatched at 12000 and handled at uptime 15400 gives a delay of 3400 ms.
    const std::int64_t delay = repasteDelayMillis(electron_.arm->dispatchedAtUptimeMillis);
    recordElectronLanding(kElectronRepaste, {{"elp_repaste_delay_ms", std::to_string(delay)}});
    // The window is left running; when it ends, finishElectronLanding sees no watch and records
    // nothing.
    electron_.monitor.reset();
    endFollowupWatch(electron_);
}

void RepasteFollowups::finishElectronLanding(std::string_view outcome) {
    assertOnMain();
    if (electron_.isWatching()) {
        recordElectronLanding(outcome);
        endFollowupWatch(electron_);
    }
    electron_.monitor.reset();
}

void RepasteFollowups::recordElectronLanding(std::string_view outcome, DiagnosticFields extra) {
    // The extra fields go in first, so the fixed keys below overwrite any extra entry with the
    // same name.
    DiagnosticFields metadata = std::move(extra);
    metadata["elp_followup"] = std::string(outcome);
    metadata["elp_mode"] = electron_.mode;
    metadata["elp_bundle"] = electron_.arm->bundleIdentifier;
    dependencies_.trace(kElectronLandingFollowupEvent, *electron_.sessionID, std::move(metadata));
}

// ---- Unknown host.

void RepasteFollowups::armUnknownHostBlind(const platform::Uuid& sessionID, UnknownHostBlindPasteRepasteArm arm,
                                           std::int64_t clientTotalMilliseconds) {
    assertOnMain();
    finishUnknownHostBlind(kFollowupSuperseded);
    const std::uint64_t generation = ++unknownHost_.generation;
    unknownHost_.sessionID = sessionID;
    unknownHost_.arm = std::move(arm);
    // A negative total is stored as 0; for example, -5 becomes 0, and 0 later suppresses the
    // report.
    unknownHost_.clientTotalMilliseconds = std::max<std::int64_t>(0, clientTotalMilliseconds);
    auto monitor = installMonitor([weak = weak_from_this(), &main = dependencies_.runtime.main(),
                                   &workspace = dependencies_.workspace, generation](const platform::KeyEvent& event) {
        if (!isUserCommandV(event)) {
            return;
        }
        const auto front = workspace.frontmostApplication();
        // The pid is kept too, because here the match is on the process, not just the bundle.
        std::optional<std::int32_t> pid = front ? std::optional(front->pid) : std::nullopt;
        std::optional<std::string> bundle = front ? front->bundleIdentifier : std::nullopt;
        main.post([weak, generation, pid, bundle = std::move(bundle)] {
            if (const auto followups = weak.lock()) {
                followups->handleUnknownHostBlindUserPaste(generation, pid, bundle);
            }
        });
    });
    if (!monitor) {
        // Unlike the Electron path, this goes through finishUnknownHostBlind. The watch was just
        // set, so it records monitor_unavailable, ends the watch and drops the monitor.
        finishUnknownHostBlind(kFollowupMonitorUnavailable);
        return;
    }
    unknownHost_.monitor = std::move(monitor);
    if (unknownHost_.window) {
        unknownHost_.window->cancel(); // its generation is gone: it ends without effect
    }
    unknownHost_.window = startWindow([generation](RepasteFollowups& followups) {
        if (followups.unknownHost_.generation == generation) {
            followups.finishUnknownHostBlind(kFollowupWindowElapsed);
        }
    });
}

void RepasteFollowups::handleUnknownHostBlindUserPaste(std::uint64_t generation,
                                                       std::optional<std::int32_t> frontmostPid,
                                                       const std::optional<std::string>& frontmostBundle) {
    assertOnMain();
    if (generation != unknownHost_.generation || !unknownHost_.isWatching()) {
        return;
    }
    const auto& arm = *unknownHost_.arm;
    // Another process of the same bundle, or a clipboard that changed since the paste, is not a re-paste of ours.
    const bool sameProcess = frontmostPid && *frontmostPid == arm.processIdentifier && frontmostBundle &&
                             *frontmostBundle == arm.bundleIdentifier;
    // A changed change count means the clipboard was rewritten since our paste. The clipboard must
    // also still classify as dictation transient text.
    if (!sameProcess || dependencies_.pasteboard.changeCount() != arm.clipboardChangeCount ||
        classifyClipboard(dependencies_.pasteboard) != UnknownHostClipboardMetadata::dictationTransientText) {
        return; // the watch goes on
    }
    const platform::Uuid sessionID = *unknownHost_.sessionID;
    const std::int64_t delay = repasteDelayMillis(arm.dispatchedAtUptimeMillis);
    recordUnknownHostBlind(kUnknownHostRepaste, {{"repaste_delay_ms", std::to_string(delay)}});
    // The report is made only for a known total of at least 1 ms and only when a callback was
    // supplied.
    if (unknownHost_.clientTotalMilliseconds >= 1 && dependencies_.reportBlindRepaste) {
        dependencies_.reportBlindRepaste(sessionID, unknownHost_.clientTotalMilliseconds);
    }
    unknownHost_.monitor.reset();
    endFollowupWatch(unknownHost_);
}

void RepasteFollowups::finishUnknownHostBlind(std::string_view outcome) {
    assertOnMain();
    if (unknownHost_.isWatching()) {
        recordUnknownHostBlind(outcome);
        endFollowupWatch(unknownHost_); // the whole arm, change count included
    }
    unknownHost_.monitor.reset();
}

void RepasteFollowups::recordUnknownHostBlind(std::string_view outcome, DiagnosticFields extra) {
    // The outcome token is stored under inject_blind_repaste_suspected, after any extra fields.
    DiagnosticFields metadata = std::move(extra);
    metadata["inject_blind_repaste_suspected"] = std::string(outcome);
    metadata["bundle"] = unknownHost_.arm->bundleIdentifier;
    dependencies_.trace(kUnknownHostFollowupEvent, *unknownHost_.sessionID, std::move(metadata));
}

// ---- Both.

void RepasteFollowups::removeMonitors() {
    // The watches stay armed, so no user paste can be seen anymore. Each window still ends its
    // watch and records window_elapsed.
    assertOnMain();
    electron_.monitor.reset();
    unknownHost_.monitor.reset();
}

void RepasteFollowups::reset() {
    assertOnMain();
    // Bumping the generation first makes any key press already posted, and any running window, of
    // the old watch do nothing.
    ++electron_.generation;
    electron_.monitor.reset();
    endFollowupWatch(electron_);
    ++unknownHost_.generation;
    unknownHost_.monitor.reset();
    endFollowupWatch(unknownHost_);
}

} // namespace orvane
