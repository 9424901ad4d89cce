#pragma once

#include "concurrency/Clocks.h"
#include "orvane/records/CloudDictationTimeoutPolicy.h"
#include "orvane/records/TextOptions.h"

#include <cstdint>
#include <optional>

namespace orvane {

// How long the coordinator waits for a released recording's transcript before it gives up on the dictation. A cloud
// dictation carries its own end-to-end deadline from the backend (counted from the release); every other dictation
// gets a generous bound derived from the model's own request timeout, so the watchdog never cuts a request that the
// transport would still let finish.
struct FinalizationDeadline {
    static constexpr std::uint64_t kMinimumFallbackSeconds = 60;
    static constexpr double kFallbackSlackSeconds = 15;

    // The whole seconds reported in traces and shown to the user.
    std::uint64_t timeoutSeconds = 0;
    // The cloud deadline's instant when there is one: the watchdog wakes exactly then, however late it was armed.
    std::optional<concurrency::ContinuousInstant> expiresAt;

    // `sessionDeadline` is the cloud deadline stored for this very session (a deadline of another session must not
    // be passed); without one: max(60, ⌈request timeout of `model` for `captureDurationSeconds` + 15⌉).
    static FinalizationDeadline forSession(const std::optional<CloudDictationDeadline>& sessionDeadline,
                                           double captureDurationSeconds, TranscriptionModel model);
    // The cloud deadline alone, for the watchdog that covers release until finalization starts.
    static FinalizationDeadline forCloudDeadline(const CloudDictationDeadline& deadline);
    // The policy's budget in whole seconds, truncated; a negative budget counts as none left (0).
    static std::uint64_t budgetSeconds(const CloudDictationTimeoutPolicy& policy);

    // When a watchdog armed at `armedAt` fires.
    concurrency::ContinuousInstant firesAt(concurrency::ContinuousInstant armedAt) const;

    friend bool operator==(const FinalizationDeadline&, const FinalizationDeadline&) = default;
};

} // namespace orvane
