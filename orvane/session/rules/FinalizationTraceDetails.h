/*
 * Declares the fixed names of the finalization and transcription-dispatch trace events, the fixed
 * details texts, and formatters for the details that vary. Events whose details vary have a
 * formatter of matching name, each documented with its exact output format. Events with constant
 * details take one of the fixed texts instead. Everything is string_view or std::string, with no
 * state.
 */
#pragma once

#include "orvane/injection/targeting/InjectionRecords.h"
#include "orvane/injection/targeting/ReleaseAnchorPolicy.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::finalizationtrace {

// Trace event names of a dictation's finalization and transcription dispatch.
inline constexpr std::string_view kRequested = "finalization_requested";
// Four events here have a formatter of matching name below: requested, deadline scheduled, started
// and timed out. kRealtimeCommitted matches realtimeCommittedDetails.
inline constexpr std::string_view kDeadlineScheduled = "finalization_deadline_scheduled";
inline constexpr std::string_view kStarted = "finalization_started";
inline constexpr std::string_view kTimedOut = "finalization_timed_out";
inline constexpr std::string_view kMemoryHardLimitFinalize = "memory_hard_limit_finalize";
// The four realtime events carry no formatted details apart from the committed one, whose details
// report the committed text's length.
inline constexpr std::string_view kRealtimeReady = "realtime_vivora_ready";
inline constexpr std::string_view kRealtimeUnavailable = "realtime_vivora_unavailable";
inline constexpr std::string_view kRealtimeCommitted = "realtime_vivora_committed";
inline constexpr std::string_view kRealtimeFallback = "realtime_vivora_fallback";
inline constexpr std::string_view kVivoraBatchFallback = "vivora_v2_fallback";

// Fixed details.
inline constexpr std::string_view kMemoryHardLimitDetails = "admission_closed";
// The fixed details are named after events: kMemoryHardLimitDetails after
// kMemoryHardLimitFinalize, and this one after kRealtimeReady.
inline constexpr std::string_view kRealtimeReadyDetails = "transport=backend_websocket partials=hidden commit=manual";
// The only fixed text not named after an event above.
inline constexpr std::string_view kFallbackToDefaultModelDetails = "fallback=tavrin";

// "hold_ms=<hold in whole ms> tail_ms=<tail> stop_reason=<release|lock_off|audio_route_change>".
std::string requestedDetails(double holdSeconds, std::int64_t tailMilliseconds,
                             ReleaseAnchorPolicy::FinalizeSource stopReason);
// "timeout_s=<seconds>".
std::string deadlineScheduledDetails(std::uint64_t timeoutSeconds);
// "timeout_s=<seconds> recovery_available=<true|false>".
std::string timedOutDetails(std::uint64_t timeoutSeconds, bool recoveryAvailable);
// "capture_ms=<ms> samples=<count> release_to_transcription_start_ms=<ms, not below 0> anchor=<press|fresh>".
std::string startedDetails(double captureSeconds, std::size_t sampleCount, std::int64_t releaseToStartMilliseconds,
                           const InjectionAnchor& anchor);
// "provider=elevenlabs_vivora_v2_realtime postprocess=backend chars=<characters of the committed text>".
std::string realtimeCommittedDetails(std::string_view committedText);

} // namespace orvane::finalizationtrace
