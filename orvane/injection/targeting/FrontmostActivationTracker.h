#pragma once

#include "concurrency/Subscription.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::concurrency {
class Runtime;
}
namespace orvane::platform {
class Workspace;
struct WorkspaceNotification;
} // namespace orvane::platform

namespace orvane {

// One activation of an application seen during a hold: when (system uptime, seconds) and which application.
struct FrontmostActivationSample {
    double uptimeSeconds = 0;
    std::int32_t pid = 0;
    std::optional<std::string> bundleID;

    friend bool operator==(const FrontmostActivationSample&, const FrontmostActivationSample&) = default;
};

// The evidence that the user moved to another application while holding the hotkey: the applications activated
// during an observation window opened at the press, how many, and which application was frontmost when it opened.
// The workspace reports activations on a thread of its own; each is stamped there and handed to the main thread,
// which owns all state. Own it through a shared pointer: the notification handler holds it weakly.
class FrontmostActivationTracker : public std::enable_shared_from_this<FrontmostActivationTracker> {
public:
    static constexpr std::size_t kMaximumSamples = 64;

    FrontmostActivationTracker(concurrency::Runtime& runtime, platform::Workspace& workspace);

    // Opens the window, or restarts an open one with no samples and the current frontmost application.
    void beginWindow();
    // Closes the window; the samples, the count and the window-start application stay readable until the next one.
    void stopObserving();

    // The newest sample of exactly this application (an absent bundle identifier matches only an absent one).
    std::optional<FrontmostActivationSample> lastActivation(std::int32_t pid,
                                                            const std::optional<std::string>& bundleID) const;

    // Oldest first, at most the newest 64 of the window.
    const std::vector<FrontmostActivationSample>& samples() const { return samples_; }
    // Every activation of the window, also those the sample cap dropped.
    std::int64_t activationCount() const { return activationCount_; }
    const std::optional<std::int32_t>& frontmostPidAtWindowStart() const { return frontmostPidAtWindowStart_; }
    const std::optional<std::string>& frontmostBundleIDAtWindowStart() const { return frontmostBundleIDAtWindowStart_; }
    // Whether a window is open (the registration for activation notifications exists).
    bool isObserving() const { return observerToken_.has_value(); }

private:
    void handleActivation(const platform::WorkspaceNotification& notification);
    void record(FrontmostActivationSample sample);
    void assertMainThread() const;

    concurrency::Runtime& runtime_;
    platform::Workspace& workspace_;
    std::vector<FrontmostActivationSample> samples_;
    std::int64_t activationCount_ = 0;
    std::optional<std::int32_t> frontmostPidAtWindowStart_;
    std::optional<std::string> frontmostBundleIDAtWindowStart_;
    std::optional<concurrency::Subscription> observerToken_;
};

} // namespace orvane
