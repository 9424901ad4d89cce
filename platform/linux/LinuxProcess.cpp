#include "platform/linux/LinuxProcess.h"

#include "platform/linux/AtomicFileWriter.h"
#include "platform/linux/JsonPropertyCodec.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <pwd.h>
#include <unistd.h>

extern char** environ;

namespace orvane::platform::linux_host {

namespace {

constexpr std::size_t kMaximumInfoBytes = 1u << 20;

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        auto n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace

std::filesystem::path LinuxProcess::currentExecutable() {
    char buffer[PATH_MAX];
    auto n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return std::filesystem::path(std::string(buffer, static_cast<std::size_t>(n)));
}

LinuxProcess::LinuxProcess() : executable_(currentExecutable()) {
    loadInfo(executable_.string() + ".info.json");
}

LinuxProcess::LinuxProcess(std::filesystem::path infoFile) : executable_(currentExecutable()) {
    loadInfo(infoFile);
}

void LinuxProcess::loadInfo(const std::filesystem::path& file) {
    auto content = readRegularFile(file, kMaximumInfoBytes);
    if (!content) {
        infoError_ = file.string() + ": " + std::strerror(content.error());
        return;
    }
    auto json = nlohmann::json::parse(*content, nullptr, false);
    auto value = json.is_discarded() ? std::nullopt : propertyFromPlainJson(json);
    if (!value || !value->asDictionary()) {
        infoError_ = file.string() + ": not a JSON object of Info values";
        return;
    }
    info_ = *value->asDictionary();
}

std::optional<std::string> LinuxProcess::bundleIdentifier() const {
    auto it = info_.find("CFBundleIdentifier");
    if (it == info_.end() || !it->second.asString())
        return std::nullopt;
    return *it->second.asString();
}

std::optional<PropertyValue> LinuxProcess::infoValue(std::string_view key) const {
    auto it = info_.find(key);
    if (it == info_.end())
        return std::nullopt;
    return it->second;
}

int LinuxProcess::processId() const {
    return static_cast<int>(::getpid());
}

std::filesystem::path LinuxProcess::homeDirectory() const {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    struct passwd entry {};
    struct passwd* result = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return "/";
}

std::optional<std::string> LinuxProcess::environmentValue(std::string_view name) const {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

std::map<std::string, std::string> LinuxProcess::environment() const {
    std::map<std::string, std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        auto equals = text.find('=');
        if (equals == std::string_view::npos)
            continue;
        result.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return result;
}

void LinuxProcess::writeStandardOutput(std::string_view text) {
    std::lock_guard lock(outputMutex_);
    writeAll(STDOUT_FILENO, text);
}

void LinuxProcess::writeStandardError(std::string_view text) {
    std::lock_guard lock(outputMutex_);
    writeAll(STDERR_FILENO, text);
}

void LinuxProcess::exit(int status) {
    std::exit(status);
}

} // namespace orvane::platform::linux_host
