#pragma once

#include "concurrency/Signal.h"
#include "platform/Preferences.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace orvane::platform::sim {

// One in-memory suite. A test can make its writes fail (the value still holds in memory, as on the real platform).
class SimPreferencesSuite final : public PreferencesSuite {
public:
    explicit SimPreferencesSuite(std::string name);

    const std::string& name() const override { return name_; }
    std::optional<PropertyValue> object(std::string_view key) const override;
    [[nodiscard]] std::expected<void, PreferencesError> set(std::string_view key, PropertyValue value) override;
    [[nodiscard]] std::expected<void, PreferencesError> remove(std::string_view key) override;
    PropertyValue::Dictionary snapshot() const override;
    concurrency::Subscription observe(ChangeHandler onChange) override;

    void setWritesFail(bool fail);
    // How many times each key was read, for assertions about caching.
    std::size_t readCount(std::string_view key) const;

private:
    [[nodiscard]] std::expected<void, PreferencesError> writeOutcome() const;

    const std::string name_;
    mutable std::mutex mutex_;
    PropertyValue::Dictionary values_;
    mutable std::map<std::string, std::size_t, std::less<>> reads_;
    bool writesFail_ = false;
    concurrency::Signal<const std::string&> observers_;
};

// The simulated preferences port: suites by name, some of which a test can make the platform refuse.
class SimPreferences final : public Preferences {
public:
    [[nodiscard]] std::expected<std::shared_ptr<PreferencesSuite>, PreferencesError>
    openSuite(std::string_view name) override;

    void refuseSuite(std::string name);
    // The suite of that name, created when needed (also for a refused name, so a test can inspect it).
    std::shared_ptr<SimPreferencesSuite> suite(std::string_view name);
    std::size_t openCount() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<SimPreferencesSuite>, std::less<>> suites_;
    std::set<std::string, std::less<>> refused_;
    std::size_t opens_ = 0;
};

} // namespace orvane::platform::sim
