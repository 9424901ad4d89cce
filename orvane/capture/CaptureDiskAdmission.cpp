/*
 * Classifies free space against two floors and chooses which folder's volume is asked: the parent
 * of the private root.
 */
#include "orvane/capture/CaptureDiskAdmission.h"

#include "platform/SystemState.h"

namespace orvane {

CaptureDiskAdmission CaptureDiskAdmission::forAvailableCapacity(std::optional<std::int64_t> availableBytes) {
    // Checks the blocking floor before the warning floor: 1,000,000,000 bytes gives a warning and
    // 400,000,000 bytes is blocked.
    if (!availableBytes || *availableBytes < 0)
        return unavailable();
    if (*availableBytes < kHardFloorBytes)
        return blocked(*availableBytes);
    if (*availableBytes < kWarningFloorBytes)
        return warning(*availableBytes);
    return available();
}

CaptureDiskAdmission evaluateCaptureDiskAdmission(platform::SystemState& systemState,
                                                  const std::filesystem::path& privateRoot) {
    auto supportFolder = privateRoot.lexically_normal();
    // A trailing separator leaves no filename after normalizing, so "/a/b/" is first trimmed to
    // "/a/b"; the next parent_path then gives "/a" instead of "/a/b".
    if (!supportFolder.has_filename())
        supportFolder = supportFolder.parent_path();
    supportFolder = supportFolder.parent_path();
    // A bare relative name has no parent, so there is no folder to ask.
    if (supportFolder.empty())
        return CaptureDiskAdmission::unavailable();
    return CaptureDiskAdmission::forAvailableCapacity(systemState.availableCapacityForImportantUsage(supportFolder));
}

} // namespace orvane
