/*
 * Keeps the tally event by event and trims it from the front. add updates the counters of the
 * whole trace and folds each event that names a session into that session's summary. dropBefore
 * moves the start forward, pops the deque entries and path marks older than the cut, and folds
 * again only the sessions the cut split, or adds every retained event again when the cut removed
 * the last out-of-order event. snapshot finishes each fold and passes the parts to
 * assembleDiagnosticsSnapshot.
 */
#include "orvane/diagnostics/trace/RetainedDiagnosticsTally.h"

#include "orvane/diagnostics/trace/SessionDiagnosticsDerivation.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace orvane {
namespace {

// The UUID an upper-case canonical text names; none for any other text (lower case included), which is then keyed
// as it is, so that two names differing only in case stay two sessions.
std::optional<platform::Uuid> upperCaseUuid(const std::string& id) {
    // A lower-case form parses, but its upper form differs, so it is keyed by text; a text that
    // does not parse comes back as the parser's none.
    auto uuid = platform::Uuid::parse(id);
    if (uuid && uuid->upperString() != id) {
        return std::nullopt;
    }
    return uuid;
}

} // namespace

std::size_t RetainedDiagnosticsTally::UuidHash::operator()(const platform::Uuid& uuid) const noexcept {
    // Random identifiers: their bytes are as good a hash as any.
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::memcpy(&high, uuid.bytes.data(), sizeof high);
    std::memcpy(&low, uuid.bytes.data() + sizeof high, sizeof low);
    // The two halves are copied out with memcpy, which needs no alignment; equal UUIDs give equal
    // hashes, which is all unordered_map needs.
    return static_cast<std::size_t>(high ^ (low * 0x9E3779B97F4A7C15ull));
}

RetainedDiagnosticsTally::Session& RetainedDiagnosticsTally::sessionNamed(const std::string& id) {
    if (const auto uuid = upperCaseUuid(id)) {
        // operator[] adds an empty Session the first time a name is seen.
        return uuidSessions_[*uuid];
    }
    return textSessions_[id];
}

void RetainedDiagnosticsTally::foldIntoSession(const DictationSessionTraceEvent& event, std::uint64_t ordinal) {
    Session& session = sessionNamed(*event.sessionID);
    // An empty fold marks the session's first event, which also holds after dropBefore reset the
    // session to Session{} before folding it again.
    if (session.fold.empty()) {
        session.firstWallClockDisplay = event.wallClockDisplay;
        session.firstOrdinal = ordinal;
    }
    session.fold.add(traceEventView(event));
    session.lastOrdinal = ordinal;
}

void RetainedDiagnosticsTally::add(const DictationSessionTraceEvent& event, std::uint64_t ordinal) {
    // Equal ordinals mean an empty tally: after clear(), adding ordinal 40 sets the range to [40,
    // 41).
    if (firstOrdinal_ == endOrdinal_) {
        firstOrdinal_ = ordinal;
    }
    endOrdinal_ = ordinal + 1;
    // An event whose sequence is below its predecessor's marks disorder; inSequenceOrder turns
    // true again once the cut reaches that ordinal, because its predecessor is then gone.
    if (lastSequence_ && event.sequence < *lastSequence_) {
        disorderAt_ = ordinal;
    }
    lastSequence_ = event.sequence;

    const TraceEventView view = traceEventView(event);
    // Checked before lastReturnedToIdle_ is updated, so the press is paired with the event just
    // before it.
    if (event.event == "hotkey_pressed" && lastReturnedToIdle_ && event.deltaFromPreviousMillis) {
        idleGaps_.emplace_back(ordinal, *event.deltaFromPreviousMillis);
    }
    lastReturnedToIdle_ = event.event == "state_transition" && event.details.starts_with("returned_to_idle:");
    if (event.event == "queued_session_started") {
        queuedStarts_.push_back(ordinal);
    }
    if (const auto path = diagnosticPathOf(view)) {
        newestOnPath_[static_cast<std::size_t>(*path)] = ordinal;
    }
    if (event.sessionID) {
        foldIntoSession(event, ordinal);
    }
}

void RetainedDiagnosticsTally::resetContents() {
    uuidSessions_.clear();
    textSessions_.clear();
    queuedStarts_.clear();
    idleGaps_.clear();
    newestOnPath_.fill(std::nullopt);
    lastSequence_.reset();
    lastReturnedToIdle_ = false;
    disorderAt_.reset();
}

void RetainedDiagnosticsTally::clear() {
    resetContents();
    // Unlike resetContents, this also empties the ordinal range, so add takes the next ordinal as
    // the new start.
    firstOrdinal_ = endOrdinal_ = 0;
}

