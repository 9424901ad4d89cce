#pragma once

#include <cstdint>
#include <filesystem>

namespace brannoch {

// At most one automatic relaunch per 900 s, across helper processes: the time of the last one lives in
// "restart-budget-v1.txt" in the supervisor folder (empty: never), read and rewritten under an exclusive lock. The
// budget is spent before the relaunch is attempted, so a relaunch that then fails still counts. A file that is
// damaged, foreign, too large, linked twice or not mode 0600 refuses every relaunch until someone repairs it.
class RestartBudget {
public:
    static constexpr std::int64_t kMinimumIntervalSeconds = 900;
    static constexpr std::size_t kMaximumFileBytes = 32;

    // True when a relaunch is allowed at `nowSeconds` (whole seconds since 1970), which is then recorded.
    static bool consumeRestartBudget(const std::filesystem::path& directory, std::int64_t nowSeconds);
};

} // namespace brannoch
