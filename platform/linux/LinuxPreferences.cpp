#include "platform/linux/LinuxPreferences.h"

#include "platform/linux/AtomicFileWriter.h"
#include "platform/linux/JsonPropertyCodec.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

namespace orvane::platform::linux_host {

namespace {

constexpr const char* kVersionKey = "formatVersion";
constexpr const char* kValuesKey = "values";

std::string errnoText(int error) {
    return std::strerror(error);
}

} // namespace

LinuxPreferencesSuite::LinuxPreferencesSuite(std::string name, std::filesystem::path file,
                                             PropertyValue::Dictionary values)
    : name_(std::move(name)), file_(std::move(file)), values_(std::move(values)) {}

std::expected<std::shared_ptr<LinuxPreferencesSuite>, PreferencesError>
LinuxPreferencesSuite::open(std::string name, std::filesystem::path file) {
    auto content = readRegularFile(file, kMaximumFileBytes);
    if (!content) {
        if (content.error() == ENOENT)
            return std::make_shared<LinuxPreferencesSuite>(std::move(name), std::move(file),
                                                           PropertyValue::Dictionary{});
        return std::unexpected(
            PreferencesError(PreferencesErrorCode::unreadable, file.string() + ": " + errnoText(content.error())));
    }
    // A file that cannot be understood is left exactly as it is and the suite is refused: starting empty would
    // overwrite the user's settings at the next write.
    auto json = nlohmann::json::parse(*content, nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains(kValuesKey) || !json[kValuesKey].is_object())
        return std::unexpected(PreferencesError(PreferencesErrorCode::corrupt, file.string() + ": not a suite"));
    if (!json.contains(kVersionKey) || !json[kVersionKey].is_number_integer() ||
        json[kVersionKey].get<std::int64_t>() != kFormatVersion)
        return std::unexpected(PreferencesError(PreferencesErrorCode::corrupt, file.string() + ": unknown version"));
    PropertyValue::Dictionary values;
    for (const auto& [key, item] : json[kValuesKey].items()) {
        std::string error;
        auto value = propertyFromTaggedJson(item, &error);
        if (!value)
            return std::unexpected(
                PreferencesError(PreferencesErrorCode::corrupt, file.string() + ": key \"" + key + "\": " + error));
        values.emplace(key, std::move(*value));
    }
    return std::make_shared<LinuxPreferencesSuite>(std::move(name), std::move(file), std::move(values));
}

std::optional<PropertyValue> LinuxPreferencesSuite::object(std::string_view key) const {
    std::shared_lock lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

PropertyValue::Dictionary LinuxPreferencesSuite::snapshot() const {
    std::shared_lock lock(mutex_);
    return values_;
}

std::expected<void, PreferencesError> LinuxPreferencesSuite::set(std::string_view key, PropertyValue value) {
    {
        std::unique_lock lock(mutex_);
        auto it = values_.find(key);
        if (it == values_.end())
            values_.emplace(std::string(key), std::move(value));
        else
            it->second = std::move(value);
        ++generation_;
    }
    auto outcome = persist();
    observers_.notify(std::string(key));
    return outcome;
}

std::expected<void, PreferencesError> LinuxPreferencesSuite::remove(std::string_view key) {
    {
        std::unique_lock lock(mutex_);
        auto it = values_.find(key);
        if (it == values_.end())
            return {};
        values_.erase(it);
        ++generation_;
    }
    auto outcome = persist();
    observers_.notify(std::string(key));
    return outcome;
}

// Writers queue on writeMutex_; each one writes the newest state, so a later writer that finds its change already
// on disk (written by the one before) has nothing left to do. Readers never wait for the disk.
std::expected<void, PreferencesError> LinuxPreferencesSuite::persist() {
    std::lock_guard writeLock(writeMutex_);
    nlohmann::json document;
    std::uint64_t generation;
    {
        std::shared_lock lock(mutex_);
        generation = generation_;
        if (generation <= writtenGeneration_)
            return {};
        auto values = nlohmann::json::object();
        for (const auto& [key, value] : values_)
            values[key] = propertyToTaggedJson(value);
        document[kVersionKey] = kFormatVersion;
        document[kValuesKey] = std::move(values);
    }
    if (auto made = ensurePrivateDirectory(file_.parent_path()); !made)
        return std::unexpected(PreferencesError(PreferencesErrorCode::writeFailed,
                                                file_.parent_path().string() + ": " + errnoText(made.error())));
    if (auto written = writeFileAtomically(file_, document.dump(2) + "\n"); !written)
        return std::unexpected(
            PreferencesError(PreferencesErrorCode::writeFailed, file_.string() + ": " + errnoText(written.error())));
    writtenGeneration_ = generation;
    return {};
}

ObservationToken LinuxPreferencesSuite::observe(ChangeHandler onChange) {
    return observers_.add(std::move(onChange));
}

LinuxPreferences::LinuxPreferences(std::filesystem::path directory) : directory_(std::move(directory)) {}

std::optional<std::filesystem::path> LinuxPreferences::defaultDirectory() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        return std::filesystem::path(config) / "orvane";
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::filesystem::path(home) / ".config" / "orvane";
    return std::nullopt;
}

bool LinuxPreferences::isAcceptableSuiteName(std::string_view name) {
    if (name.empty() || name.size() > 200 || name.front() == '.')
        return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                  c == '_';
        if (!ok)
            return false;
    }
    return true;
}

std::expected<std::shared_ptr<PreferencesSuite>, PreferencesError> LinuxPreferences::openSuite(std::string_view name) {
    if (!isAcceptableSuiteName(name))
        return std::unexpected(PreferencesError(PreferencesErrorCode::suiteRefused, std::string(name)));
    std::lock_guard lock(mutex_);
    if (auto it = suites_.find(name); it != suites_.end())
        return std::shared_ptr<PreferencesSuite>(it->second);
    auto suite = LinuxPreferencesSuite::open(std::string(name), directory_ / (std::string(name) + ".json"));
    if (!suite)
        return std::unexpected(suite.error());
    suites_.emplace(std::string(name), *suite);
    return std::shared_ptr<PreferencesSuite>(*suite);
}

} // namespace orvane::platform::linux_host
