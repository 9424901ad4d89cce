/*
 * Installs copies of a test program at new paths, each made byte-distinct by padding and given a
 * JSON info file beside it. It also starts, waits for, kills and hashes the processes that result.
 * Both files are written under a temporary name and renamed into place, and their modes are set
 * before the rename. Process control goes through pidfds, and each wait is capped at five seconds.
 */
#include "tests/support/TestExecutables.h"

#include "platform/linux/LinuxCrypto.h"
#include "platform/linux/ipc/DetachedLaunch.h"

#include <nlohmann/json.hpp>

#include "platform/linux/ipc/Pidfd.h"
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace orvane::testsupport {
namespace {

// Unlike readFile in TemporaryDirectory, this throws when the file cannot be opened, so the caller
// never hashes or copies an empty result by mistake.
std::string readTestExecutableBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeTestFileByRename(const std::filesystem::path& path, const std::string& content, std::filesystem::perms mode) {
    // The temporary name lies in the same folder as the target, so the rename replaces the target
    // in one step.
    const auto temporary = path.string() + ".installing";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out)
            throw std::runtime_error("cannot write " + temporary);
    }
    // The mode is set before the rename, so the file never appears at its path with the default
    // mode.
    std::filesystem::permissions(temporary, mode);
    std::filesystem::rename(temporary, path);
}

} // namespace

void writeTestInfoFile(const std::filesystem::path& file, const TestExecutableInfo& info) {
    // Only the fields that are present in info become keys, so an info with no fields is written
    // as {}.
    nlohmann::json values = nlohmann::json::object();
    if (info.identifier)
        values["CFBundleIdentifier"] = *info.identifier;
    if (info.team)
        values["OrvaneTeamIdentifier"] = *info.team;
    if (info.sourceRevision)
        values["TavrinSourceGitSHA"] = *info.sourceRevision;
    if (info.bundleVersion)
        values["CFBundleVersion"] = *info.bundleVersion;
    writeTestFileByRename(file, values.dump(),
                          std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

void installTestExecutable(const std::filesystem::path& program, const std::filesystem::path& path, int variant,
                           const TestExecutableInfo& info) {
    auto content = readTestExecutableBytes(program);
    // Appending variant copies of one letter changes both size and contents, giving each variant
    // its own digest. Variant 3 appends "ddd", variant 27 appends 27 copies of 'b', and variant 0
    // leaves the copy identical to the program.
    content.append(static_cast<std::size_t>(variant), static_cast<char>('a' + variant % 26));
    // owner_all replaces the mode with read, write and execute for the owner only.
    writeTestFileByRename(path, content, std::filesystem::perms::owner_all);
    // The info file's name is the executable's path with .info.json appended.
    writeTestInfoFile(path.string() + ".info.json", info);
}

std::int32_t startTestProcess(const std::filesystem::path& executable, std::vector<std::string> arguments) {
    // Only the path and the arguments are given; every other launch option is left empty.
    auto pid = platform::linux_host::launchDetached({.executable = executable,
                                                     .executableDescriptor = std::nullopt,
                                                     .unchangedSince = std::nullopt,
                                                     .inheritedDescriptor = std::nullopt,
                                                     .arguments = std::move(arguments)});
    // The error holds an errno value, which is reported as a number.
    if (!pid)
        throw std::runtime_error("cannot start " + executable.string() + ": errno " + std::to_string(pid.error()));
    return *pid;
}

bool waitUntilTestProcessEnded(std::int32_t pid) {
    // A pidfd that cannot be opened is treated as a process that has already gone, so the wait
    // reports it as ended.
    const int fd = platform::linux_host::openPidfd(pid);
    if (fd < 0)
        return true;
    pollfd entry{fd, POLLIN, 0};
    // A pidfd becomes readable when its process exits. poll returning 1 within 5000 ms means the
    // process ended; a timeout returns 0, which reports false.
    const bool ended = ::poll(&entry, 1, 5000) == 1;
    ::close(fd);
    return ended;
}

void endTestProcess(std::int32_t pid) {
    const int fd = platform::linux_host::openPidfd(pid);
    if (fd < 0)
        return;
    // The signal goes through the pidfd, so it reaches the process the pidfd refers to. The
    // function then waits up to 5 s for that process to exit, ignoring the result.
    platform::linux_host::sendSignalThroughPidfd(fd, SIGKILL);
    pollfd entry{fd, POLLIN, 0};
    ::poll(&entry, 1, 5000);
    ::close(fd);
}

std::vector<std::uint8_t> runningImageDigest(std::int32_t pid) {
    // /proc/<pid>/exe opens the image the process is running, even if a different file now sits at
    // its original path. Pid 1234, for example, reads /proc/1234/exe.
    const auto digest =
        platform::linux_host::LinuxCrypto().sha256(readTestExecutableBytes("/proc/" + std::to_string(pid) + "/exe"));
    return {digest.begin(), digest.end()};
}

} // namespace orvane::testsupport
