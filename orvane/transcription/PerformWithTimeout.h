#pragma once

#include "concurrency/Clocks.h"
#include "concurrency/Task.h"
#include "platform/network/HttpFetch.h"

namespace orvane {

// Runs one HTTP exchange against a timer of `timer` (whole milliseconds, truncated). The exchange's answer or error
// when it ends first; the URL-loading timed-out error (-1001) when the timer does. The loser is cancelled (a cancelled
// exchange stops its transfer) and awaited before this returns.
concurrency::Task<platform::HttpDataResponse>
performWithTimeout(concurrency::Duration timer, concurrency::Task<platform::HttpDataResponse> operation);

} // namespace orvane
