/*
 * Keeps each preferences suite in memory and stores it as a JSON document with a format version
 * and a values object of tagged property values. open reads and checks the file through the
 * private-folder helpers and refuses a bad file rather than replacing it. set and remove change
 * the map under mutex_ and raise generation_, then persist writes the newest generation under
 * writeMutex_, and observers are told whether or not the write worked. LinuxPreferences caches one
 * suite per name, so every openSuite of a name shares one object.
 */
#include "platform/linux/LinuxPreferences.h"

#include "platform/linux/AtomicFileWriter.h"
#include "platform/linux/JsonPropertyCodec.h"
#include "platform/linux/LinuxProcess.h"
#include "platform/linux/PrivateItems.h"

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

// A bare file name has an empty parent, which becomes the working folder.
std::filesystem::path folderOf(const std::filesystem::path& file) {
    return file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
}

// wrongOwner and insecurePermissions map to untrusted, every other fault to unreadable.
PreferencesError refusal(const std::filesystem::path& item, const PrivateItemError& error) {
    const bool untrusted =
        error.fault == PrivateItemFault::wrongOwner || error.fault == PrivateItemFault::insecurePermissions;
    return PreferencesError(untrusted ? PreferencesErrorCode::untrusted : PreferencesErrorCode::unreadable,
                            item.string() + ": " + error.describe());
}

// The stored text of the suite; none when nothing is stored yet. The folder and the file are checked (and their
// modes repaired) before a byte is read, so no value from a file someone else could write is ever used.
[[nodiscard]] std::expected<std::optional<std::string>, PreferencesError>
readSuiteFile(const std::filesystem::path& file, std::size_t limit) {
    auto folder = openPrivateDirectory(folderOf(file), false);
    if (!folder) {
        // A missing folder or file means nothing is stored yet, an empty optional rather than an
        // error.
        if (folder.error().isMissing())
            return std::nullopt;
        return std::unexpected(refusal(folderOf(file), folder.error()));
    }
    auto opened = openPrivateFile(folder->get(), file.filename().string());
    if (!opened) {
        if (opened.error().isMissing())
            return std::nullopt;
        return std::unexpected(refusal(file, opened.error()));
    }
    auto content = readToEnd(opened->get(), limit);
    // A failed read is reported as unreadable with the errno text.
    if (!content)
        return std::unexpected(
            PreferencesError(PreferencesErrorCode::unreadable, file.string() + ": " + errnoText(content.error())));
    return std::move(*content);
}

} // namespace

// processStart_ is taken once here and may be empty.
LinuxPreferencesSuite::LinuxPreferencesSuite(std::string name, std::filesystem::path file,
                                             PropertyValue::Dictionary values)
    : name_(std::move(name)), file_(std::move(file)), values_(std::move(values)),
      processStart_(LinuxProcess::currentStartTime()) {}

std::expected<std::shared_ptr<LinuxPreferencesSuite>, PreferencesError>
LinuxPreferencesSuite::open(std::string name, std::filesystem::path file) {
    auto content = readSuiteFile(file, kMaximumFileBytes);
    if (!content)
        return std::unexpected(content.error());
    if (!*content)
        return std::make_shared<LinuxPreferencesSuite>(std::move(name), std::move(file), PropertyValue::Dictionary{});
    // A file that cannot be understood is left exactly as it is and the suite is refused: starting empty would
    // overwrite the user's settings at the next write.
    auto json = nlohmann::json::parse(**content, nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains(kValuesKey) || !json[kValuesKey].is_object())
        return std::unexpected(PreferencesError(PreferencesErrorCode::corrupt, file.string() + ": not a suite"));
    // The version must be an integer equal to kFormatVersion: 1 passes, 2 or the string "1" is
    // refused as corrupt.
    if (!json.contains(kVersionKey) || !json[kVersionKey].is_number_integer() ||
        json[kVersionKey].get<std::int64_t>() != kFormatVersion)
        return std::unexpected(PreferencesError(PreferencesErrorCode::corrupt, file.string() + ": unknown version"));
    PropertyValue::Dictionary values;
    // One bad value refuses the whole suite and names its key; no partly loaded suite is returned.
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
    // The value is copied out under the shared lock.
    return it->second;
}

PropertyValue::Dictionary LinuxPreferencesSuite::snapshot() const {
    std::shared_lock lock(mutex_);
    return values_;
}

