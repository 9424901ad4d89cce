/*
 * Records which applications become active during an observation window so callers can tell
 * whether, when and to which process focus moved. beginWindow clears the samples and count,
 * snapshots the current frontmost application and registers one workspace observer if none exists.
 * The observer stamps each activation with system uptime and passes it to record on the main
 * thread, which appends it and trims the list. stopObserving drops the registration;
 * lastActivation searches the kept samples newest first.
 */
#include "orvane/injection/targeting/FrontmostActivationTracker.h"

#include "concurrency/Runtime.h"
#include "platform/Workspace.h"

#include <cassert>
#include <chrono>

namespace orvane {

FrontmostActivationTracker::FrontmostActivationTracker(concurrency::Runtime& runtime, platform::Workspace& workspace)
    : runtime_(runtime), workspace_(workspace) {}

// The check only runs when assert is compiled in (NDEBUG unset); release builds skip it.
void FrontmostActivationTracker::assertMainThread() const {
    assert(runtime_.main().isCurrent() && "the activation tracker belongs to the main thread");
}

void FrontmostActivationTracker::beginWindow() {
    assertMainThread();
    samples_.clear();
    activationCount_ = 0;
    if (const auto front = workspace_.frontmostApplication()) {
        frontmostPidAtWindowStart_ = front->pid;
        frontmostBundleIDAtWindowStart_ = front->bundleIdentifier;
    } else {
        frontmostPidAtWindowStart_.reset();
        frontmostBundleIDAtWindowStart_.reset();
    }
    // Restarting an open window keeps the existing registration, so repeated beginWindow calls
    // never add a second observer or count one activation twice.
    if (observerToken_) {
        return;
    }
    // The callback holds only a weak pointer, so a notification arriving after the tracker is gone
    // does nothing; weak_from_this is empty unless a shared_ptr owns the tracker.
    std::weak_ptr<FrontmostActivationTracker> weak = weak_from_this();
    observerToken_ = workspace_.addObserver(platform::WorkspaceEvent::didActivateApplication,
                                            [weak](const platform::WorkspaceNotification& notification) {
                                                if (auto tracker = weak.lock()) {
                                                    tracker->handleActivation(notification);
                                                }
                                            });
}

void FrontmostActivationTracker::stopObserving() {
    assertMainThread();
    observerToken_.reset();
}

// Runs on the workspace's notification thread: only the stamp and the plain values are taken here.
void FrontmostActivationTracker::handleActivation(const platform::WorkspaceNotification& notification) {
    if (!notification.application) {
        return;
    }
    FrontmostActivationSample sample{
        std::chrono::duration<double>(runtime_.clocks().uptime().time_since_epoch()).count(),
        notification.application->pid, notification.application->bundleIdentifier};
    auto& main = runtime_.main();
    if (main.isCurrent()) {
        record(std::move(sample));
        return;
    }
    main.post([weak = weak_from_this(), sample = std::move(sample)]() mutable {
        if (auto tracker = weak.lock()) {
            tracker->record(std::move(sample));
        }
    });
}

void FrontmostActivationTracker::record(FrontmostActivationSample sample) {
    assertMainThread();
    ++activationCount_;
    samples_.push_back(std::move(sample));
    // Keeps the newest entries: at 65 samples one is erased from the front, while activationCount_
    // still counts all 65.
    if (samples_.size() > kMaximumSamples) {
        samples_.erase(samples_.begin(),
                       samples_.begin() + static_cast<std::ptrdiff_t>(samples_.size() - kMaximumSamples));
    }
}

std::optional<FrontmostActivationSample>
FrontmostActivationTracker::lastActivation(std::int32_t pid, const std::optional<std::string>& bundleID) const {
    assertMainThread();
    for (auto it = samples_.rbegin(); it != samples_.rend(); ++it) {
        if (it->pid == pid && it->bundleID == bundleID) {
            return *it;
        }
    }
    return std::nullopt;
}

} // namespace orvane
