#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class PrivateFileBoundary;

// One folder of diagnostic files under the private root, reached only through the private file boundary: the folder
// and its missing parents are made with mode 0700, files are written atomically with mode 0600, reads are bounded and
// refuse symbolic links. Diagnostic file work fails silently, so every operation answers none or false instead of
// throwing. Safe on any thread; the owner serialises its changes.
class DiagnosticFileFolder {
public:
    using Path = std::filesystem::path;
    using Bytes = std::vector<std::uint8_t>;

    // `directory` lies strictly below `root`, the private root.
    DiagnosticFileFolder(const PrivateFileBoundary& files, Path root, Path directory);
    // `relative` below the private root of the main bundle, which is looked up at each use, so that making the folder
    // object reads nothing and stops nothing (a build without a channel has no private root).
    static DiagnosticFileFolder underPrivateRoot(const PrivateFileBoundary& files, Path relative);

    Path directory() const { return location().directory; }

    // Makes the folder and its missing parents; false when that fails.
    bool ensureExists() const;
    // Every entry of the folder, hidden ones included, in the order the system lists them; none when the folder
    // cannot be listed.
    std::optional<std::vector<Path>> entries() const;
    // Replaces the file `name` of the folder atomically; false on any failure.
    bool writeAtomically(std::string_view name, std::string_view contents) const;
    // The whole regular file, at most `maximumBytes`; none for a symbolic link, anything but a regular file of the
    // user, a larger file or a failed read.
    std::optional<Bytes> read(const Path& file, std::size_t maximumBytes) const;
    // The content modification date of a regular file of the user; none otherwise.
    std::optional<std::chrono::system_clock::time_point> modificationDate(const Path& file) const;
    // Removes the entry itself (a symbolic link is removed, never followed); failures are ignored.
    void remove(const Path& file) const;

private:
    struct Location {
        Path root;
        Path directory;
    };
    DiagnosticFileFolder(const PrivateFileBoundary& files, std::function<Location()> locate);
    Location location() const { return locate_(); }

    const PrivateFileBoundary& files_;
    std::function<Location()> locate_;
};

} // namespace orvane
