#pragma once

#include "orvane/diagnostics/evidence/DiagnosticFileFolder.h"
#include "orvane/diagnostics/evidence/DiagnosticObservation.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// The runtime evidence folder ("diagnostics/evidence-v1"): one JSON array of observations per launch, named by the
// upper-case launch identifier. A write replaces the launch's file and prunes the files of other launches to the 31
// most recently modified ones of the last 7 days; entries not named by a UUID are never touched. Reading for a
// snapshot takes at most 32 entries and says when some observations may be missing. Failures are silent. Confined to
// the evidence queue.
class RuntimeEvidenceFiles {
public:
    static constexpr std::size_t kMaximumFileBytes = 262'144;
    static constexpr std::size_t kObservationsPerLaunch = 1'024;
    static constexpr std::size_t kLaunchFilesRead = 32;
    static constexpr std::size_t kOtherLaunchFilesKept = 31;
    static constexpr std::chrono::seconds kRetention{604'800};

    explicit RuntimeEvidenceFiles(DiagnosticFileFolder folder) : folder_(std::move(folder)) {}

    // Writes the launch's observations and prunes the others; an encoding above 262,144 bytes is not written.
    void write(const platform::Uuid& launchID, const std::vector<DiagnosticObservation>& observations,
               concurrency::WallInstant now) const;

    struct Collected {
        std::vector<DiagnosticObservation> observations; // in file order, then listing order
        bool limited = false;                            // an entry was unusable or a launch reached its cap
        std::size_t entryCount = 0;                      // entries in the folder
    };
    // The usable observations of the stored launches: dated within the 7 days up to `now`, with a duration exactly
    // for the two main-thread kinds (5,000 to 86,400,000 ms).
    Collected collect(concurrency::WallInstant now) const;

    static std::string fileName(const platform::Uuid& launchID);

private:
    std::optional<std::vector<DiagnosticObservation>> readLaunchFile(const std::filesystem::path& file) const;
    void prune(const std::vector<std::filesystem::path>& listing, const std::string& keptName,
               concurrency::WallInstant now) const;

    DiagnosticFileFolder folder_;
};

} // namespace orvane
