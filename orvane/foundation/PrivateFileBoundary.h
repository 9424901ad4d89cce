#pragma once

#include "orvane/foundation/FileDescriptor.h"
#include "orvane/foundation/FileHandle.h"
#include "orvane/foundation/PrivateFileBoundaryError.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace orvane {
namespace platform {
class Crypto;
class FileSystem;
class Process;
} // namespace platform

// The only way the application reaches its persistent private files. Every operation takes the target and the root it
// must stay under, walks to the target one component at a time relative to the descriptor of its parent, starting at
// "/" (so a symbolic link anywhere on the way is refused, never followed), insists on folders owned by the user with
// mode 0700 from the root down and on regular files owned by the user with mode 0600, and makes each change durable
// with fsync of the file and of every folder whose entries changed (a folder made on the way included); only an atomic
// write whose caller asks for less durability skips its two. Files are
// created with mode 0600 from the first instant. Writes are atomic (temporary file, then rename), and the first atomic
// write into a folder removes the temporaries that crashed writes of earlier runs left there; reads are bounded. All
// failures are thrown as PrivateFileBoundaryError; nothing is logged here.
//
// Beyond the ports it was built with, the object only remembers which folders it has cleared of leftovers; its
// operations may run on any thread. The callers serialise changes to their folders on their own queues.
class PrivateFileBoundary {
public:
    using Path = std::filesystem::path;
    using Bytes = std::vector<std::uint8_t>;

    static constexpr ::mode_t kDirectoryMode = 0700;
    static constexpr ::mode_t kFileMode = 0600;
    // The bound of a read or a listing whose caller names no limit: the largest limit any caller passes, so an
    // unbounded read can never exhaust memory on a file that grew by accident or by malice.
    static constexpr std::size_t kUnboundedReadCeiling = 67'108'864;
    static constexpr std::size_t kUnboundedListingCeiling = 65'536;
    static constexpr std::string_view kAtomicTemporaryPrefix = ".tavrin-atomic-";

    // `fileSystem` supplies the application-support folder, the canonical temporary spelling and the exclusive
    // rename; `process` the main bundle identifier and home folder; `crypto` the random names of temporary files.
    PrivateFileBoundary(platform::FileSystem& fileSystem, const platform::Process& process, platform::Crypto& crypto);

    // ---- The private root and its fixed folders. Paths only; nothing is created.

    // The user's application-support folder followed by the channel's private folder name. A bundle identifier that
    // belongs to no build channel stops the process: such a build cannot run.
    Path privateRoot(std::optional<std::string_view> bundleIdentifier) const;
    // The private root of the main bundle identifier, read at each call.
    Path privateRoot() const;
    Path namedDirectory(std::string_view name) const;
    Path accountDataDirectory() const;
    Path feedbackQueueDirectory() const;
    Path diagnosticsDirectory() const;
    Path captureRecoveryDirectory() const;
    Path captureRecoveryUnblockedDirectory() const;
    // The same folder as captureRecoveryUnblockedDirectory, under the name its capture users know it by.
    Path captureRecoveryUnblockedMarker() const { return captureRecoveryUnblockedDirectory(); }

    // ---- Paths and containment.

    // "." and ".." removed lexically and the trailing separator dropped; symbolic links are not resolved.
    static Path standardized(const Path& path);
    // Component-wise prefix test: a path is within itself; "/a/bc" is not within "/a/b".
    static bool isWithinRoot(const Path& path, const Path& root);
    Path canonicalTemporaryPath(const Path& path) const;

    // ---- Primitives. Every descriptor they open carries close-on-exec and is closed on every failure path.

    // Opens `directory` by walking from "/"; with `create`, every missing folder of the walk is made with mode 0700.
    // From the root down each folder must be owned by the user; a mode other than 0700 is repaired.
    FileDescriptor openDirectoryChain(const Path& directory, const Path& root, bool create) const;
    // Opens the folder holding `path` and splits off the path's last component, which must name an item.
    std::pair<FileDescriptor, std::string> openParentDirectory(const Path& path, const Path& root, bool create) const;

    static void validatePrivateFile(int descriptor, bool repair);
    static struct ::stat validatePrivateDirectory(int descriptor);
    static bool itemExists(const std::string& name, int directory);
    static bool isSymbolicLink(const std::string& name, int directory);
    static void validateExistingFile(const std::string& name, int directory, bool repair);

    // ---- Confined operations. Every target but those of ensureDirectory and listDirectory must lie strictly below
    // the root (outsidePrivateRoot otherwise). A missing file is ioFailure(ENOENT); a missing folder on the way is
    // missingParent.

