/*
 * Deletes leftover capture spool files from a list of folders, recognising two name forms: an
 * older "capture-" + UUID + suffix form checked here, and the current form that
 * AudioCaptureRecoveryIdentity recognises. Listing and removal both go through
 * PrivateFileBoundary, with each folder as its own confinement root. A PrivateFileBoundaryError
 * skips only the folder or file it came from, and the sweep goes on with the rest.
 */
#include "orvane/capture/SweepSpoolDirectories.h"

#include "orvane/capture/AudioCaptureRecoveryIdentity.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "platform/Uuid.h"

#include <optional>
#include <string>
#include <vector>

namespace orvane {
namespace {

constexpr std::size_t kSweepListingLimit = 4096;
constexpr std::string_view kOlderSpoolPrefix = "capture-";

bool isOlderSpoolFileName(std::string_view name) {
    const std::string_view suffix = AudioCaptureRecoveryIdentity::kFileSuffix;
    // The length test runs first, so the substr length below cannot underflow. A name passes only
    // if the text between prefix and suffix parses as a UUID.
    if (name.size() < kOlderSpoolPrefix.size() + suffix.size() || !name.starts_with(kOlderSpoolPrefix) ||
        !name.ends_with(suffix))
        return false;
    const std::string_view middle =
        name.substr(kOlderSpoolPrefix.size(), name.size() - kOlderSpoolPrefix.size() - suffix.size());
    return platform::Uuid::parse(middle).has_value();
}

} // namespace

bool isSweepableSpoolFileName(std::string_view fileName) {
    // A name is sweepable if either the older-form check or
    // AudioCaptureRecoveryIdentity::fromFileName accepts it.
    return isOlderSpoolFileName(fileName) || AudioCaptureRecoveryIdentity::fromFileName(fileName).has_value();
}

void sweepSpoolDirectories(const PrivateFileBoundary& files, std::span<const std::filesystem::path> directories) {
    for (const auto& directory : directories) {
        std::optional<std::vector<std::filesystem::path>> entries;
        try {
            // The folder is both the path listed and the root the listing must stay inside. At
            // most kSweepListingLimit entries are accepted.
            entries = files.listDirectoryIfPresent(directory, directory, kSweepListingLimit);
        } catch (const PrivateFileBoundaryError&) {
            continue; // tried again at the next launch
        }
        if (!entries) {
            continue; // never made: nothing was spooled there
        }
        for (const auto& entry : *entries) {
            // Only the file name is matched, so entries of other kinds stay unless their name
            // matches a spool form.
            if (!isSweepableSpoolFileName(entry.filename().string()))
                continue;
            try {
                files.removeFile(entry, directory);
            } catch (const PrivateFileBoundaryError&) {
                // Left in place; the next launch tries again.
            }
        }
    }
}

} // namespace orvane
