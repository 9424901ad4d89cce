#pragma once

#include "platform/Preferences.h"

#include <map>
#include <mutex>

namespace orvane::ui {

// A defaults suite in memory, for the fixture models of the snapshots: nothing is read from or written to disk.
class SnapshotDefaults final : public platform::PreferencesSuite {
public:
    const std::string& name() const override { return name_; }
    std::optional<platform::PropertyValue> object(std::string_view key) const override;
    [[nodiscard]] std::expected<void, platform::PreferencesError> set(std::string_view key,
                                                                      platform::PropertyValue value) override;
    [[nodiscard]] std::expected<void, platform::PreferencesError> remove(std::string_view key) override;
    platform::PropertyValue::Dictionary snapshot() const override;
    concurrency::Subscription observe(ChangeHandler) override { return {}; }

private:
    std::string name_ = "snapshots";
    mutable std::mutex mutex_;
    std::map<std::string, platform::PropertyValue, std::less<>> values_;
};

} // namespace orvane::ui
