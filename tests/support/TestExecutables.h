#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane::testsupport {

// The Info values baked beside a test executable. An absent value is left out of the file.
struct TestExecutableInfo {
    std::optional<std::string> identifier;
    std::optional<std::string> team;
    std::optional<std::string> sourceRevision; // "TavrinSourceGitSHA"
    std::optional<std::string> bundleVersion;  // "CFBundleVersion"
};

// Puts a runnable copy of `program` at `path`, with `variant` bytes appended (so each variant has its own content and
// digest and still runs), and its Info file beside it ("<path>.info.json"). Replacing an existing file is a rename
// over it, as an installer does: a process running the old file keeps it, no longer under that name.
void installTestExecutable(const std::filesystem::path& program, const std::filesystem::path& path, int variant,
                           const TestExecutableInfo& info);
void writeTestInfoFile(const std::filesystem::path& file, const TestExecutableInfo& info);

// Starts `executable` detached (not this process's child) and returns its pid once it runs; throws on failure.
std::int32_t startTestProcess(const std::filesystem::path& executable, std::vector<std::string> arguments = {});
// Kills the process and waits (bounded) until it has ended.
void endTestProcess(std::int32_t pid);
// True once the process has ended (also while it waits to be reaped).
bool waitUntilTestProcessEnded(std::int32_t pid);
// SHA-256 of the image the process runs, read through /proc/<pid>/exe (also when its file was replaced).
std::vector<std::uint8_t> runningImageDigest(std::int32_t pid);

} // namespace orvane::testsupport
