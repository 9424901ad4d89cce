#pragma once

#include <filesystem>
#include <span>
#include <string_view>

namespace orvane {
class PrivateFileBoundary;

// Removes the capture spool files left in each folder, in order: older-form names ("capture-" + UUID + ".pcm32")
// and current-form names; every other entry stays. Capture keeps its audio in memory, so whatever spool file a launch
// finds is left over from an older build or a crashed run. A folder that cannot be listed (missing, more than 4096
// entries, failing the confinement checks) and a file that cannot be removed are left for the next launch; nothing is
// reported. Reads no header and consults no registry: it runs at launch, before anything could hold a spool file.
void sweepSpoolDirectories(const PrivateFileBoundary& files, std::span<const std::filesystem::path> directories);

// Whether a file name is a spool file name of either form.
bool isSweepableSpoolFileName(std::string_view fileName);

} // namespace orvane
