/*
 * Keeps an ordered list of simulated port calls and answers tests by scanning the whole list on
 * every query.
 */
#include "platform/sim/SimCallLog.h"

namespace orvane::platform::sim {

void SimCallLog::record(concurrency::ContinuousInstant at, std::string_view operation, std::string_view detail,
                        std::int32_t pid) {
    // While disabled, calls are dropped rather than held back, so turning the log on again shows
    // nothing of that span.
    if (enabled_)
        calls_.push_back({at, std::string(operation), std::string(detail), pid});
}

std::size_t SimCallLog::count(std::string_view operation) const {
    std::size_t n = 0;
    // Each match adds one through the bool; each extra argument of the overloads below narrows
    // what counts as a match.
    for (const auto& call : calls_)
        n += call.operation == operation;
    return n;
}

std::size_t SimCallLog::count(std::string_view operation, std::string_view detail) const {
    std::size_t n = 0;
    for (const auto& call : calls_)
        n += call.operation == operation && call.detail == detail;
    return n;
}

std::size_t SimCallLog::count(std::string_view operation, std::string_view detail, std::int32_t pid) const {
    std::size_t n = 0;
    for (const auto& call : calls_)
        n += call.operation == operation && call.detail == detail && call.pid == pid;
    return n;
}

std::vector<SimCall> SimCallLog::matching(std::string_view operation) const {
    std::vector<SimCall> result;
    // Copies the matching entries in the order they were recorded.
    for (const auto& call : calls_)
        if (call.operation == operation)
            result.push_back(call);
    return result;
}

} // namespace orvane::platform::sim