std::expected<void, PreferencesError> LinuxPreferencesSuite::set(std::string_view key, PropertyValue value) {
    {
        // The lock is released before persist, so readers never wait on the disk.
        std::unique_lock lock(mutex_);
        auto it = values_.find(key);
        if (it == values_.end())
            values_.emplace(std::string(key), std::move(value));
        else
            it->second = std::move(value);
        ++generation_;
    }
    auto outcome = persist();
    // Observers are told even when persist failed, since the change in memory stands.
    observers_.emit(std::string(key));
    return outcome;
}

std::expected<void, PreferencesError> LinuxPreferencesSuite::remove(std::string_view key) {
    {
        std::unique_lock lock(mutex_);
        auto it = values_.find(key);
        // Removing an absent key succeeds without writing or notifying.
        if (it == values_.end())
            return {};
        values_.erase(it);
        ++generation_;
    }
    auto outcome = persist();
    observers_.emit(std::string(key));
    return outcome;
}

// Writers queue on writeMutex_; each one writes the newest state, so a later writer that finds its change already
// on disk (written by the one before) has nothing left to do. Readers never wait for the disk.
std::expected<void, PreferencesError> LinuxPreferencesSuite::persist() {
    // Lock order is writeMutex_ then mutex_, and the shared lock is held only while the document
    // is built.
    std::lock_guard writeLock(writeMutex_);
    nlohmann::json document;
    std::uint64_t generation;
    {
        std::shared_lock lock(mutex_);
        generation = generation_;
        // Two sets raise generation_ to 5 and 6; if the first writer saw 6 and wrote it, the
        // second finds 6 <= 6 and returns.
        if (generation <= writtenGeneration_)
            return {};
        auto values = nlohmann::json::object();
        for (const auto& [key, value] : values_)
            values[key] = propertyToTaggedJson(value);
        document[kVersionKey] = kFormatVersion;
        document[kValuesKey] = std::move(values);
    }
    const auto folderPath = folderOf(file_);
    const std::string fileName = file_.filename().string();
    auto folder = openPrivateDirectory(folderPath, true);
    if (!folder)
        return std::unexpected(PreferencesError(PreferencesErrorCode::writeFailed,
                                                folderPath.string() + ": " + folder.error().describe()));
    // Without a known start no leftover can be told from a write still under way, so none is touched.
    if (!leftoversRemoved_ && processStart_) {
        if (auto removed = removeLeftoverTemporaries(folder->get(), fileName, *processStart_); !removed)
            return std::unexpected(PreferencesError(PreferencesErrorCode::writeFailed,
                                                    folderPath.string() + ": " + errnoText(removed.error())));
    }
    // Reached after a successful pass or with no start time, so a failed pass is tried again at
    // the next write.
    leftoversRemoved_ = true;
    if (auto written = writeFileAtomicallyAt(folder->get(), fileName, document.dump(2) + "\n"); !written)
        return std::unexpected(
            PreferencesError(PreferencesErrorCode::writeFailed, file_.string() + ": " + errnoText(written.error())));
    // Advances only after a successful write, so a failed generation stays pending for the next
    // persist.
    writtenGeneration_ = generation;
    return {};
}

concurrency::Subscription LinuxPreferencesSuite::observe(ChangeHandler onChange) {
    return observers_.connect(std::move(onChange));
}

LinuxPreferences::LinuxPreferences(std::filesystem::path directory) : directory_(std::move(directory)) {}

std::optional<std::filesystem::path> LinuxPreferences::defaultDirectory() {
    // Only absolute values are used; a relative XDG_CONFIG_HOME falls through to HOME.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        return std::filesystem::path(config) / "orvane";
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::filesystem::path(home) / ".config" / "orvane";
    return std::nullopt;
}

bool LinuxPreferences::isAcceptableSuiteName(std::string_view name) {
    // "main.settings" passes; ".hidden", "..", "a/b" and any 201-character name are refused.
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
    // Suites stay cached for this object's life, so a second open of a name returns the same suite
    // without rereading; a failed open is not cached and is retried.
    if (auto it = suites_.find(name); it != suites_.end())
        return std::shared_ptr<PreferencesSuite>(it->second);
    auto suite = LinuxPreferencesSuite::open(std::string(name), directory_ / (std::string(name) + ".json"));
    if (!suite)
        return std::unexpected(suite.error());
    suites_.emplace(std::string(name), *suite);
    return std::shared_ptr<PreferencesSuite>(*suite);
}

} // namespace orvane::platform::linux_host
