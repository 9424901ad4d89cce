#pragma once

#include <string_view>

namespace orvane {

// Stops the process after writing `what` to standard error: for a broken invariant that only a programming error can
// produce (thresholds out of order, a clock reading outside the range the code converts to). Continuing would act on
// meaningless numbers, so the process ends instead of risking undefined behaviour.
[[noreturn]] void abortOnProgrammingError(std::string_view what);

} // namespace orvane
