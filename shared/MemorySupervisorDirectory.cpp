/*
 * Locates and checks the supervisor folder and clears leftover receipt temporaries from it. path()
 * only composes the location from the first application-support folder and the channel's folder
 * name. openVerified() then opens and checks that folder, and removeStaleReceiptTemporaries()
 * works relative to a folder descriptor. Names are therefore resolved against the opened folder
 * and not against a path that is looked up again.
 */
#include "shared/MemorySupervisorDirectory.h"

#include "platform/FileSystem.h"
#include "shared/AppChannelNamespace.h"
#include "shared/MemorySupervisorRecoveryReceipt.h"

#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvane {

namespace {

// Both a known prefix and the ".tmp" suffix are needed: ".recovery-x.tmp" matches, while the
// receipt and budget file names do not.
bool isReceiptTemporaryName(std::string_view name) {
    if (!name.ends_with(MemorySupervisorDirectory::kTemporarySuffix))
        return false;
    return name.starts_with(MemorySupervisorDirectory::kWriterTemporaryPrefix) ||
           name.starts_with(MemorySupervisorDirectory::kClaimedTemporaryPrefix);
}

// Every entry name but "." and "..", or none when the folder cannot be listed.
std::optional<std::vector<std::string>> listSupervisorDirectory(int directory) {
    // The listing consumes its own descriptor; the caller's stays open and positioned.
    const int listed = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return std::nullopt;
    // On success the stream owns listed and closedir closes it; only when fdopendir fails must the
    // descriptor be closed here.
    DIR* stream = ::fdopendir(listed);
    if (stream == nullptr) {
        ::close(listed);
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    ::closedir(stream);
    return names;
}

} // namespace

std::optional<std::filesystem::path> MemorySupervisorDirectory::path(const platform::FileSystem& fileSystem,
                                                                     std::string_view bundleIdentifier) {
    const auto supportFolders = fileSystem.applicationSupportDirectories();
    if (supportFolders.empty())
        return std::nullopt;
    const AppChannelNamespace::Contract* contract = AppChannelNamespace::contract(bundleIdentifier);
    if (contract == nullptr)
        return std::nullopt;
    return supportFolders.front() / contract->applicationSupportDirectoryName / kDirectoryName;
}

UniqueFd MemorySupervisorDirectory::openVerified(const std::filesystem::path& directory) {
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link. fstat then
    // checks the folder that was actually opened, not whatever the path names later.
    UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return fd;
    struct stat status {};
    // Masking with 07777 keeps the setuid, setgid and sticky bits in the comparison, so 01700
    // fails as well as 0755.
    if (::fstat(fd.get(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid() ||
        (status.st_mode & 07777) != 0700)
        return UniqueFd();
    return fd;
}

std::string MemorySupervisorDirectory::temporaryName(std::string_view prefix, std::string_view lowercaseUuid) {
    std::string name(prefix);
    name.append(lowercaseUuid).append(kTemporarySuffix);
    return name;
}

bool removeStaleReceiptTemporaries(int directory) {
    const auto names = listSupervisorDirectory(directory);
    if (!names || names->size() > MemorySupervisorDirectory::kMaximumEntries)
        return false;
    for (const std::string& name : *names) {
        if (!isReceiptTemporaryName(name))
            continue;
        struct stat status {};
        // AT_SYMLINK_NOFOLLOW reports on a link itself, so a link named like a temporary fails the
        // regular-file check instead of standing in for its target.
        if (::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        if (!S_ISREG(status.st_mode) || status.st_uid != ::getuid() || (status.st_mode & 07777) != 0600 ||
            status.st_size > static_cast<off_t>(MemorySupervisorRecoveryReceipt::kMaximumBytes))
            return false;
        // Entries removed before a later failure stay removed.
        if (::unlinkat(directory, name.c_str(), 0) != 0)
            return false;
    }
    return true;
}

} // namespace orvane
