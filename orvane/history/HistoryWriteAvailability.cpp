/*
 * Names each case of the availability variant, picking the entry by the variant's index.
 */
#include "orvane/history/HistoryWriteAvailability.h"

#include <array>

namespace orvane {

std::string_view HistoryWriteAvailability::caseName() const {
    // Entries follow the order of the Value alternatives, so a case added to Value needs its name
    // at the same position.
    static constexpr std::array<std::string_view, std::variant_size_v<Value>> kNames{
        "pausedLowDisk", "pausedCapacityUnavailable", "pausedInventoryLimit",   "pausedArchiveBudget",
        "writable",      "pausedMemoryBudget",        "pausedArchiveAccounting"};
    return kNames[value_.index()];
}

} // namespace orvane
