#include "orvane/injection/routes/ClipboardEarlyLanding.h"

#include <set>

namespace orvane {

bool earlyLandingPromotionAllowed(bool routeCondition, bool observed, const std::optional<std::string>& verifyReason,
                                  const std::optional<std::string>& elementValidAllAttempts) {
    return routeCondition && observed && verifyReason == kEarlyLandingReadBackReason &&
           elementValidAllAttempts != "false";
}

bool earlyLandingInvalidElementPromotionAllowed(bool routeCondition, bool observed, bool observedContainsMatch,
                                                const std::optional<std::string>& verifyReason,
                                                const std::optional<std::string>& elementValidAllAttempts) {
    return routeCondition && observed && observedContainsMatch && verifyReason == kEarlyLandingReadBackReason &&
           elementValidAllAttempts == "false";
}

bool isEarlyLandingInvalidElementApplication(const std::optional<std::string>& bundleIdentifier) {
    static const std::set<std::string, std::less<>> kApplications = {"ru.keepcoder.Telegram"};
    return bundleIdentifier && kApplications.contains(*bundleIdentifier);
}

} // namespace orvane
