#pragma once

#include "tools/orvane-desktop-sim/DesktopScenario.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane::desktopsim {

// One line of the timeline: an event of the session's trace, or a marker of the simulator (the hotkey, a change of
// the desktop, an exchange with the stand-in, a change of the session's published progress).
struct TimelineEntry {
    enum class Source { trace, simulator };
    std::int64_t atMs = 0; // from the first press
    Source source = Source::trace;
    std::string event;
    std::string details;
};

struct HistoryRecord {
    std::string id;
    std::string transcript;
};

// What one dictation of the scenario ended in.
struct DictationResult {
    std::int64_t pressAtMs = 0; // from the first press
    // The session its press started, as the trace names it; none when the press started none.
    std::optional<std::string> sessionID;
    // Its delivery's outcome, else the last terminal phase the session published while it was the newest dictation.
    Outcome outcome = Outcome::none;
    std::optional<std::string> manualPasteReason;
    // The message the session published when it ended in an error.
    std::optional<std::string> errorMessage;
    // How often its text was typed into a field (read back or not), and how often it was left for a manual paste.
    std::int64_t landed = 0;
    std::int64_t manualPasteOffers = 0;
    // The history entry its session made.
    std::optional<HistoryRecord> history;
    // The uploads that carried its audio, as the stand-in recorded them.
    std::int64_t uploads = 0;
    // Requests to the relay's submit route made while it was the newest dictation.
    std::int64_t submitRequests = 0;
    // What a soak drew it as; empty for a listed dictation.
    std::string kind;
    std::optional<std::int64_t> plannedSubmitRequests;
};

// The process measured during a soak, after `dictations` dictations had ended.
struct SoakProbe {
    std::int64_t dictations = 0;
    // Real time since the first press.
    std::int64_t elapsedMs = 0;
    std::int64_t residentKiB = 0;
    // Of it, the pages that belong to no file (the heap, the stacks, anonymous maps).
    std::int64_t residentAnonymousKiB = 0;
    // What the allocator has handed out and not had back, and what it holds from the system (in use or free).
    std::int64_t heapInUseKiB = 0;
    std::int64_t heapHeldKiB = 0;
    std::int64_t descriptors = 0;
    std::int64_t threads = 0;
    // Work waiting on the virtual time's executors and timers.
    std::int64_t pendingTasks = 0;
    // The events the session trace keeps in memory: a ring of its own, cut back once it passes 61,000 events, and
    // much of what the process grows by until then.
    std::int64_t traceRingEvents = 0;
    std::int64_t historyEntries = 0;
    // The files of the application's private folder: those of history entries (an entry and its audio), every other
    // one with their bytes, and history files of no entry the history's index lists (left behind).
    std::int64_t historyFiles = 0;
    // The session trace's rotated files, which it keeps within a byte budget of its own.
    std::int64_t traceArchiveFiles = 0;
    std::int64_t traceArchiveBytes = 0;
    std::int64_t otherFiles = 0;
    std::int64_t otherBytes = 0;
    std::int64_t strayHistoryFiles = 0;
};

// What a soak counted: the transcripts the stand-in handed out that appear in the desktop's fields more than once;
// the dictations whose transcript the user got neither way (a history entry made, but never typed nor offered for a
// manual paste) though it did not end in an error; those that ended in an error (their budget ran out) and whose
// result the replay of pending cloud dictations kept in history afterwards; and the dictations whose requests to
// the relay differ from the plan (the faults then hit other dictations than drawn).
struct SoakCounts {
    std::int64_t transcriptsInFieldsTwice = 0;
    std::int64_t transcriptsInFields = 0;
    std::int64_t lost = 0;
    std::int64_t keptAfterError = 0;
    std::int64_t offPlan = 0;
    // Dictations of the kinds whose text should reach the user (typed or offered) that it did not reach, by kind: a
    // figure of the run, not one of its counts (a relay that stays silent past the budget may leave the next ones
    // refused too).
    std::map<std::string, std::int64_t> undeliveredByKind;
    std::vector<SoakProbe> probes;
};

// What a played scenario left behind, as the application published it.
struct SimulationResult {
    std::vector<TimelineEntry> timeline;
    // The final text of the field that had the focus when the scenario started.
    std::string fieldText;
    // The newest entry of the account's history, if any.
    std::optional<HistoryRecord> history;
    Outcome outcome = Outcome::none;
    // The session's manual-paste reason, when the outcome is a manual paste.
    std::optional<std::string> manualPasteReason;
    // Each dictation in the order it was played; the outcome above is the last one's.
    std::vector<DictationResult> dictations;
    // Every upload the stand-in recorded.
    std::int64_t uploads = 0;
    // False when the simulation ran out of real time before the dictation ended.
    bool finished = true;
    // Present for a soak.
    std::optional<SoakCounts> soak;
};

// Every expectation of the scenario (the run's and each dictation's) that the result does not meet, one readable line
// each.
std::vector<std::string> unmetExpectations(const DesktopScenario& scenario, const SimulationResult& result);

} // namespace orvane::desktopsim
