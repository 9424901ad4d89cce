#pragma once

#include "platform/PropertyValue.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

// The running process and its main bundle: who we are (bundle identifier and Info values baked at build time), where
// we live, our environment, and the two standard streams. Safe to call from any thread.
class Process {
public:
    virtual ~Process() = default;

    // The main bundle's identifier; none when the bundle has none (a build can run without one).
    virtual std::optional<std::string> bundleIdentifier() const = 0;
    // One Info value as stored (typed); none when the key is absent.
    virtual std::optional<PropertyValue> infoValue(std::string_view key) const = 0;
    // Every Info value.
    virtual PropertyValue::Dictionary infoDictionary() const = 0;
    // The folder that stands for the application bundle (on Linux the folder holding the executable).
    virtual std::filesystem::path bundlePath() const = 0;
    virtual std::filesystem::path executablePath() const = 0;

    virtual int processId() const = 0;
    // When the process started, by the wall clock; none when the system does not tell. A file older than this was
    // left by an earlier run (or another process), never by this one.
    virtual std::optional<std::chrono::system_clock::time_point> startTime() const = 0;
    virtual std::string processName() const = 0;
    // The running system's release as its kernel reports it ("6.1.0-18-amd64"); empty when it does not tell.
    virtual std::string kernelRelease() const = 0;
    // The user's home folder.
    virtual std::filesystem::path homeDirectory() const = 0;

    // One environment variable; none when it is not set (an empty value is set).
    virtual std::optional<std::string> environmentValue(std::string_view name) const = 0;
    virtual std::map<std::string, std::string> environment() const = 0;

    // Writes the bytes as given and flushes; no line feed is added.
    virtual void writeStandardOutput(std::string_view text) = 0;
    virtual void writeStandardError(std::string_view text) = 0;

    // Ends the process with `status`. The simulated process records the request and returns, so callers return
    // straight after calling it and do no further work on the assumption that it came back.
    virtual void exit(int status) = 0;
    // Ends the process at once, from any thread, without exit handlers or destructors: for a watchdog that must end a
    // process whose main thread is stuck, where an exit handler could wait forever on something that thread holds.
    // The standard streams are written unbuffered, so nothing written before is lost. The simulated process records
    // it like `exit` (and returns).
    virtual void exitImmediately(int status) = 0;

    // Convenience typed Info reads: none when the key is absent or holds another type.
    std::optional<std::string> infoString(std::string_view key) const;
    std::optional<bool> infoBool(std::string_view key) const;
};

} // namespace orvane::platform
