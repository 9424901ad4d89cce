/*
 * Keeps each launch's observations in a JSON file named by its launch identifier, and reads recent
 * launch files back for a report. Writing encodes and size-checks the data, atomically replaces
 * the launch's own file, then prunes the other launch files by age and count. Pruning uses the
 * listing taken before the write. Collecting reads a bounded number of listed entries and keeps
 * only observations inside the retention window that also suit their kind. It flags the result as
 * limited when an entry is unusable or full. Every failure returns quietly.
 */
#include "orvane/diagnostics/evidence/RuntimeEvidenceFiles.h"

#include "orvane/foundation/JsonWriter.h"
#include "orvane/foundation/OutsideJson.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace orvane {
namespace {

// A stored stall duration must lie between these bounds: 5 s, the watch's unresponsive threshold,
// up to 24 h, the same ceiling the watch caps at.
constexpr std::int64_t kShortestStallMS = 5'000;
constexpr std::int64_t kLongestStallMS = 86'400'000;

// Only the name without its extension is parsed, so any extension passes if the stem is a UUID.
bool isLaunchFileName(const std::filesystem::path& entry) {
    return platform::Uuid::parse(entry.stem().string()).has_value();
}

bool durationFitsKind(const DiagnosticObservation& observation) {
    using Kind = DiagnosticObservation::Kind;
    // Stall kinds need a duration within bounds, so 4,999 ms is rejected. Every other kind must
    // carry none.
    if (observation.kind == Kind::mainUnresponsive || observation.kind == Kind::mainRecovered) {
        return observation.durationMS && *observation.durationMS >= kShortestStallMS &&
               *observation.durationMS <= kLongestStallMS;
    }
    return !observation.durationMS;
}

} // namespace

std::string RuntimeEvidenceFiles::fileName(const platform::Uuid& launchID) {
    return launchID.upperString() + ".json";
}

void RuntimeEvidenceFiles::write(const platform::Uuid& launchID, const std::vector<DiagnosticObservation>& observations,
                                 concurrency::WallInstant now) const {
    // Without the folder, nothing is written or pruned.
    if (!folder_.ensureExists()) {
        return;
    }
    // The listing is taken before writing, so the launch's fresh file is never weighed. A failed
    // listing still lets the write go ahead, but prunes nothing.
    const auto listing = folder_.entries().value_or(std::vector<std::filesystem::path>{});
    const auto encoded = JsonWriter().write(observationsJson(observations));
    // An encoding failure or an oversized result leaves any earlier file for this launch as it
    // was.
    if (!encoded || encoded->size() > kMaximumFileBytes) {
        return;
    }
    const std::string name = fileName(launchID);
    if (!folder_.writeAtomically(name, *encoded)) {
        return;
    }
    // Pruning runs only after a successful write.
    prune(listing, name, now);
}

void RuntimeEvidenceFiles::prune(const std::vector<std::filesystem::path>& listing, const std::string& keptName,
                                 concurrency::WallInstant now) const {
    struct Candidate {
        std::filesystem::path path;
        concurrency::WallInstant modifiedAt;
    };
    std::vector<Candidate> candidates;
    for (const auto& entry : listing) {
        if (entry.filename() != keptName && isLaunchFileName(entry)) {
            // A date that cannot be read counts as the distant past.
            candidates.push_back({entry, folder_.modificationDate(entry).value_or(concurrency::WallInstant::min())});
        }
    }
    // Sorts newest first. The sort is stable, so files with equal dates keep their listing order
    // and the same ones fall past the count limit each time.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.modifiedAt > b.modifiedAt; });
    for (std::size_t position = 0; position < candidates.size(); ++position) {
        // A file goes when it ranks at kOtherLaunchFilesKept or beyond, however recent it is, or
        // when its date is older than kRetention. An unreadable date always counts as too old.
        if (position >= kOtherLaunchFilesKept || candidates[position].modifiedAt < now - kRetention) {
            folder_.remove(candidates[position].path);
        }
    }
}

std::optional<std::vector<DiagnosticObservation>>
RuntimeEvidenceFiles::readLaunchFile(const std::filesystem::path& file) const {
    // Reading is capped at the same size limit as writing, and the parser is held to that limit
    // too.
    const auto bytes = folder_.read(file, kMaximumFileBytes);
    if (!bytes) {
        return std::nullopt;
    }
    const auto parsed = parseOutsideJson(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                                         {.maxBytes = kMaximumFileBytes});
    if (!parsed) {
        return std::nullopt;
    }
    return observationsFromJson(*parsed);
}

RuntimeEvidenceFiles::Collected RuntimeEvidenceFiles::collect(concurrency::WallInstant now) const {
    Collected collected;
    const auto listing = folder_.entries().value_or(std::vector<std::filesystem::path>{});
    // entryCount counts every listed entry, including ones never read.
    collected.entryCount = listing.size();
    // Only the first kLaunchFilesRead entries in listing order are read. Later entries are skipped
    // without setting limited.
    const std::size_t readable = std::min(listing.size(), kLaunchFilesRead);
    for (std::size_t index = 0; index < readable; ++index) {
        const auto& entry = listing[index];
        const auto observations = isLaunchFileName(entry) ? readLaunchFile(entry) : std::nullopt;
        // A non-launch entry, an unreadable or unparsable file, or one above the per-launch count
        // contributes nothing and marks the result limited.
        if (!observations || observations->size() > kObservationsPerLaunch) {
            collected.limited = true;
            continue;
        }
        // A file holding exactly the per-launch count is still used, but marks the result limited.
        if (observations->size() == kObservationsPerLaunch) {
            collected.limited = true;
        }
        for (const auto& observation : *observations) {
            // Observations dated after now, older than kRetention, or with a duration unfit for
            // their kind are dropped one by one, without marking the result limited.
            if (observation.at >= now - kRetention && observation.at <= now && durationFitsKind(observation)) {
                collected.observations.push_back(observation);
            }
        }
    }
    return collected;
}

} // namespace orvane
