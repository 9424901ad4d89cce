#pragma once

#include "orvane/records/CloudDictationTimeoutPolicy.h"
#include "orvane/records/HistoryWriteLease.h"
#include "orvane/records/InsertionFormatting.h"
#include "orvane/session/rules/HeldUndoAudio.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <optional>

namespace orvane {

// What one undo transcription («Вернуть» of held audio) carries from its start: the undo session of its own, the
// press generation it began under (a later press makes it stale), a copy of the held audio, and what the release of
// an ordinary dictation would have given its request (the field's insertion snapshot, the write lease, the cloud
// deadline).
struct UndoTranscriptionRun {
    platform::Uuid undoID;
    std::uint64_t pressGeneration = 0;
    HeldUndoAudio held;
    std::optional<InsertionFormattingSnapshot> insertionSnapshot;
    std::optional<HistoryWriteLease> writeLease;
    std::optional<CloudDictationDeadline> cloudDeadline;
};

} // namespace orvane
