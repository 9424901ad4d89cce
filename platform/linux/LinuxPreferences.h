#pragma once

#include "concurrency/Signal.h"
#include "platform/Preferences.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

namespace orvane::platform::linux_host {

// One suite as a JSON file "<directory>/<suite name>.json". Values live in memory (readers never touch the disk);
// every change is written to the file atomically before the call returns. The file and its folder are private: this
// user's own, mode 0600 and 0700 (a wrong mode is repaired, an item of another user refuses the suite), since
// whoever can change the file can change every setting.
class LinuxPreferencesSuite final : public PreferencesSuite {
public:
    // Reads the file when present; a missing file is an empty suite.
    [[nodiscard]] static std::expected<std::shared_ptr<LinuxPreferencesSuite>, PreferencesError>
    open(std::string name, std::filesystem::path file);

    const std::string& name() const override { return name_; }
    std::optional<PropertyValue> object(std::string_view key) const override;
    [[nodiscard]] std::expected<void, PreferencesError> set(std::string_view key, PropertyValue value) override;
    [[nodiscard]] std::expected<void, PreferencesError> remove(std::string_view key) override;
    PropertyValue::Dictionary snapshot() const override;
    concurrency::Subscription observe(ChangeHandler onChange) override;

    const std::filesystem::path& file() const { return file_; }

    // Files larger than this are refused as unreadable rather than loaded.
    static constexpr std::size_t kMaximumFileBytes = 16u << 20;
    static constexpr int kFormatVersion = 1;

    LinuxPreferencesSuite(std::string name, std::filesystem::path file, PropertyValue::Dictionary values);

private:
    [[nodiscard]] std::expected<void, PreferencesError> persist();

    const std::string name_;
    const std::filesystem::path file_;
    mutable std::shared_mutex mutex_;
    PropertyValue::Dictionary values_;
    std::uint64_t generation_ = 0;
    std::mutex writeMutex_;
    std::uint64_t writtenGeneration_ = 0;
    // The first write clears what crashed writes of earlier runs left beside the file.
    bool leftoversRemoved_ = false;
    const std::optional<std::chrono::system_clock::time_point> processStart_;
    concurrency::Signal<const std::string&> observers_;
};

// Preference suites under a folder ($XDG_CONFIG_HOME/orvane by default). Suite names become file names, so only
// names made of letters, digits, ".", "-" and "_" that do not start with "." are accepted; any other name is refused.
class LinuxPreferences final : public Preferences {
public:
    explicit LinuxPreferences(std::filesystem::path directory);
    // $XDG_CONFIG_HOME/orvane, or $HOME/.config/orvane; none when neither variable gives an absolute path.
    static std::optional<std::filesystem::path> defaultDirectory();

    [[nodiscard]] std::expected<std::shared_ptr<PreferencesSuite>, PreferencesError>
    openSuite(std::string_view name) override;

    static bool isAcceptableSuiteName(std::string_view name);

private:
    const std::filesystem::path directory_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<LinuxPreferencesSuite>, std::less<>> suites_;
};

} // namespace orvane::platform::linux_host
