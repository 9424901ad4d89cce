/*
 * Combines a request's own timeout with the session's caps.
 */
#include "platform/network/HttpSession.h"

#include <algorithm>

namespace orvane::platform {

concurrency::Duration effectiveTimeout(const HttpRequest& request, const HttpSessionConfiguration& configuration) {
    auto own = request.timeout.value_or(configuration.requestTimeout);
    // Example: an own 90 s under a 60 s resource cap gives 60 s; a negative result becomes zero.
    return std::max(concurrency::Duration::zero(), std::min(own, configuration.resourceTimeout));
}

} // namespace orvane::platform
