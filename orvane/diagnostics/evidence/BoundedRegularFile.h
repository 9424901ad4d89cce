#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace orvane {

// The whole content of a regular file of at most `maximumBytes`, read in one go; none when the path is a symbolic link,
// cannot be opened, is not a regular file, is larger than the maximum, or changed its size while being read. Opens
// without following a final link and without blocking on a special file; never throws.
std::optional<std::vector<std::uint8_t>> readBoundedRegularFile(const std::filesystem::path& file,
                                                                std::size_t maximumBytes);

} // namespace orvane
