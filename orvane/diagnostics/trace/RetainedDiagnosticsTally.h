#pragma once

#include "orvane/diagnostics/trace/DiagnosticObservations.h"
#include "orvane/diagnostics/trace/DictationDiagnosticsSnapshot.h"
#include "orvane/diagnostics/trace/DictationSessionTraceEvent.h"
#include "orvane/diagnostics/trace/SessionSummaryFold.h"
#include "platform/Uuid.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace orvane {

// The diagnostics snapshot of the retained events, kept up to date event by event so that a rebuild reads no event:
// one summary fold per retained session, the idle gaps and "queued_session_started" events with the ordinal of the
// event that made them, and the newest event of each diagnostic path. When the oldest events are cut, what they alone
// made is forgotten, and the few sessions that kept some of their events are folded again from those (read back
// through `Replay`, typically a few dozen events).
//
// The snapshot equals the derivation over the retained events as long as they came in ascending sequence order, as
// every recorded event does; a trace file whose lines are out of order can break that, which `inSequenceOrder` tells
// the caller so that it derives from the events themselves until those lines are cut.
class RetainedDiagnosticsTally {
public:
    using Visit = std::function<void(const DictationSessionTraceEvent& event, std::uint64_t ordinal)>;
    // Visits the retained events of ordinals [first retained, upTo) in order; false when they could not be read.
    using Replay = std::function<bool(std::uint64_t upTo, const Visit& visit)>;

    // Takes in the next retained event; ordinals increase by one from event to event.
    void add(const DictationSessionTraceEvent& event, std::uint64_t ordinal);
    // Forgets the events before `firstOrdinal`. False when the replay failed: the tally then holds nothing.
    [[nodiscard]] bool dropBefore(std::uint64_t firstOrdinal, const Replay& replay);
    // Forgets everything; the next event added may carry any ordinal.
    void clear();

    bool inSequenceOrder() const { return !disorderAt_ || *disorderAt_ <= firstOrdinal_; }
    std::size_t sessionCount() const { return uuidSessions_.size() + textSessions_.size(); }
    DictationDiagnosticsSnapshot snapshot(std::string generatedAt) const;

private:
    struct Session {
        SessionSummaryFold fold;
        std::string firstWallClockDisplay;
        std::uint64_t firstOrdinal = 0;
        std::uint64_t lastOrdinal = 0;
    };
    // A full trace holds some thousand sessions, nearly all named by an upper-case UUID: those are keyed by its
    // sixteen bytes (no text of their own to keep), any other name by its text.
    struct UuidHash {
        std::size_t operator()(const platform::Uuid& uuid) const noexcept;
    };
    Session& sessionNamed(const std::string& id);
    void foldIntoSession(const DictationSessionTraceEvent& event, std::uint64_t ordinal);
    void resetContents();

    std::uint64_t firstOrdinal_ = 0;
    std::uint64_t endOrdinal_ = 0;
    std::unordered_map<platform::Uuid, Session, UuidHash> uuidSessions_;
    std::unordered_map<std::string, Session> textSessions_;
    std::deque<std::uint64_t> queuedStarts_;
    std::deque<std::pair<std::uint64_t, std::int64_t>> idleGaps_; // the press's ordinal and its gap
    std::array<std::optional<std::uint64_t>, kDiagnosticPathCount> newestOnPath_{};
    std::optional<std::int64_t> lastSequence_;
    bool lastReturnedToIdle_ = false;
    std::optional<std::uint64_t> disorderAt_; // the newest event whose sequence is below its predecessor's
};

} // namespace orvane
