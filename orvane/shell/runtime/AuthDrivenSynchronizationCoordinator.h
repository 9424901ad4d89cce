#pragma once

#include "concurrency/Spawn.h"
#include "concurrency/Task.h"
#include "orvane/foundation/TavrinIdleActivityCounters.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace orvane::concurrency {
class Executor;
class ServiceScope;
} // namespace orvane::concurrency

namespace orvane {

// Turns the account service's frequent announcements into orderly synchronisations of the account's history and
// windows. Each request carries the credential generation current when it was made: at most one synchronisation runs;
// a newer generation waits for it and then runs once; an older one never runs after a newer; repeats of the running or
// waiting generation merge; and a rerun of the generation just completed waits at least `rerunInterval`, an interval
// that doubles (up to 60 s) while such reruns keep coming in bursts. Main thread only.
class AuthDrivenSynchronizationCoordinator : public std::enable_shared_from_this<AuthDrivenSynchronizationCoordinator> {
public:
    enum class Milestone {
        started,
        completed,
        coalesced,
        newerGenerationQueued,
        staleRequestSuppressed,
        rerunDeferred
    };
    static std::string_view milestoneLogLine(Milestone milestone);

    // Runs `work` on the main thread after `delaySeconds` (0 when negative); the answer cancels it.
    using Scheduler = std::function<std::function<void()>(std::function<void()> work, double delaySeconds)>;

    struct Dependencies {
        concurrency::Executor& main;
        // Where the synchronisations run, so that stopping the graph ends them.
        concurrency::ServiceScope& scope;
        std::function<concurrency::Task<void>(std::uint64_t generation)> operation;
        // Told at counts 1, 2, 4, 8, … of each milestone's counter.
        std::function<void(Milestone, std::uint32_t count)> milestoneHandler = {};
        // Told when an operation ends by throwing; its generation finishes all the same. A quit's cancellation is no
        // failure and is not told.
        std::function<void(std::string_view error)> failureHandler = {};
        TavrinIdleActivityCounters* activity = nullptr;
        // The system uptime, in seconds.
        std::function<double()> uptime;
        Scheduler scheduler;
        // The credential generation now; a postponed rerun of another generation is dropped.
        std::function<std::uint64_t()> currentGeneration = {};
        std::uint32_t counterLimit = 65'535;
    };

    static constexpr double kInitialRerunInterval = 2.0;
    static constexpr double kMaximumRerunInterval = 60.0;
    static constexpr double kBurstWindow = 60.0;
    static constexpr int kPostponementsPerDoubling = 4;

    static std::shared_ptr<AuthDrivenSynchronizationCoordinator> make(Dependencies dependencies);
    explicit AuthDrivenSynchronizationCoordinator(Dependencies dependencies);
    ~AuthDrivenSynchronizationCoordinator();
    AuthDrivenSynchronizationCoordinator(const AuthDrivenSynchronizationCoordinator&) = delete;
    AuthDrivenSynchronizationCoordinator& operator=(const AuthDrivenSynchronizationCoordinator&) = delete;

    void request(std::uint64_t generation);

    struct Counters {
        std::uint32_t requests = 0;
        std::uint32_t started = 0;
        std::uint32_t completed = 0;
        std::uint32_t coalesced = 0;
        std::uint32_t newerGenerationsQueued = 0;
        std::uint32_t supersededPending = 0;
        std::uint32_t staleRequests = 0;
        std::uint32_t deferred = 0;
    };
    const Counters& counters() const { return counters_; }
    std::optional<std::uint64_t> activeGeneration() const { return activeGeneration_; }
    std::optional<std::uint64_t> pendingGeneration() const { return pendingGeneration_; }
    std::optional<std::uint64_t> trailingGeneration() const { return trailingGeneration_; }
    double rerunInterval() const { return rerunInterval_; }

private:
    void count(std::uint32_t& counter, std::optional<TavrinIdleActivityCounters::Counter> activityCounter,
               std::optional<Milestone> milestone);
    void reportMilestone(Milestone milestone, std::uint32_t count);
    void resetBackoff();
    void cancelTrailing();
    void startOrPostpone(std::uint64_t generation);
    void postpone(std::uint64_t generation, double now);
    void postponedRerunFires(std::uint64_t generation);
    void start(std::uint64_t generation);
    void finish(std::uint64_t generation);

    Dependencies dependencies_;
    Counters counters_;
    std::optional<concurrency::TaskHandle<void>> worker_;
    std::optional<std::uint64_t> activeGeneration_;
    std::optional<std::uint64_t> pendingGeneration_;
    std::optional<std::uint64_t> lastCompletedGeneration_;
    std::optional<double> lastCompletedAt_;
    double rerunInterval_ = kInitialRerunInterval;
    std::optional<std::uint64_t> trailingGeneration_;
    std::function<void()> cancelTrailing_;
    int burstCount_ = 0;
    std::optional<double> lastDeferralAt_;
};

} // namespace orvane
