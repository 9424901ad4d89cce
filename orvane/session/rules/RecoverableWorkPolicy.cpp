/*
 * Answers three recoverable-work decisions from one table. Each row pairs a condition with the
 * fact that sets it, a trace name, and one column per decision. firstHoldingCondition walks the
 * rows in table order and reports the first row whose column counts for the decision and whose
 * fact is true. traceName finds a condition's name by scanning the same rows.
 * memoryPausePresentation picks the footer text from a summary by a fixed priority and does not
 * use the table.
 */
#include "orvane/session/rules/RecoverableWorkPolicy.h"

#include <array>

namespace orvane {

namespace {

// Whether a row counts for a decision. The protective stop only refuses on outstanding privacy discards while no
// recoverable transcript exists: with one, the user still has the text, and waiting on a stuck erasure would keep
// the process over its limit for nothing.
enum class RecoverableWorkColumn { no, yes, unlessRecoverableTranscript };

// The three column fields map to the decisions in order: `unfinished` is the memory-pause footer,
// `termination` is the hard-limit check, and `protection` is the protective-stop refusal.
struct RecoverableWorkRow {
    RecoverableWorkCondition condition;
    // A pointer to one bool member of the facts, read as `facts.*fact`. This lets one loop test
    // every flag without naming each one.
    bool RecoverableWorkFacts::*fact;
    std::string_view traceName;
    RecoverableWorkColumn unfinished;
    RecoverableWorkColumn termination;
    RecoverableWorkColumn protection;
};

constexpr auto kRecoverableYes = RecoverableWorkColumn::yes;
constexpr auto kRecoverableNo = RecoverableWorkColumn::no;

// Row order is the check order, so it decides which condition is reported when several hold. For
// example, with liveCapture and historyPendingWrites both true, terminationUnsafe reports
// liveCapture. The columns differ by row: pendingUndoStops counts only for the memory pause, and
// ownedReadyResults counts for every decision except the memory pause.
constexpr std::array<RecoverableWorkRow, 14> kRecoverableWorkRows{{
    {RecoverableWorkCondition::feedbackOwnsContent, &RecoverableWorkFacts::feedbackOwnsContent, "feedback_owns_content",
     kRecoverableYes, kRecoverableYes, kRecoverableYes},
    {RecoverableWorkCondition::liveCapture, &RecoverableWorkFacts::liveCapture, "live_capture", kRecoverableYes,
     kRecoverableYes, kRecoverableYes},
    {RecoverableWorkCondition::finalizing, &RecoverableWorkFacts::finalizing, "finalizing", kRecoverableYes,
     kRecoverableYes, kRecoverableNo},
    {RecoverableWorkCondition::injecting, &RecoverableWorkFacts::injecting, "injecting", kRecoverableYes,
     kRecoverableYes, kRecoverableNo},
    {RecoverableWorkCondition::finalizationTask, &RecoverableWorkFacts::finalizationTaskPresent, "finalization_task",
     kRecoverableYes, kRecoverableYes, kRecoverableNo},
    {RecoverableWorkCondition::pendingHistoryPayload, &RecoverableWorkFacts::pendingHistoryPayload,
     "pending_history_payload", kRecoverableYes, kRecoverableYes, kRecoverableYes},
    {RecoverableWorkCondition::pendingUndoStops, &RecoverableWorkFacts::pendingUndoStops, "pending_undo_stops",
     kRecoverableYes, kRecoverableNo, kRecoverableNo},
    {RecoverableWorkCondition::ownedReadyResults, &RecoverableWorkFacts::ownedReadyResults, "owned_ready_results",
     kRecoverableNo, kRecoverableYes, kRecoverableYes},
    {RecoverableWorkCondition::historyPendingWrites, &RecoverableWorkFacts::historyPendingWrites,
     "history_pending_writes", kRecoverableYes, kRecoverableYes, kRecoverableYes},
    {RecoverableWorkCondition::finalizingCapture, &RecoverableWorkFacts::finalizingCapture, "finalizing_capture",
     kRecoverableYes, kRecoverableYes, kRecoverableNo},
    {RecoverableWorkCondition::heldUndoAudio, &RecoverableWorkFacts::heldUndoAudio, "held_undo_audio", kRecoverableYes,
     kRecoverableYes, kRecoverableNo},
    {RecoverableWorkCondition::recoverableTranscript, &RecoverableWorkFacts::recoverableTranscript,
     "recoverable_transcript", kRecoverableYes, kRecoverableYes, kRecoverableNo},
    {RecoverableWorkCondition::lateCloudCopies, &RecoverableWorkFacts::lateCloudCopies, "late_cloud_copies",
     kRecoverableYes, kRecoverableYes, kRecoverableNo},
    {RecoverableWorkCondition::privacyDiscardsOutstanding, &RecoverableWorkFacts::privacyDiscardsOutstanding,
     "privacy_discards_outstanding", kRecoverableYes, kRecoverableYes,
     RecoverableWorkColumn::unlessRecoverableTranscript},
}};

// Selects the row's column for a decision, so each decision reads its own subset of the same rows.
RecoverableWorkColumn columnOf(const RecoverableWorkRow& row, RecoverableWorkDecision decision) {
    switch (decision) {
    case RecoverableWorkDecision::memoryPauseUnfinished:
        return row.unfinished;
    case RecoverableWorkDecision::terminationUnsafe:
        return row.termination;
    case RecoverableWorkDecision::protectionRefused:
        return row.protection;
    }
    // Reached only for a decision value outside the enum; such a decision counts no row.
    return RecoverableWorkColumn::no;
}

} // namespace

std::string_view traceName(RecoverableWorkCondition condition) {
    for (const auto& row : kRecoverableWorkRows) {
        if (row.condition == condition) {
            return row.traceName;
        }
    }
    // Returned for a condition that has no row in the table.
    return "unknown";
}

std::optional<RecoverableWorkCondition> firstHoldingCondition(const RecoverableWorkFacts& facts,
                                                              RecoverableWorkDecision decision) {
    for (const auto& row : kRecoverableWorkRows) {
        const RecoverableWorkColumn column = columnOf(row, decision);
        if (column == RecoverableWorkColumn::no || !(facts.*row.fact)) {
            continue;
        }
        // For example, under protectionRefused, outstanding privacy discards are skipped while a
        // recoverable transcript exists and are reported when none exists. Under the other two
        // decisions the recoverableTranscript row comes earlier and counts, so that row is
        // reported first.
        if (column == RecoverableWorkColumn::unlessRecoverableTranscript && facts.recoverableTranscript) {
            continue;
        }
        return row.condition;
    }
    return std::nullopt;
}

// The checks run in priority order. For example, unfinished work with no mounted account still
// yields protectedContent, and visible results only matter when no earlier case applies.
MemoryPauseMainPresentation memoryPausePresentation(const MemoryPauseSummary& summary) {
    if (summary.unfinishedWork) {
        return MemoryPauseMainPresentation::protectedContent;
    }
    if (!summary.accountMounted) {
        return MemoryPauseMainPresentation::accountUnavailable;
    }
    if (summary.resultsOfAnotherAccount) {
        return MemoryPauseMainPresentation::foreignAccount;
    }
    if (summary.visibleResults) {
        return MemoryPauseMainPresentation::visibleReadyResult;
    }
    return MemoryPauseMainPresentation::waiting;
}

} // namespace orvane
