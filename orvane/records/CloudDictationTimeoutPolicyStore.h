#pragma once

#include "orvane/records/CloudDictationTimeoutPolicy.h"
#include "platform/Preferences.h"
#include "platform/network/HttpUrl.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// Keeps the newest acceptable timeout policy, with the origin of the backend that announced it, in the channel's
// defaults suite. Exactly one entry is stored: a policy from another origin replaces it. The shell creates one store
// for the process and hands it to the relay client, the wire and the orchestration. Thread-safe: each call holds the
// store's lock for its whole read, compare and write.
class CloudDictationTimeoutPolicyStore {
public:
    struct Entry {
        std::string origin;
        CloudDictationTimeoutPolicy policy;

        OrderedJson toJson() const;
        [[nodiscard]] static std::expected<Entry, RecordDecodeError> fromJson(const Json& json);
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    static constexpr std::string_view kKey = "tavrin.cloudDictationTimeoutPolicy.v1";
    static constexpr std::size_t kMaximumHealthBodyBytes = 65'536;
    static constexpr std::size_t kMaximumEntryBytes = 1'024;

    explicit CloudDictationTimeoutPolicyStore(std::shared_ptr<platform::PreferencesSuite> defaults);

    // The stored policy when it belongs to the URL's origin, else the default policy. Never fails.
    CloudDictationTimeoutPolicy policy(std::string_view endpointUrl) const;
    // Stores the health body's policy when it is acceptable for the URL's origin; true only when something was
    // written.
    bool recordHealth(std::string_view healthBody, std::string_view endpointUrl);

    // Scheme, host and explicit port of the URL ("https://api.example.com:8443"); "" when it is no URL.
    static std::string origin(std::string_view endpointUrl);
    static std::string origin(const platform::HttpUrl& url);

private:
    std::optional<Entry> loadEntry() const;
    bool writeEntry(const Entry& entry);

    std::shared_ptr<platform::PreferencesSuite> defaults_;
    mutable std::mutex lock_;
};

} // namespace orvane
