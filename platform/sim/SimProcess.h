#pragma once

#include "platform/Process.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvane::platform::sim {

// A scripted process: bundle identifier and Info values as the test sets them, captured standard streams and recorded
// exit requests. Thread-safe.
class SimProcess final : public Process {
public:
    SimProcess();

    // Process
    std::optional<std::string> bundleIdentifier() const override;
    std::optional<PropertyValue> infoValue(std::string_view key) const override;
    PropertyValue::Dictionary infoDictionary() const override;
    std::filesystem::path bundlePath() const override;
    std::filesystem::path executablePath() const override;
    int processId() const override;
    std::optional<std::chrono::system_clock::time_point> startTime() const override;
    std::string processName() const override;
    std::string kernelRelease() const override;
    std::filesystem::path homeDirectory() const override;
    std::optional<std::string> environmentValue(std::string_view name) const override;
    std::map<std::string, std::string> environment() const override;
    void writeStandardOutput(std::string_view text) override;
    void writeStandardError(std::string_view text) override;
    void exit(int status) override;
    // Recorded among the exit requests, and also on its own.
    void exitImmediately(int status) override;

    // Script. The bundle identifier is the Info value "CFBundleIdentifier": setting none removes the key; a
    // non-string value there makes the identifier absent, as it would be for the real bundle.
    void setBundleIdentifier(std::optional<std::string> identifier);
    void setInfoValue(std::string key, std::optional<PropertyValue> value);
    void setInfoDictionary(PropertyValue::Dictionary info);
    void setBundlePath(std::filesystem::path path);
    void setProcessId(int pid);
    // None (the default) stands for a system that does not tell.
    void setStartTime(std::optional<std::chrono::system_clock::time_point> time);
    void setProcessName(std::string name);
    void setKernelRelease(std::string release);
    void setHomeDirectory(std::filesystem::path path);
    void setEnvironmentValue(std::string name, std::optional<std::string> value);
    // Runs on every exit request, after it was recorded (a test may throw from it to unwind the caller).
    void setExitHandler(std::function<void(int)> handler);

    // Observations.
    std::string standardOutput() const;
    std::string standardError() const;
    std::vector<int> exitRequests() const;
    std::optional<int> exitStatus() const;
    std::vector<int> immediateExitRequests() const;

private:
    mutable std::mutex mutex_;
    PropertyValue::Dictionary info_;
    std::filesystem::path bundlePath_{"/Applications/Orvane.app"};
    int pid_ = 4242;
    std::optional<std::chrono::system_clock::time_point> startTime_;
    std::string name_{"Orvane"};
    std::string kernelRelease_{"6.1.0-sim"};
    std::filesystem::path home_{"/home/sim"};
    std::map<std::string, std::string> environment_;
    std::string stdout_;
    std::string stderr_;
    std::vector<int> exits_;
    std::vector<int> immediateExits_;
    std::function<void(int)> exitHandler_;
};

} // namespace orvane::platform::sim
