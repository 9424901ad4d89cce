/*
 * Arms a global key-down monitor that logs a Command-V the user presses by hand, then removes it
 * after kWatchDuration. The handler drops events that carry the synthetic tag and, unless the
 * bundle is the "nil" wildcard, any press made while another application is frontmost. The monitor
 * and its generation live in a shared State, so the delayed expiry can hold only a weak pointer to
 * it. Each successful arming raises the generation, and an expiry clears the monitor only if no
 * later arming has happened since it was scheduled.
 */
#include "orvane/injection/routes/BlindPasteRepasteMonitor.h"

#include "concurrency/Executor.h"
#include "orvane/injection/routes/SyntheticEventTag.h"
#include "platform/KeyboardEvents.h"
#include "platform/Workspace.h"

namespace orvane {
namespace {

// A bundle equal to this literal skips the frontmost-application check, so a press in any
// application is logged.
constexpr std::string_view kAnyApplication = "nil";

// Needs only the command bit and key code v, so a Command-Shift-V also counts.
bool repasteIsCommandV(const platform::KeyEvent& event) {
    return (event.modifierFlags & platform::modifier_flag::command) != 0 && event.keyCode == platform::key_code::v;
}

} // namespace

BlindPasteRepasteMonitor::BlindPasteRepasteMonitor(platform::KeyboardEvents& keyboard,
                                                   const platform::Workspace& workspace, concurrency::Executor& main,
                                                   platform::Logger logger)
    : keyboard_(keyboard), workspace_(workspace), main_(main), logger_(std::move(logger)) {}

void BlindPasteRepasteMonitor::arm(std::string_view origin, std::string_view bundleIdentifier, std::string_view label) {
    // The earlier subscription is dropped first, so if the add below is refused, no monitor is
    // left armed at all.
    disarm();
    // The string_view arguments are copied into owned strings, because the handler runs long after
    // arm returns; the workspace is captured by reference.
    auto handler = [&workspace = workspace_, logger = logger_, origin = std::string(origin),
                    bundle = std::string(bundleIdentifier),
                    label = std::string(label)](const platform::KeyEvent& event) {
        if (!repasteIsCommandV(event) || event.sourceUserData == kSyntheticEventTag) {
            return;
        }
        if (bundle != kAnyApplication) {
            const auto front = workspace.frontmostApplication();
            if (!front || front->bundleIdentifier != bundle) {
                return;
            }
        }
        logger.notice(label + " suspected_manual_repaste", {{"origin", origin}, {"bundle", bundle}});
    };
    auto monitor = keyboard_.addGlobalMonitor(platform::key_event_mask::keyDown, std::move(handler));
    // On refusal the generation is left as it was, so an expiry still pending from an earlier
    // arming keeps its number.
    if (!monitor) {
        return;
    }
    state_->monitor = std::move(monitor);
    // For example, if the generation goes from 3 to 4, an expiry posted for 3 later finds 4 and
    // leaves the new monitor alone.
    const int generation = ++state_->generation;
    // The expiry outlives nothing: once the monitor is gone, or armed again, it does nothing.
    static_cast<void>(main_.postAfter(kWatchDuration, [weak = std::weak_ptr<State>(state_), generation] {
        // The lock fails once the monitor object is destroyed, and then the expiry does nothing.
        const auto state = weak.lock();
        if (state && state->generation == generation) {
            state->monitor.reset();
        }
    }));
}

void BlindPasteRepasteMonitor::disarm() {
    state_->monitor.reset();
}

bool BlindPasteRepasteMonitor::isArmed() const {
    return state_->monitor.has_value();
}

int BlindPasteRepasteMonitor::generation() const {
    return state_->generation;
}

} // namespace orvane
