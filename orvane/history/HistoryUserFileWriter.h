#pragma once

#include <filesystem>
#include <string_view>

namespace orvane {

// Writes an export chosen by the user: an ordinary file of the user's that appears whole or not at all. A new file gets
// the user's default mode (0666 less the process's umask); a file it replaces keeps its own permission bits, so an
// export never widens who may read what the user chose to overwrite. The bytes go to a fresh temporary file beside the
// target, reach the disk, and are then renamed over it; on any failure the temporary is removed and the target stays as
// it was. A target that is a folder or a link is refused. False on any failure.
bool writeHistoryUserFileAtomically(const std::filesystem::path& file, std::string_view bytes);

} // namespace orvane
