#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

namespace orvane {

// Whether new history saves may be written and, if not, why. Equal when the same case with equal values.
class HistoryWriteAvailability {
public:
    // Free space on the history volume below the reserve.
    struct PausedLowDisk {
        std::int64_t availableBytes = 0;
        std::int64_t requiredReserveBytes = 0;
        friend bool operator==(const PausedLowDisk&, const PausedLowDisk&) = default;
    };
    // The free space could not be measured.
    struct PausedCapacityUnavailable {
        std::int64_t requiredReserveBytes = 0;
        friend bool operator==(const PausedCapacityUnavailable&, const PausedCapacityUnavailable&) = default;
    };
    struct PausedInventoryLimit {
        std::int64_t entryLimit = 0;
        friend bool operator==(const PausedInventoryLimit&, const PausedInventoryLimit&) = default;
    };
    struct PausedArchiveBudget {
        std::int64_t maximumBytes = 0;
        friend bool operator==(const PausedArchiveBudget&, const PausedArchiveBudget&) = default;
    };
    struct Writable {
        friend bool operator==(const Writable&, const Writable&) = default;
    };
    // Accepted saves waiting to be written, or one save's text, went over their budget.
    struct PausedMemoryBudget {
        friend bool operator==(const PausedMemoryBudget&, const PausedMemoryBudget&) = default;
    };
    // The index's byte accounting is incomplete; saves wait for its rebuild.
    struct PausedArchiveAccounting {
        friend bool operator==(const PausedArchiveAccounting&, const PausedArchiveAccounting&) = default;
    };

    using Value = std::variant<PausedLowDisk, PausedCapacityUnavailable, PausedInventoryLimit, PausedArchiveBudget,
                               Writable, PausedMemoryBudget, PausedArchiveAccounting>;

    HistoryWriteAvailability() : value_(Writable{}) {}
    template <class Case>
    requires std::is_constructible_v<Value, Case> HistoryWriteAvailability(Case value) : value_(std::move(value)) {}

    static HistoryWriteAvailability writable() { return Writable{}; }
    static HistoryWriteAvailability pausedLowDisk(std::int64_t available, std::int64_t reserve) {
        return PausedLowDisk{available, reserve};
    }
    static HistoryWriteAvailability pausedCapacityUnavailable(std::int64_t reserve) {
        return PausedCapacityUnavailable{reserve};
    }

    const Value& value() const { return value_; }
    bool isWritable() const { return std::holds_alternative<Writable>(value_); }
    template <class Case>
    const Case* as() const {
        return std::get_if<Case>(&value_);
    }
    // The case name, for logs and test messages.
    std::string_view caseName() const;

    friend bool operator==(const HistoryWriteAvailability&, const HistoryWriteAvailability&) = default;

private:
    Value value_;
};

} // namespace orvane
