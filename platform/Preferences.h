#pragma once

#include "concurrency/Error.h"
#include "concurrency/Subscription.h"
#include "platform/PropertyValue.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::platform {

enum class PreferencesErrorCode {
    suiteRefused, // the platform will not open a suite of that name
    unreadable,   // the stored suite exists but cannot be read
    corrupt,      // the stored suite was read but is not a valid suite
    untrusted,    // the stored suite or its folder belongs to another user, or is open to others and cannot be closed
    writeFailed,  // a change could not be made durable (it still holds in memory for this process)
};

std::string_view preferencesErrorCodeName(PreferencesErrorCode code);

class PreferencesError : public CodedError<PreferencesErrorCode> {
public:
    PreferencesError(PreferencesErrorCode code, std::string detail);
};

// One named defaults suite: typed values by key. Reads and writes may come from any thread; a write is visible to
// every later read in the process at once, whatever became of making it durable.
class PreferencesSuite {
public:
    using ChangeHandler = std::function<void(const std::string& key)>;

    virtual ~PreferencesSuite() = default;

    virtual const std::string& name() const = 0;
    // The stored value; none when the key is absent.
    virtual std::optional<PropertyValue> object(std::string_view key) const = 0;
    [[nodiscard]] virtual std::expected<void, PreferencesError> set(std::string_view key, PropertyValue value) = 0;
    // Removing an absent key is no change and no error.
    [[nodiscard]] virtual std::expected<void, PreferencesError> remove(std::string_view key) = 0;
    virtual PropertyValue::Dictionary snapshot() const = 0;
    // `onChange` runs after each change of a key (set, or removal of a present key), on the changing thread and
    // outside the suite's lock, so it may read the suite.
    virtual concurrency::Subscription observe(ChangeHandler onChange) = 0;

    // The "any object present" test.
    bool hasObject(std::string_view key) const { return object(key).has_value(); }
    // Strict typed reads: none when absent or of another type.
    std::optional<bool> boolValue(std::string_view key) const;
    std::optional<std::int64_t> integer(std::string_view key) const;
    std::optional<double> real(std::string_view key) const;
    std::optional<std::string> string(std::string_view key) const;
    std::optional<PropertyValue::Data> data(std::string_view key) const;
    std::optional<PropertyValue::Array> array(std::string_view key) const;
    std::optional<PropertyValue::Dictionary> dictionary(std::string_view key) const;
};

// The preferences port: opens suites by name. Opening the same name twice gives the same suite object, so every user
// in the process sees one store. Which names a platform refuses (`suiteRefused`) is its own: Linux refuses a name that
// cannot be a file name, the simulated desktop only the names a test tells it to.
class Preferences {
public:
    virtual ~Preferences() = default;
    [[nodiscard]] virtual std::expected<std::shared_ptr<PreferencesSuite>, PreferencesError>
    openSuite(std::string_view name) = 0;
};

} // namespace orvane::platform
