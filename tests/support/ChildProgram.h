#pragma once

// Starting and stopping the outside programs a test runs against (sound server, display server, tools), with their
// output kept in files for the failure message.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::testsupport {

// The program's path on $PATH, if it is installed.
std::optional<std::filesystem::path> findProgram(const std::string& name);

// Debian's Python, whose modules the Python peers need (Tk, GObject, websockets) scripts/setup installs; python3 on
// $PATH only where there is none. A Python version manager's shim ahead on $PATH would start a shell and a dozen
// programs before every peer, and bring an interpreter without those modules.
std::optional<std::filesystem::path> systemPython();

// Starts `program` with `arguments` and exactly `environment`; standard input reads /dev/null, standard output and
// errors go to the two files. `keepOpen` descriptors are passed on under their own numbers. The child's pid.
[[nodiscard]] std::expected<pid_t, std::string>
spawnProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
             const std::vector<std::string>& environment, const std::filesystem::path& output,
             const std::filesystem::path& errors, const std::vector<int>& keepOpen = {});

// Runs the program to its end; its standard output, or its errors when it fails.
[[nodiscard]] std::expected<std::string, std::string> runProgram(const std::filesystem::path& program,
                                                                 const std::vector<std::string>& arguments,
                                                                 const std::vector<std::string>& environment,
                                                                 const std::filesystem::path& scratchFolder);

// Asks the child to stop (SIGTERM), kills it if it has not within a few seconds, and reaps it.
void stopChild(pid_t pid);

// The file's contents, or nothing when it cannot be read (for failure messages).
std::string readWholeFile(const std::filesystem::path& path);

// The complete lines of a file a program writes as it goes: one still being written (no newline yet) is left out.
std::vector<std::string> completeLinesOf(const std::filesystem::path& path);

} // namespace orvane::testsupport
