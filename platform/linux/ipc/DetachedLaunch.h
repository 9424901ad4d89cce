#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace orvane::platform::linux_host {

// What to start, and what it inherits.
struct DetachedLaunch {
    // The program's path: its argv[0], and what runs when no descriptor is given.
    std::filesystem::path executable;
    // When set, the program is started from this open descriptor (execveat with AT_EMPTY_PATH), so the file that runs
    // is the one the descriptor holds, whatever the path names by then.
    std::optional<int> executableDescriptor;
    // The descriptor's file must still look like this at the moment of the start (device, inode, size, modification
    // time, and change time unless a name of it went); a file changed in place since it was checked is not started
    // (ESTALE).
    std::optional<struct stat> unchangedSince;
    // Handed to the program as its descriptor 3.
    std::optional<int> inheritedDescriptor;
    // Arguments after argv[0].
    std::vector<std::string> arguments = {};
};

// The descriptor number a started program finds its inherited descriptor under.
inline constexpr int kInheritedDescriptorNumber = 3;

// Starts the program in a session of its own, as a grandchild that is not this process's child (it outlives this
// process and is never left for it to reap), with default signal handling, no blocked signals and no descriptors of
// this process except the standard streams and the inherited one. Gives the program's pid once it runs (its exec
// succeeded), or the errno of the step that failed.
[[nodiscard]] std::expected<std::int32_t, int> launchDetached(const DetachedLaunch& launch);

} // namespace orvane::platform::linux_host
