#pragma once

#include "platform/Process.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace orvane::platform::linux_host {

// The running process. Its Info values come from the JSON file the build bakes beside the executable
// ("<executable>.info.json"); the bundle identifier is its "CFBundleIdentifier".
class LinuxProcess final : public Process {
public:
    // Reads the Info file beside /proc/self/exe.
    LinuxProcess();
    // Reads the given Info file (tests, tools).
    explicit LinuxProcess(std::filesystem::path infoFile);

    std::optional<std::string> bundleIdentifier() const override;
    std::optional<PropertyValue> infoValue(std::string_view key) const override;
    PropertyValue::Dictionary infoDictionary() const override { return info_; }
    std::filesystem::path bundlePath() const override { return executable_.parent_path(); }
    std::filesystem::path executablePath() const override { return executable_; }
    int processId() const override;
    std::optional<std::chrono::system_clock::time_point> startTime() const override { return startTime_; }
    std::string processName() const override { return executable_.filename().string(); }
    std::string kernelRelease() const override;
    std::filesystem::path homeDirectory() const override;
    std::optional<std::string> environmentValue(std::string_view name) const override;
    std::map<std::string, std::string> environment() const override;
    void writeStandardOutput(std::string_view text) override;
    void writeStandardError(std::string_view text) override;
    void exit(int status) override;
    void exitImmediately(int status) override;

    // Why the Info file gave no values (missing, unreadable or malformed); none when it was read.
    const std::optional<std::string>& infoLoadError() const { return infoError_; }

    static std::filesystem::path currentExecutable();
    // When this process started, read from the kernel's process table; none when it cannot be read.
    static std::optional<std::chrono::system_clock::time_point> currentStartTime();

private:
    void loadInfo(const std::filesystem::path& file);

    std::filesystem::path executable_;
    PropertyValue::Dictionary info_;
    std::optional<std::string> infoError_;
    std::optional<std::chrono::system_clock::time_point> startTime_ = currentStartTime();
    std::mutex outputMutex_;
};

} // namespace orvane::platform::linux_host
