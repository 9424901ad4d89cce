#pragma once

#include "orvane/records/RecordJson.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

namespace orvane {

// How long the text of an entry is kept. The raw values reach disk and the defaults suite.
enum class HistoryRetentionPolicy { latest50, oneDay, sevenDays, thirtyDays, oneYear, forever };
// How long the audio of an entry is kept. "latest10" has no underscore, unlike "latest_50".
enum class HistoryAudioPolicy { legacy, none, latest10, oneDay, sevenDays, thirtyDays };
// The storage limit of the first policy generation, still carried inside a policy and published by the store.
enum class HistoryStorageLimit { megabytes250, gigabyte1, gigabytes5, unlimited };

inline constexpr std::array<HistoryRetentionPolicy, 6> kAllHistoryRetentionPolicies{
    HistoryRetentionPolicy::latest50,   HistoryRetentionPolicy::oneDay,  HistoryRetentionPolicy::sevenDays,
    HistoryRetentionPolicy::thirtyDays, HistoryRetentionPolicy::oneYear, HistoryRetentionPolicy::forever};
inline constexpr std::array<HistoryAudioPolicy, 6> kAllHistoryAudioPolicies{
    HistoryAudioPolicy::legacy, HistoryAudioPolicy::none,      HistoryAudioPolicy::latest10,
    HistoryAudioPolicy::oneDay, HistoryAudioPolicy::sevenDays, HistoryAudioPolicy::thirtyDays};
inline constexpr std::array<HistoryStorageLimit, 4> kAllHistoryStorageLimits{
    HistoryStorageLimit::megabytes250, HistoryStorageLimit::gigabyte1, HistoryStorageLimit::gigabytes5,
    HistoryStorageLimit::unlimited};

// Raw values: exact and case-sensitive both ways.
std::string_view rawValue(HistoryRetentionPolicy policy);
std::string_view rawValue(HistoryAudioPolicy policy);
std::string_view rawValue(HistoryStorageLimit limit);
std::optional<HistoryRetentionPolicy> historyRetentionPolicyFromRawValue(std::string_view raw);
std::optional<HistoryAudioPolicy> historyAudioPolicyFromRawValue(std::string_view raw);
std::optional<HistoryStorageLimit> historyStorageLimitFromRawValue(std::string_view raw);

// Age limits in seconds; none for the policies that are not age-based.
std::optional<double> ageLimitSeconds(HistoryRetentionPolicy policy);
std::optional<double> ageLimitSeconds(HistoryAudioPolicy policy);
// The byte budget a legacy limit stands for (binary megabytes and gigabytes); none for unlimited.
std::optional<std::int64_t> byteBudget(HistoryStorageLimit limit);

// The storage policy of one account namespace. Decoding validates nothing beyond the JSON types and raw values: the
// readers of a stored policy decide which archive limits they accept.
struct HistoryStoragePolicyV2 {
    // The one archive limit a stored policy may carry.
    static constexpr std::int64_t kAcceptedArchiveByteLimit = 1'000'000'000;

    bool enabled = true;
    HistoryRetentionPolicy retention = HistoryRetentionPolicy::latest50;
    HistoryAudioPolicy audio = HistoryAudioPolicy::legacy;
    std::optional<std::int64_t> archiveByteLimit;
    std::optional<HistoryStorageLimit> legacyStorageLimit;

    // What a namespace created by this program starts with: seven days of text, one day of audio, the 1 GB cap.
    static HistoryStoragePolicyV2 newNamespaceDefault();
    // In force while the user has to choose: keeps everything.
    static HistoryStoragePolicyV2 choiceRequiredPlaceholder();

    // Audio never outlives text: an age-based audio policy longer than an age-based retention is lowered to the
    // audio age equal to the retention; everything else is kept.
    HistoryStoragePolicyV2 normalized() const;

    // True when a stored policy may be used as it is: no archive limit, or exactly the accepted one.
    bool hasAcceptedArchiveLimit() const;

    // Keys in field order, absent optionals left out.
    OrderedJson toJson() const;
    [[nodiscard]] static std::expected<HistoryStoragePolicyV2, RecordDecodeError> fromJson(const Json& json);
    // The compact document as the platform's default encoder writes it.
    [[nodiscard]] std::expected<std::string, RecordEncodeError> encoded() const;
    [[nodiscard]] static std::expected<HistoryStoragePolicyV2, RecordDecodeError> decode(std::string_view bytes);

    friend bool operator==(const HistoryStoragePolicyV2&, const HistoryStoragePolicyV2&) = default;
};

} // namespace orvane
