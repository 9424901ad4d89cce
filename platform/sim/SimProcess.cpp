/*
 * Keeps scripted process state behind one mutex. Every getter copies its field out under the lock
 * and every setter replaces one, so calls may come from any thread. The bundle identifier lives
 * inside the Info dictionary, so setInfoDictionary can also change or remove it. Writes to the
 * standard streams accumulate in strings. Exit requests are appended to a list and then passed to
 * an optional handler.
 */
#include "platform/sim/SimProcess.h"

namespace orvane::platform::sim {

SimProcess::SimProcess() {
    // The identifier is seeded as an Info value, so bundleIdentifier and infoValue agree from the
    // start.
    info_["CFBundleIdentifier"] = PropertyValue("com.varnel.dictation");
}

std::optional<std::string> SimProcess::bundleIdentifier() const {
    std::lock_guard lock(mutex_);
    auto it = info_.find("CFBundleIdentifier");
    // A key holding a non-string value reports no identifier rather than failing.
    if (it == info_.end() || !it->second.asString())
        return std::nullopt;
    return *it->second.asString();
}

std::optional<PropertyValue> SimProcess::infoValue(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = info_.find(key);
    if (it == info_.end())
        return std::nullopt;
    return it->second;
}

PropertyValue::Dictionary SimProcess::infoDictionary() const {
    std::lock_guard lock(mutex_);
    return info_;
}

std::filesystem::path SimProcess::bundlePath() const {
    std::lock_guard lock(mutex_);
    return bundlePath_;
}

std::filesystem::path SimProcess::executablePath() const {
    std::lock_guard lock(mutex_);
    // Derived on each call from the current bundle path and name. With the defaults this gives
    // /Applications/Orvane.app/Contents/MacOS/Orvane.
    return bundlePath_ / "Contents" / "MacOS" / name_;
}

int SimProcess::processId() const {
    std::lock_guard lock(mutex_);
    return pid_;
}

std::optional<std::chrono::system_clock::time_point> SimProcess::startTime() const {
    std::lock_guard lock(mutex_);
    return startTime_;
}

std::string SimProcess::processName() const {
    std::lock_guard lock(mutex_);
    return name_;
}

std::string SimProcess::kernelRelease() const {
    std::lock_guard lock(mutex_);
    return kernelRelease_;
}

void SimProcess::setKernelRelease(std::string release) {
    std::lock_guard lock(mutex_);
    kernelRelease_ = std::move(release);
}

std::filesystem::path SimProcess::homeDirectory() const {
    std::lock_guard lock(mutex_);
    return home_;
}

std::optional<std::string> SimProcess::environmentValue(std::string_view name) const {
    std::lock_guard lock(mutex_);
    // The name is copied into a std::string because environment_ uses the default comparator,
    // which offers no lookup by string_view.
    auto it = environment_.find(std::string(name));
    if (it == environment_.end())
        return std::nullopt;
    return it->second;
}

std::map<std::string, std::string> SimProcess::environment() const {
    std::lock_guard lock(mutex_);
    return environment_;
}

void SimProcess::writeStandardOutput(std::string_view text) {
    std::lock_guard lock(mutex_);
    stdout_ += text;
}

void SimProcess::writeStandardError(std::string_view text) {
    std::lock_guard lock(mutex_);
    stderr_ += text;
}

void SimProcess::exit(int status) {
    std::function<void(int)> handler;
    {
        std::lock_guard lock(mutex_);
        exits_.push_back(status);
        // The handler is copied out under the lock and called after the lock is released, so a
        // handler that throws or calls back into this object leaves the mutex free.
        handler = exitHandler_;
    }
    if (handler)
        handler(status);
}

void SimProcess::exitImmediately(int status) {
    {
        std::lock_guard lock(mutex_);
        immediateExits_.push_back(status);
    }
    // The lock is released before exit() takes it again, so the status lands in both lists and the
    // handler runs once.
    exit(status);
}

std::vector<int> SimProcess::immediateExitRequests() const {
    std::lock_guard lock(mutex_);
    return immediateExits_;
}

void SimProcess::setBundleIdentifier(std::optional<std::string> identifier) {
    std::lock_guard lock(mutex_);
    if (identifier)
        info_["CFBundleIdentifier"] = PropertyValue(std::move(*identifier));
    else
        info_.erase("CFBundleIdentifier");
}

void SimProcess::setInfoValue(std::string key, std::optional<PropertyValue> value) {
    std::lock_guard lock(mutex_);
    if (value)
        info_[std::move(key)] = std::move(*value);
    else
        info_.erase(key);
}

void SimProcess::setInfoDictionary(PropertyValue::Dictionary info) {
    std::lock_guard lock(mutex_);
    info_ = std::move(info);
}

void SimProcess::setBundlePath(std::filesystem::path path) {
    std::lock_guard lock(mutex_);
    bundlePath_ = std::move(path);
}

void SimProcess::setProcessId(int pid) {
    std::lock_guard lock(mutex_);
    pid_ = pid;
}

void SimProcess::setStartTime(std::optional<std::chrono::system_clock::time_point> time) {
    std::lock_guard lock(mutex_);
    startTime_ = time;
}

void SimProcess::setProcessName(std::string name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
}

void SimProcess::setHomeDirectory(std::filesystem::path path) {
    std::lock_guard lock(mutex_);
    home_ = std::move(path);
}

void SimProcess::setEnvironmentValue(std::string name, std::optional<std::string> value) {
    std::lock_guard lock(mutex_);
    if (value)
        environment_[std::move(name)] = std::move(*value);
    else
        environment_.erase(name);
}

void SimProcess::setExitHandler(std::function<void(int)> handler) {
    std::lock_guard lock(mutex_);
    exitHandler_ = std::move(handler);
}

std::string SimProcess::standardOutput() const {
    std::lock_guard lock(mutex_);
    return stdout_;
}

std::string SimProcess::standardError() const {
    std::lock_guard lock(mutex_);
    return stderr_;
}

std::vector<int> SimProcess::exitRequests() const {
    std::lock_guard lock(mutex_);
    return exits_;
}

std::optional<int> SimProcess::exitStatus() const {
    std::lock_guard lock(mutex_);
    // Reports the first recorded request, so exits requested later, for example after a handler
    // returned, do not change it.
    if (exits_.empty())
        return std::nullopt;
    return exits_.front();
}

} // namespace orvane::platform::sim
