/*
 * Decides whether the clipboard route's early-landing observation may stand for a read-back that
 * saw no growth. One predicate covers an element that stayed valid. The other covers an element
 * gone invalid, which also needs a seen contains match and is limited to the telegramForMac host
 * family.
 */
#include "orvane/injection/routes/ClipboardEarlyLanding.h"

#include "orvane/injection/targeting/HostFamilies.h"
#include <set>

namespace orvane {

bool earlyLandingPromotionAllowed(bool routeCondition, bool observed, const std::optional<std::string>& verifyReason,
                                  const std::optional<std::string>& elementValidAllAttempts) {
    // An absent validity text passes, since an empty optional never equals "false".
    return routeCondition && observed && verifyReason == kEarlyLandingReadBackReason &&
           elementValidAllAttempts != "false";
}

bool earlyLandingInvalidElementPromotionAllowed(bool routeCondition, bool observed, bool observedContainsMatch,
                                                const std::optional<std::string>& verifyReason,
                                                const std::optional<std::string>& elementValidAllAttempts) {
    // This predicate needs the validity text to be exactly "false", so for the same inputs it and
    // the one above are never both true.
    return routeCondition && observed && observedContainsMatch && verifyReason == kEarlyLandingReadBackReason &&
           elementValidAllAttempts == "false";
}

bool isEarlyLandingInvalidElementApplication(const std::optional<std::string>& bundleIdentifier) {
    return isInHostFamily(HostFamily::telegramForMac, bundleIdentifier);
}

} // namespace orvane