bool RetainedDiagnosticsTally::dropBefore(std::uint64_t firstOrdinal, const Replay& replay) {
    // A cut at or before the start changes nothing; a cut at or past the end drops everything,
    // e.g. the range [100, 200) cut at 250.
    if (firstOrdinal <= firstOrdinal_) {
        return true;
    }
    if (firstOrdinal >= endOrdinal_) {
        clear();
        return true;
    }
    // Read before the start moves, to tell whether this cut is what brought the order back.
    const bool wasInOrder = inSequenceOrder();
    firstOrdinal_ = firstOrdinal;
    if (!wasInOrder && inSequenceOrder()) {
        // The out-of-order events are gone, but what was gathered around them assumed an order: gather again.
        const std::uint64_t end = endOrdinal_;
        resetContents();
        // With the range empty, the first event added again sets the start; the replay must end
        // exactly at the old end, otherwise events were missed and the tally is emptied.
        endOrdinal_ = firstOrdinal_;
        const bool replayed = replay(
            end, [this](const DictationSessionTraceEvent& event, std::uint64_t ordinal) { add(event, ordinal); });
        if (!replayed || endOrdinal_ != end) {
            clear();
            return false;
        }
        return true;
    }

    while (!queuedStarts_.empty() && queuedStarts_.front() < firstOrdinal) {
        queuedStarts_.pop_front();
    }
    // A gap needs its press and the event before it: a press that is now the oldest event has none.
    while (!idleGaps_.empty() && idleGaps_.front().first <= firstOrdinal) {
        idleGaps_.pop_front();
    }
    for (auto& newest : newestOnPath_) {
        if (newest && *newest < firstOrdinal) {
            newest.reset();
        }
    }
    // Sessions wholly before the cut go; those it split are folded again from their retained events.
    std::uint64_t replayEnd = firstOrdinal;
    std::vector<std::string> split;
    const auto cut = [&](auto& sessions, const auto& name) {
        for (auto it = sessions.begin(); it != sessions.end();) {
            Session& session = it->second;
            if (session.lastOrdinal < firstOrdinal) {
                it = sessions.erase(it);
                continue;
            }
            if (session.firstOrdinal < firstOrdinal) {
                // The replay must reach the newest event of every split session: a cut at 50 with
                // sessions spanning 30..70 and 45..60 gives a replay end of 71.
                replayEnd = std::max(replayEnd, session.lastOrdinal + 1);
                split.push_back(name(it->first));
                // The entry stays in the map with an empty fold, to be filled again by the replay.
                session = Session{};
            }
            ++it;
        }
    };
    cut(uuidSessions_, [](const platform::Uuid& uuid) { return uuid.upperString(); });
    cut(textSessions_, [](const std::string& id) { return id; });
    if (split.empty()) {
        return true;
    }
    // Sorted for binary_search. UUID-keyed names are rebuilt as upper-case text, the only form
    // upperCaseUuid accepts, so they match the events' session IDs exactly.
    std::sort(split.begin(), split.end());
    const bool replayed =
        replay(replayEnd, [this, &split](const DictationSessionTraceEvent& event, std::uint64_t ordinal) {
            if (event.sessionID && std::binary_search(split.begin(), split.end(), *event.sessionID)) {
                foldIntoSession(event, ordinal);
            }
        });
    if (!replayed) {
        clear();
        return false;
    }
    return true;
}

DictationDiagnosticsSnapshot RetainedDiagnosticsTally::snapshot(std::string generatedAt) const {
    RetainedDiagnosticsParts parts;
    parts.sessions.reserve(sessionCount());
    for (const auto& [uuid, session] : uuidSessions_) {
        parts.sessions.push_back(session.fold.finish(uuid.upperString(), session.firstWallClockDisplay));
    }
    for (const auto& [id, session] : textSessions_) {
        parts.sessions.push_back(session.fold.finish(id, session.firstWallClockDisplay));
    }
    // Newest first by first sequence, then by name, so the order does not depend on the maps'
    // iteration order.
    std::sort(parts.sessions.begin(), parts.sessions.end(), [](const auto& a, const auto& b) {
        return a.firstSequence != b.firstSequence ? a.firstSequence > b.firstSequence : a.id < b.id;
    });
    // The range holds one ordinal per retained event.
    parts.totalEvents = static_cast<std::int64_t>(endOrdinal_ - firstOrdinal_);
    parts.queuedStartedSessions = static_cast<std::int64_t>(queuedStarts_.size());
    parts.idleRestartGaps.reserve(idleGaps_.size());
    for (const auto& gap : idleGaps_) {
        parts.idleRestartGaps.push_back(gap.second);
    }
    for (std::size_t path = 0; path < kDiagnosticPathCount; ++path) {
        // A path counts as covered while at least one of its events is still retained.
        parts.coveredPaths[path] = newestOnPath_[path].has_value();
    }
    return assembleDiagnosticsSnapshot(std::move(parts), std::move(generatedAt));
}

} // namespace orvane
