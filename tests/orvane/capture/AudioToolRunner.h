/*
 * Gives the tests a way to find an executable on the search path, run it with fixed arguments and
 * read back its exit status and combined output. It also supplies a deterministic synthetic voice
 * signal to encode. findTool only resolves a path; runTool then needs that path and a scratch
 * directory it may write two capture files into. Failures come back inside a ToolResult rather
 * than as exceptions, so a test can assert on status and text.
 */
#pragma once

// Runs the independent audio tools (opusinfo, ffprobe, ffmpeg) that tests use to check our files. Tests skip when a
// tool is not installed; CI installs them.

#include "tests/support/TemporaryDirectory.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace orvane::testsupport {

struct ToolResult {
    // Stays -1 when the process could not be started or did not exit normally, for example when a
    // signal killed it.
    int exitStatus = -1;
    std::string output; // stdout followed by stderr
};

inline std::optional<std::filesystem::path> findTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    // An unset PATH falls back to the two standard system directories.
    std::string directories = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // Uses <= so a trailing empty entry is still tried. When no colon remains, find gives npos,
    // end becomes the string length, and end + 1 stops the loop. An empty entry yields the bare
    // name, resolved against the working directory.
    while (start <= directories.size()) {
        const std::size_t end = std::min(directories.find(':', start), directories.size());
        const std::filesystem::path candidate = std::filesystem::path(directories.substr(start, end - start)) / name;
        // The first entry whose candidate is executable wins, in PATH order.
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

// Runs the tool with its arguments, no shell involved; stdout and stderr are collected through files in `scratch`.
inline ToolResult runTool(const std::filesystem::path& tool, const std::vector<std::string>& arguments,
                          const std::filesystem::path& scratch) {
    // Both capture files are truncated and rewritten on each call, so output from an earlier run
    // in the same scratch directory does not carry into this result.
    const auto stdoutPath = scratch / "tool-stdout";
    const auto stderrPath = scratch / "tool-stderr";
    std::vector<std::string> strings{tool.string()};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : strings) {
        // argv points into strings, which must outlive the spawn, and the array ends with the null
        // pointer the exec interface requires.
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes from /dev/null, so a tool that reads input gets end of file instead of
    // waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = -1;
    ToolResult result;
    // posix_spawn takes the path literally, with no PATH search, so tool must already be a
    // resolved path such as findTool returns.
    const int spawned = posix_spawn(&child, strings[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        result.output = "cannot start " + strings[0];
        return result;
    }
    int status = 0;
    // Retries waitpid while a signal interrupts it.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.output = readFile(stdoutPath) + readFile(stderrPath);
    return result;
}

// Speech-like test audio: a voiced tone with a slowly moving pitch and syllable-rate loudness changes.
inline std::vector<float> speechLikeSignal(std::size_t count, double sampleRate, std::uint32_t seed = 1) {
    std::vector<float> samples(count);
    double phase = 0;
    std::uint32_t noise = seed;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        // Pitch swings 140 ± 30 Hz at 0.7 Hz, and loudness rises and falls four times a second.
        // Phase is accumulated sample by sample, so pitch changes without jumps.
        const double pitch = 140 + 30 * std::sin(2 * 3.14159265358979 * 0.7 * t);
        phase += 2 * 3.14159265358979 * pitch / sampleRate;
        const double envelope = 0.5 + 0.5 * std::sin(2 * 3.14159265358979 * 4 * t);
        // A linear congruential step whose top 24 bits map to [-0.5, 0.5) and are scaled to hiss
        // within ±0.01, so the same seed always gives the same signal.
        noise = noise * 1664525u + 1013904223u;
        const double hiss = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.02;
        const double voiced = std::sin(phase) + 0.5 * std::sin(2 * phase) + 0.25 * std::sin(3 * phase);
        // Harmonics weighted 1, 0.5 and 0.25 sum to at most 1.75, so every sample stays within 0.2
        // × 1.75 + 0.01 = 0.36 of zero.
        samples[i] = static_cast<float>(0.2 * envelope * voiced + hiss);
    }
    return samples;
}

} // namespace orvane::testsupport
