/*
 * Establishes the identity of executables, either from a path or from what a running process runs
 * through /proc/<pid>/exe. It hashes the file with SHA-256 and reads the identifier, team and
 * build identifier from an info file next to it, through LinuxProcess. The digests of running
 * processes are cached per pid, keyed on the image's stat figures. Both that cache and the hash
 * count are guarded by mutex_, so several threads may call in. launch starts a LinuxStaticCode
 * from its held descriptor on a detached thread, then checks the started image against the digest
 * that was checked.
 */
#include "platform/linux/ipc/LinuxCodeIdentity.h"

#include "platform/linux/LinuxCrypto.h"
#include "platform/linux/LinuxProcess.h"
#include "platform/linux/ipc/DetachedLaunch.h"
#include "platform/linux/ipc/Pidfd.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace orvane::platform::linux_host {
namespace {

// On Linux, readlink of /proc/<pid>/exe appends this suffix once the running file has been
// unlinked.
constexpr std::string_view kDeletedSuffix = " (deleted)";

std::unexpected<CodeIdentityError> codeFailure(CodeIdentityErrorCode code, std::string detail) {
    return std::unexpected(CodeIdentityError(code, "code identity: " + std::move(detail)));
}

// Compares all of device, inode, size, modification time and change time. Any rename or link
// change therefore makes a cached digest miss and the file be hashed again.
bool sameStatus(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

std::optional<std::string> readLink(const std::string& link) {
    std::array<char, PATH_MAX> buffer{};
    const auto n = ::readlink(link.c_str(), buffer.data(), buffer.size());
    // readlink adds no terminating NUL. A result that fills the whole buffer may be cut short, so
    // it is refused along with errors and empty results.
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size())
        return std::nullopt;
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

// Requirements travel as text in the real system; quotes and control characters could not be part of one.
bool isRequirementText(std::string_view text) {
    return !text.empty() && std::ranges::none_of(text, [](char c) {
        // The cast keeps bytes of 0x80 and above (UTF-8 letters) from counting as control
        // characters when char is signed.
        return c == '"' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
}

// SHA-256 of the image a process runs; empty when it cannot be read.
std::vector<std::uint8_t> runningImageDigest(std::int32_t pid) {
    // Reading through /proc/<pid>/exe reaches the image the process runs, even after its path was
    // renamed or replaced.
    ScopedDescriptor image(::open(("/proc/" + std::to_string(pid) + "/exe").c_str(), O_RDONLY | O_CLOEXEC));
    if (!image)
        return {};
    auto hasher = LinuxCrypto().makeSha256Hasher();
    std::vector<std::uint8_t> buffer(1 << 16);
    for (;;) {
        const auto n = ::read(image.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A read error gives an empty vector, which can never equal a digest that hashFile made,
        // so launch treats it as a mismatch.
        if (n < 0)
            return {};
        if (n == 0)
            break;
        hasher->update(std::span(buffer.data(), static_cast<std::size_t>(n)));
    }
    const auto digest = hasher->finish();
    return {digest.begin(), digest.end()};
}

} // namespace

LinuxCodeIdentity::LinuxCodeIdentity(Options options) : options_(std::move(options)) {
    // By default the info file sits beside the executable: "/opt/app/tool" gives
    // "/opt/app/tool.info.json".
    if (!options_.infoFileOf)
        options_.infoFileOf = [](const std::filesystem::path& executable) {
            return std::filesystem::path(executable.string() + ".info.json");
        };
}

std::expected<std::vector<std::uint8_t>, CodeIdentityError> LinuxCodeIdentity::hashFile(int fd) {
    auto hasher = LinuxCrypto().makeSha256Hasher();
    std::vector<std::uint8_t> buffer(1 << 16);
    off_t offset = 0;
    for (;;) {
        // pread with an explicit offset leaves the descriptor's own file position untouched. This
        // matters because a LinuxStaticCode keeps the same descriptor for a later launch.
        const auto n = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return codeFailure(CodeIdentityErrorCode::unreadable, std::string("read: ") + std::strerror(errno));
        if (n == 0)
            break;
        hasher->update(std::span(buffer.data(), static_cast<std::size_t>(n)));
        offset += n;
    }
    const auto digest = hasher->finish();
    {
        std::lock_guard lock(mutex_);
        // Only complete hashes are counted; a failed read returns before this point.
        ++hashCount_;
    }
    return std::vector<std::uint8_t>(digest.begin(), digest.end());
}

std::expected<SigningInfo, CodeIdentityError>
LinuxCodeIdentity::readSigningInfo(const std::filesystem::path& executable, std::vector<std::uint8_t> digest) const {
    const LinuxProcess bundle(options_.infoFileOf(executable));
    // A missing or malformed info file fails the whole read, rather than yielding empty values.
    if (bundle.infoLoadError())
        return codeFailure(CodeIdentityErrorCode::unreadable, "Info values: " + *bundle.infoLoadError());
    SigningInfo info;
    info.identifier = bundle.infoString("CFBundleIdentifier").value_or("");
    info.teamIdentifier = bundle.infoString("OrvaneTeamIdentifier").value_or("");
    info.executable = executable;
    info.codeHash = std::move(digest);
    // A present SHA entry is taken even when it is empty, and is then refused below instead of
    // falling back to CFBundleVersion.
    if (auto sha = bundle.infoString("TavrinSourceGitSHA"))
        info.buildIdentifier = *sha;
    else
        info.buildIdentifier = bundle.infoString("CFBundleVersion").value_or("");
    // Missing entries become empty strings and are refused here, so every SigningInfo returned has
    // a non-empty identifier and team.
    if (info.identifier.empty() || info.teamIdentifier.empty())
        return codeFailure(CodeIdentityErrorCode::invalid, executable.string() + ": no identifier or team");
    if (info.buildIdentifier.empty() || info.buildIdentifier.size() > kMaximumBuildIdentifierLength)
        return codeFailure(CodeIdentityErrorCode::invalid, executable.string() + ": no usable build identifier");
    return info;
}

std::expected<std::unique_ptr<StaticCode>, CodeIdentityError>
LinuxCodeIdentity::openStaticCode(const std::filesystem::path& executable) {
    ScopedDescriptor file(::open(executable.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) {
        const int error = errno;
        // Only ENOENT and ENOTDIR count as not found; permission and other errors count as
        // unreadable.
        return codeFailure(error == ENOENT || error == ENOTDIR ? CodeIdentityErrorCode::notFound
                                                               : CodeIdentityErrorCode::unreadable,
                           executable.string() + ": " + std::strerror(error));
    }
    struct stat status {};
    // A directory, device or pipe is reported as not found.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return codeFailure(CodeIdentityErrorCode::notFound, executable.string() + ": not a regular file");
    // The name of exactly the file opened, symbolic links resolved.
    auto resolved = readLink("/proc/self/fd/" + std::to_string(file.get()));
    if (!resolved)
        return codeFailure(CodeIdentityErrorCode::unreadable, executable.string() + ": cannot resolve its path");
    // The digest, the stat figures and the resolved name all come from one open descriptor, so
    // they describe the same file even if the path changes meanwhile.
    auto digest = hashFile(file.get());
    if (!digest)
        return std::unexpected(digest.error());
    auto info = readSigningInfo(*resolved, std::move(*digest));
    if (!info)
        return std::unexpected(info.error());
    // The descriptor and status are kept so that launch can start exactly this file and refuse it
    // if it was changed in place.
    return std::make_unique<LinuxStaticCode>(std::move(file), status, std::move(*info));
}

std::expected<SigningInfo, CodeIdentityError> LinuxCodeIdentity::runningCode(std::int32_t pid) {
    // A pid of 0 or below is refused before /proc is consulted.
    if (pid <= 0)
        return codeFailure(CodeIdentityErrorCode::notFound, "no process " + std::to_string(pid));
    const auto link = "/proc/" + std::to_string(pid) + "/exe";
    auto target = readLink(link);
    if (!target) {
        const int error = errno;
        // errno still holds the readlink failure. Permission errors come from processes this one
        // may not inspect; any other error is taken as a process that is gone.
        return codeFailure(error == EACCES || error == EPERM ? CodeIdentityErrorCode::unreadable
                                                             : CodeIdentityErrorCode::notFound,
                           "process " + std::to_string(pid) + ": " + std::strerror(error));
    }
    if (target->ends_with(kDeletedSuffix))
        return codeFailure(CodeIdentityErrorCode::deleted, "process " + std::to_string(pid) + " runs a deleted file");
    struct stat status {};
    // stat follows the link to the running image, giving the figures the cache is keyed on.
    if (::stat(link.c_str(), &status) != 0)
        return codeFailure(CodeIdentityErrorCode::notFound, "process " + std::to_string(pid) + " has ended");

    std::optional<std::vector<std::uint8_t>> digest;
    {
        std::lock_guard lock(mutex_);
        auto cached = runningDigests_.find(pid);
        // A reused pid that now runs another file differs in inode or change time, so it misses
        // the cache.
        if (cached != runningDigests_.end() && sameStatus(cached->second.status, status))
            digest = cached->second.digest;
    }
    if (!digest) {
        // The file is hashed without holding the lock, so two threads may hash the same pid; the
        // later store wins.
        ScopedDescriptor file(::open(link.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat opened {};
        if (!file || ::fstat(file.get(), &opened) != 0)
            return codeFailure(CodeIdentityErrorCode::notFound, "process " + std::to_string(pid) + " has ended");
        auto hashed = hashFile(file.get());
        if (!hashed)
            return std::unexpected(hashed.error());
        digest = *hashed;
        std::lock_guard lock(mutex_);
        runningDigests_[pid] = {opened, *hashed};
        // The opened file's figures replace those from stat, so the cache entry matches what was
        // hashed.
        status = opened;
    }
    // The link is read again: a process that ended (or whose file was replaced) while it was hashed is not reported
    // with the figures of what it used to run.
    auto after = readLink(link);
    if (!after || *after != *target)
        return codeFailure(after && after->ends_with(kDeletedSuffix) ? CodeIdentityErrorCode::deleted
                                                                     : CodeIdentityErrorCode::notFound,
                           "process " + std::to_string(pid) + " changed while it was read");
    // The info file is looked up beside the resolved target, not beside the /proc link.
    return readSigningInfo(*target, std::move(*digest));
}

std::expected<CodeRequirement, CodeIdentityError> LinuxCodeIdentity::makeRequirement(std::string_view teamIdentifier,
                                                                                     std::string_view identifier) {
    // Both parts are checked, and neither may be empty.
    if (!isRequirementText(teamIdentifier) || !isRequirementText(identifier))
        return codeFailure(CodeIdentityErrorCode::requirementRefused, "requirement refused");
    return CodeRequirement{std::string(teamIdentifier), std::string(identifier)};
}

std::expected<void, CodeIdentityError> LinuxCodeIdentity::checkRunningCode(std::int32_t pid,
                                                                           const CodeRequirement& requirement) {
    auto running = runningCode(pid);
    if (!running)
        return std::unexpected(running.error());
    // Only the team and identifier are compared; the build identifier and digest do not take part.
    if (running->teamIdentifier != requirement.teamIdentifier || running->identifier != requirement.identifier)
        return codeFailure(CodeIdentityErrorCode::requirementNotMet,
                           "process " + std::to_string(pid) + " does not meet the requirement");
    return {};
}

void LinuxCodeIdentity::launch(const StaticCode& code, LaunchCompletion completion) {
    const auto* checked = dynamic_cast<const LinuxStaticCode*>(&code);
    // The duplicate belongs to the thread alone, so the caller may destroy its code right after
    // this call. Code of another class yields -1, which the thread reports as a launch failure.
    ScopedDescriptor file(checked ? ::fcntl(checked->descriptor(), F_DUPFD_CLOEXEC, 0) : -1);
    // Passing the status makes launchDetached refuse with ESTALE a file that was rewritten since
    // it was opened.
    const auto status = checked ? std::optional(checked->status()) : std::nullopt;
    const auto executable = code.signingInfo().executable;
    const auto digest = code.signingInfo().codeHash;
    // The start waits for the program's exec; the completion comes from this thread, never from the caller's call.
    std::thread([file = std::move(file), status, executable, digest, completion = std::move(completion)]() mutable {
        if (!file) {
            completion(codeFailure(CodeIdentityErrorCode::launchFailed, "the code was not opened by this port"));
            return;
        }
        auto pid = launchDetached({.executable = executable,
                                   .executableDescriptor = file.get(),
                                   .unchangedSince = status,
                                   .inheritedDescriptor = std::nullopt});
        // The duplicate is closed once the start is done, whatever its outcome.
        file = ScopedDescriptor();
        if (!pid) {
            completion(codeFailure(CodeIdentityErrorCode::launchFailed,
                                   executable.string() + ": " + std::strerror(pid.error())));
            return;
        }
        // Once it runs, the file can no longer be written (the kernel refuses writers of a running executable), so
        // its image is read once more and must be the one checked; a program that is not is ended at once.
        if (runningImageDigest(*pid) != digest) {
            const int task = openPidfd(*pid);
            // When no pidfd can be opened, nothing is signalled, but the completion still reports
            // the failure.
            if (task >= 0) {
                sendSignalThroughPidfd(task, SIGKILL);
                ::close(task);
            }
            completion(codeFailure(CodeIdentityErrorCode::launchFailed,
                                   executable.string() + ": the started image is not the one checked"));
            return;
        }
        // Reaching this point means the exec succeeded and the running image hashed to the checked
        // digest.
        completion(*pid);
    }).detach();
}

// Counts every successful hashFile call, from openStaticCode and from uncached runningCode alike.
std::size_t LinuxCodeIdentity::hashCount() const {
    std::lock_guard lock(mutex_);
    return hashCount_;
}

} // namespace orvane::platform::linux_host
