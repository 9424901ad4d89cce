#pragma once

#include "concurrency/Spawn.h"
#include "orvane/injection/targeting/InjectionRecords.h"
#include "platform/Uuid.h"

#include <memory>
#include <optional>

namespace orvane {

// What runs of an undo («Вернуть») at any time: the one undo transcription (its single-flight owner, its task and the
// undo session that task belongs to) and the cancel token of the restore injection in flight. A new session, an
// account change or the unmount of history stops all of it at once.
//
// Main-thread confined; synchronous. The coordinator owns it.
class UndoInFlight {
public:
    // An undo transcription runs and has not claimed its result yet: a second «Вернуть» is ignored.
    bool isTranscribing() const { return transcribeOwner_.has_value(); }
    const std::optional<platform::Uuid>& transcribeOwner() const { return transcribeOwner_; }
    const std::optional<platform::Uuid>& taskOwner() const { return taskOwner_; }
    bool hasTask() const { return task_.has_value(); }

    // The undo `undoID` starts transcribing: it owns the single flight until it claims its result.
    void beginTranscription(const platform::Uuid& undoID) { transcribeOwner_ = undoID; }
    // The task of `undoID` replaces (and cancels) any earlier one.
    void adoptTask(const platform::Uuid& undoID, concurrency::TaskHandle<void> task);
    // The result of `undoID` arrived: the single flight is free again (nothing when another undo owns it).
    void claimResult(const platform::Uuid& undoID);
    // The task of `undoID` ended: its handle is forgotten, unless a newer undo's task has replaced it.
    void finishTask(const platform::Uuid& undoID);

    // A restore injection starts: its fresh token is the one a stop cancels.
    std::shared_ptr<InjectionCancellationToken> issueRestoreToken();
    // The restore injection ended: its token is forgotten, unless a newer restore issued another.
    void releaseRestoreToken(const std::shared_ptr<InjectionCancellationToken>& token);
    const std::shared_ptr<InjectionCancellationToken>& restoreToken() const { return restoreToken_; }

    // Stops every undo in flight: the task is cancelled, the owners released, the restore injection told to stop.
    void stop();
    // Cancels the task without forgetting anything (the coordinator goes away).
    void cancelTask() const;

private:
    std::optional<platform::Uuid> transcribeOwner_;
    std::optional<concurrency::TaskHandle<void>> task_;
    std::optional<platform::Uuid> taskOwner_;
    std::shared_ptr<InjectionCancellationToken> restoreToken_;
};

} // namespace orvane
