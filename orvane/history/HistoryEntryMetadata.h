#pragma once

#include "orvane/records/DictationHistoryEntry.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The small summary of an entry that the archive index keeps and page rows carry; the text stays in the entry file.
// JSON keys are the field names; `isUnfinishedRecovery` is always written and required on reading, and a recovery
// status is kept as stored.
struct HistoryEntryMetadata {
    // Encoded items outside 1 to this many bytes are refused by the index.
    static constexpr std::size_t kMaximumEncodedBytes = 4'096;

    platform::Uuid id;
    ReferenceDate createdAt;
    double durationSeconds = 0.0;
    std::int64_t audioFileSizeBytes = 0;
    std::optional<bool> audioRetained;
    std::optional<HistoryRecovery> recovery;
    bool isUnfinishedRecovery = false;
    std::optional<bool> createdAtIsKnown;

    static HistoryEntryMetadata of(const DictationHistoryEntry& entry);

    [[nodiscard]] std::expected<OrderedJson, RecordEncodeError> toJson() const;
    [[nodiscard]] static std::expected<HistoryEntryMetadata, RecordDecodeError> fromJson(const Json& json);
    // The compact document of the platform's default encoder.
    [[nodiscard]] std::expected<std::string, RecordEncodeError> encoded() const;
    [[nodiscard]] static std::expected<HistoryEntryMetadata, RecordDecodeError> decode(std::string_view bytes);

    friend bool operator==(const HistoryEntryMetadata&, const HistoryEntryMetadata&) = default;
};

// What retention planning reads of an entry or of its metadata alike.
struct HistoryRetentionRecord {
    platform::Uuid id;
    ReferenceDate createdAt;
    std::optional<bool> createdAtIsKnown;
    std::int64_t audioFileSizeBytes = 0;
    std::optional<bool> audioRetained;
    bool isUnfinishedRecovery = false;

    static HistoryRetentionRecord of(const DictationHistoryEntry& entry);
    static HistoryRetentionRecord of(const HistoryEntryMetadata& metadata);
};

// The history order: newer first; equal times by the id's upper-case text, ascending.
bool isInHistoryOrder(const HistoryRetentionRecord& a, const HistoryRetentionRecord& b);

template <class A, class B>
bool isInHistoryOrder(const A& a, const B& b) {
    return isInHistoryOrder(HistoryRetentionRecord::of(a), HistoryRetentionRecord::of(b));
}

} // namespace orvane
