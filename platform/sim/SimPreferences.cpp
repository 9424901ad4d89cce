/*
 * Keeps preferences in memory. Each SimPreferencesSuite stores its values in a dictionary under
 * its own mutex, counts reads per key, and tells observers the key after a set or remove.
 * SimPreferences hands out one shared suite per name, creating it on first use. It can refuse
 * chosen names and counts every open attempt.
 */
#include "platform/sim/SimPreferences.h"

namespace orvane::platform::sim {

SimPreferencesSuite::SimPreferencesSuite(std::string name) : name_(std::move(name)) {}

std::optional<PropertyValue> SimPreferencesSuite::object(std::string_view key) const {
    std::lock_guard lock(mutex_);
    // Every read is counted, whether the key exists or not, so a test can check that a cached
    // value was not read again.
    auto reads = reads_.find(key);
    if (reads == reads_.end())
        reads_.emplace(std::string(key), 1);
    else
        ++reads->second;
    auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

std::expected<void, PreferencesError> SimPreferencesSuite::writeOutcome() const {
    // The caller has already stored or removed the value, so only the reported outcome fails.
    if (writesFail_)
        return std::unexpected(PreferencesError(PreferencesErrorCode::writeFailed, "simulated write failure"));
    return {};
}

std::expected<void, PreferencesError> SimPreferencesSuite::set(std::string_view key, PropertyValue value) {
    std::expected<void, PreferencesError> outcome;
    {
        std::lock_guard lock(mutex_);
        auto it = values_.find(key);
        if (it == values_.end())
            values_.emplace(std::string(key), std::move(value));
        else
            it->second = std::move(value);
        outcome = writeOutcome();
    }
    // Observers hear of the change after the lock is released, so a handler can read the suite
    // without deadlocking on mutex_. They also hear of it when the write reports failure.
    observers_.emit(std::string(key));
    return outcome;
}

std::expected<void, PreferencesError> SimPreferencesSuite::remove(std::string_view key) {
    std::expected<void, PreferencesError> outcome;
    {
        std::lock_guard lock(mutex_);
        auto it = values_.find(key);
        if (it == values_.end())
            return {};
        values_.erase(it);
        outcome = writeOutcome();
    }
    observers_.emit(std::string(key));
    return outcome;
}

PropertyValue::Dictionary SimPreferencesSuite::snapshot() const {
    std::lock_guard lock(mutex_);
    return values_;
}

concurrency::Subscription SimPreferencesSuite::observe(ChangeHandler onChange) {
    return observers_.connect(std::move(onChange));
}

void SimPreferencesSuite::setWritesFail(bool fail) {
    std::lock_guard lock(mutex_);
    writesFail_ = fail;
}

std::size_t SimPreferencesSuite::readCount(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = reads_.find(key);
    return it == reads_.end() ? 0 : it->second;
}

std::expected<std::shared_ptr<PreferencesSuite>, PreferencesError> SimPreferences::openSuite(std::string_view name) {
    {
        std::lock_guard lock(mutex_);
        // The attempt is counted before the refusal check, so refused opens also show in
        // openCount.
        ++opens_;
        if (refused_.contains(name))
            return std::unexpected(PreferencesError(PreferencesErrorCode::suiteRefused, std::string(name)));
    }
    // suite() takes mutex_ itself, so it is called only after the first lock is released.
    return std::shared_ptr<PreferencesSuite>(suite(name));
}

void SimPreferences::refuseSuite(std::string name) {
    std::lock_guard lock(mutex_);
    refused_.insert(std::move(name));
}

std::shared_ptr<SimPreferencesSuite> SimPreferences::suite(std::string_view name) {
    std::lock_guard lock(mutex_);
    auto it = suites_.find(name);
    if (it == suites_.end())
        it = suites_.emplace(std::string(name), std::make_shared<SimPreferencesSuite>(std::string(name))).first;
    return it->second;
}

std::size_t SimPreferences::openCount() const {
    std::lock_guard lock(mutex_);
    return opens_;
}

} // namespace orvane::platform::sim
