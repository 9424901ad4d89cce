#pragma once

// What every contract suite shares: instantiations named after the implementation, and the bound of a real wait.

#include "concurrency/VirtualTime.h"

#include <chrono>
#include <functional>
#include <string>

namespace orvane::testsupport {

// Names a typed suite's instantiations "Sim" and "Linux" (each world's `kName`) instead of 0 and 1.
struct ImplementationName {
    template <class World>
    static std::string GetName(int) {
        return std::string(World::kName);
    }
};

// A wait on the real platform ends on the awaited event; this only bounds how long a broken implementation can hang,
// so it is generous: on a machine busy with sanitized builds a real window or process takes many seconds to answer.
inline constexpr std::chrono::milliseconds kRealWaitLimit{60000};

// Runs virtual time, deadline after deadline, until `done` holds, nothing is left to run or `limit` of virtual time
// has passed; answers `done()`.
inline bool runVirtualTimeUntil(concurrency::VirtualTime& time, const std::function<bool()>& done,
                                concurrency::Duration limit = std::chrono::hours(1)) {
    const auto end = time.now() + limit;
    for (;;) {
        time.runUntilIdle();
        if (done())
            return true;
        auto next = time.nextDeadline();
        if (!next || *next > end)
            return false;
        time.advanceTo(*next);
    }
}

} // namespace orvane::testsupport
