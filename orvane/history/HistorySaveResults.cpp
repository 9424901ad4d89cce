/*
 * Names save results, and turns a thrown exception into a failed acknowledge result.
 */
#include "orvane/history/HistorySaveResults.h"

#include <array>

namespace orvane {

std::string_view historySaveResultName(HistorySaveResult result) {
    // Indexed by the enum value, so the order must match the HistorySaveResult declaration.
    static constexpr std::array<std::string_view, 4> kNames{"committed", "disabledByPolicy", "rejected", "failed"};
    return kNames[static_cast<std::size_t>(result)];
}

ReadyResultAcknowledgeResult ReadyResultAcknowledgeResult::failedWith(const std::exception_ptr& error) {
    try {
        // The exception is rethrown only so its type can be inspected.
        std::rethrow_exception(error);
    } catch (const ReadyResultOutboxError& outboxError) {
        return failed(outboxError.code());
    } catch (...) {
        return failed(ReadyResultOutboxErrorCode::ioFailure);
    }
}

} // namespace orvane
