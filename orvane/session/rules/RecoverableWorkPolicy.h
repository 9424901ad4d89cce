#pragma once

#include <optional>
#include <string_view>

namespace orvane {

// What the session holds at one instant that must not be lost silently, as the memory-safety answers and the
// memory-pause footer weigh it.
struct RecoverableWorkFacts {
    bool feedbackOwnsContent = false;
    bool liveCapture = false;
    bool finalizing = false; // the session state is `finalizing`
    bool injecting = false;  // the session state is `injecting`
    bool finalizationTaskPresent = false;
    bool pendingHistoryPayload = false;
    bool pendingUndoStops = false;
    bool ownedReadyResults = false; // of any account
    bool historyPendingWrites = false;
    bool finalizingCapture = false;
    bool heldUndoAudio = false;
    bool recoverableTranscript = false; // present and not empty
    bool lateCloudCopies = false;
    bool privacyDiscardsOutstanding = false; // in flight, or failed and waiting for a retry
};

// One row of the table below, in the order the rows are checked.
enum class RecoverableWorkCondition {
    feedbackOwnsContent,
    liveCapture,
    finalizing,
    injecting,
    finalizationTask,
    pendingHistoryPayload,
    pendingUndoStops,
    ownedReadyResults,
    historyPendingWrites,
    finalizingCapture,
    heldUndoAudio,
    recoverableTranscript,
    lateCloudCopies,
    privacyDiscardsOutstanding,
};
std::string_view traceName(RecoverableWorkCondition condition);

// The three decisions that read the facts; each looks at its own subset of the rows.
enum class RecoverableWorkDecision {
    memoryPauseUnfinished, // the memory-pause footer: is unfinished work protected?
    terminationUnsafe,     // the hard limit persists: would ending the process now lose anything?
    protectionRefused,     // before a forced end: must the protective stop of cloud work be refused?
};

// The first row of the decision's column that holds, or none when the decision finds nothing.
std::optional<RecoverableWorkCondition> firstHoldingCondition(const RecoverableWorkFacts& facts,
                                                              RecoverableWorkDecision decision);

// The four truth values the memory-pause footer of the main window chooses its text from.
struct MemoryPauseSummary {
    bool unfinishedWork = false;
    bool resultsOfAnotherAccount = false; // the store holds unsaved results that are not the mounted account's
    bool visibleResults = false;          // unsaved results of the mounted account
    bool accountMounted = false;

    friend bool operator==(const MemoryPauseSummary&, const MemoryPauseSummary&) = default;
};

enum class MemoryPauseMainPresentation {
    protectedContent,
    accountUnavailable,
    foreignAccount,
    visibleReadyResult,
    waiting
};

// The first that applies: unfinished work, no account, another account's results, visible results, else waiting.
MemoryPauseMainPresentation memoryPausePresentation(const MemoryPauseSummary& summary);

} // namespace orvane
