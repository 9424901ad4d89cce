#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The note the supervisor helper leaves in the application's private folder when it contained and terminated the
// application; the application reads and removes it at its next launch. Both executables share these rules, so what
// one writes the other reads. On disk it is one compact JSON object with exactly these seven keys, sorted, at most
// 2048 bytes.
struct MemorySupervisorRecoveryReceipt {
    std::string schema;
    std::int64_t version = 0;
    std::string reason;
    std::string generation;
    std::uint64_t sampleCount = 0;
    std::uint64_t hardThresholdBytes = 0;
    std::string action;

    static constexpr std::string_view kSchema = "tavrin-memory-supervisor-recovery-v1";
    static constexpr std::int64_t kVersion = 1;
    static constexpr std::string_view kHardLimitReason = "hard_limit";
    static constexpr std::string_view kGracefulThenBoundedSignalsAction = "graceful_then_bounded_signals";
    static constexpr std::size_t kMaximumBytes = 2048;

    // The JSON keys, in the sorted order the writer emits them.
    static constexpr std::array<std::string_view, 7> requiredKeys{
        "action", "generation", "hardThresholdBytes", "reason", "sampleCount", "schema", "version"};
    // The helper writes only the hard-limit reason; the others are accepted on reading.
    static constexpr std::array<std::string_view, 3> validReasons{"hard_limit", "heartbeat_missed", "sampler_failed"};
    static constexpr std::array<std::string_view, 1> validActions{"graceful_then_bounded_signals"};

    // The receipt the helper writes when it contains at the hard limit.
    static MemorySupervisorRecoveryReceipt hardLimit(std::string generation, std::uint64_t sampleCount,
                                                     std::uint64_t hardThresholdBytes);

    bool isValid() const;

    // A receipt from the bytes of a file, or none for anything else: empty or over 2048 bytes, not one JSON object,
    // a key missing, repeated or extra, a value of the wrong type (numbers must be written as integers, in range), or
    // values that are not valid. Never says why.
    static std::optional<MemorySupervisorRecoveryReceipt> decode(std::string_view bytes);

    // The bytes the writer stores: compact JSON, keys sorted, slashes unescaped, integers in plain decimal, no final
    // line feed. None when a text is not valid UTF-8 (it cannot be encoded). The size limit is the writer's to check.
    std::optional<std::string> encode() const;

    friend bool operator==(const MemorySupervisorRecoveryReceipt&, const MemorySupervisorRecoveryReceipt&) = default;
};

} // namespace orvane
