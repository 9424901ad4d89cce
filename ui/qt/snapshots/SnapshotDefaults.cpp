/*
 * Keeps the preference values in a map guarded by one mutex, and each read, write and copy takes
 * that lock. set and remove always succeed, and the header's observe never fires.
 */
#include "ui/qt/snapshots/SnapshotDefaults.h"

namespace orvane::ui {

std::optional<platform::PropertyValue> SnapshotDefaults::object(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    return it == values_.end() ? std::nullopt : std::optional(it->second);
}

std::expected<void, platform::PreferencesError> SnapshotDefaults::set(std::string_view key,
                                                                      platform::PropertyValue value) {
    std::lock_guard lock(mutex_);
    // An earlier value stored under the same key is replaced.
    values_.insert_or_assign(std::string(key), std::move(value));
    return {};
}

std::expected<void, platform::PreferencesError> SnapshotDefaults::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    // Removing a key that is not present is not an error.
    if (auto it = values_.find(key); it != values_.end())
        values_.erase(it);
    return {};
}

platform::PropertyValue::Dictionary SnapshotDefaults::snapshot() const {
    std::lock_guard lock(mutex_);
    return platform::PropertyValue::Dictionary(values_.begin(), values_.end());
}

} // namespace orvane::ui