    // The file's bytes. Without a limit the read is still bounded by kUnboundedReadCeiling.
    Bytes readFile(const Path& file, const Path& root, std::optional<std::size_t> byteLimit) const;
    std::string readTextFile(const Path& file, const Path& root, std::optional<std::size_t> byteLimit) const;
    // Whether an atomic write must survive a power failure once it returns (the file and its folder synced), or only
    // a crash of the process: a file rebuilt from other state at every start needs no disk flush of its own.
    enum class Durability { powerLoss, processCrash };
    // Replaces the file atomically: nothing but the old or the new contents is ever seen under its name.
    void writeFileAtomically(std::span<const std::uint8_t> bytes, const Path& file, const Path& root,
                             Durability durability = Durability::powerLoss) const;
    void writeFileAtomically(std::string_view text, const Path& file, const Path& root,
                             Durability durability = Durability::powerLoss) const;
    // Creates a new file exclusively (an existing name is ioFailure(EEXIST)) and returns it open for writing.
    FileHandle createFileForWriting(const Path& file, const Path& root) const;
    FileHandle openFile(const Path& file, const Path& root, bool writable) const;
    FileHandle openFileForReading(const Path& file, const Path& root, bool writable = false) const {
        return openFile(file, root, writable);
    }
    // Checks an existing file and repairs its mode to 0600.
    void securePrivateFile(const Path& file, const Path& root) const;
    std::uint64_t fileSize(const Path& file, const Path& root) const;
    std::chrono::system_clock::time_point modificationDate(const Path& file, const Path& root) const;
    // Entries other than "." and "..", in the order the system returns them. Without a root the directory is its own
    // root; without a limit the listing is still bounded by kUnboundedListingCeiling.
    std::vector<Path> listDirectory(const Path& directory, const std::optional<Path>& root,
                                    std::optional<std::size_t> entryLimit) const;
    // listDirectory of a folder that may not have been made yet: none when it or a folder above it is missing (where
    // listDirectory throws missingParent); every other fault is thrown as there. An absent folder is the usual state
    // of a fresh home, so it is answered without the cost of an exception.
    std::optional<std::vector<Path>> listDirectoryIfPresent(const Path& directory, const std::optional<Path>& root,
                                                            std::optional<std::size_t> entryLimit) const;
    void ensureDirectory(const Path& directory, const std::optional<Path>& root, bool create) const;
    // A missing file is no error.
    void removeFile(const Path& file, const Path& root) const;
    // Cuts the contents away durably before removing the name. True when the name is durably gone.
    bool truncateAndRemoveFile(const Path& file, const Path& root) const;
    void removeEmptyDirectory(const Path& directory, const Path& root) const;
    // What setAsideUnsafeItem did.
    enum class SetAside { absent, removed, movedAside };
    // Takes away an item that no confined read accepts (a link, a file of another user, a folder, a pipe or device, a
    // file past every read bound), without opening it or following a link: anything but a folder loses its name; a
    // folder, whose contents cannot be vouched for, is renamed to `asideName` in the same folder (a name that must
    // not exist yet). The folders above it pass the usual checks.
    SetAside setAsideUnsafeItem(const Path& item, const std::string& asideName, const Path& root) const;
    // Renames a file to a name that must not exist yet (ioFailure(EEXIST) otherwise; nothing is replaced).
    void moveFileWithoutReplacing(const Path& source, const Path& destination, const Path& root) const;
    // Brings a folder, which may lie outside the root, under it. An existing destination is ioFailure(EEXIST).
    void moveDirectory(const Path& source, const Path& destination, const Path& root) const;
    // Renames a confined file or folder over the destination, replacing an item of the same kind.
    void moveItem(const Path& source, const Path& destination, const Path& root) const;

    // ---- Leftovers of earlier runs: regular files of the user (a link is never followed) last changed before the
    // process start. Without a known start time nothing counts as one: it could be a write still under way.

    // Removes the leftover atomic-write temporaries of `directory` now rather than at its first atomic write (once per
    // folder and process, as there).
    void sweepLeftoverTemporaries(const Path& directory, const Path& root) const;
    // Removes `file` when it is a leftover of an earlier run; true when it was removed.
    bool removeLeftoverOfEarlierRun(const Path& file, const Path& root) const;

private:
    using FolderIdentity = std::pair<::dev_t, ::ino_t>;

    Path strictlyInside(const Path& target, const Path& root) const;
    // The walk of openDirectoryChain; none when a folder on the way is missing and not to be created.
    std::optional<FileDescriptor> walkDirectoryChain(const Path& directory, const Path& root, bool create) const;
    static std::vector<Path> listOpenedDirectory(FileDescriptor descriptor, const Path& directory,
                                                 std::optional<std::size_t> entryLimit);
    std::string temporaryName() const;
    // Once per folder and process: removes the atomic-write temporaries that are regular files of the user older
    // than the process start. Needs the start time; without it nothing is removed.
    void removeLeftoverTemporaries(int directory) const;

    platform::FileSystem& fileSystem_;
    const platform::Process& process_;
    platform::Crypto& crypto_;
    mutable std::mutex clearedFoldersMutex_;
    mutable std::set<FolderIdentity> clearedFolders_;
};

} // namespace orvane
