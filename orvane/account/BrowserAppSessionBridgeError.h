#pragma once

#include "concurrency/Error.h"

namespace orvane {

enum class BrowserAppSessionBridgeFailure {
    unavailable,    // the website's app-session service was unusable or gave no acceptable answer
    changedAccount, // the account is not, or no longer, the expected one, or the attempt cannot be continued
};

// Why handing the signed-in session to the website's account page failed.
class BrowserAppSessionBridgeError : public CodedError<BrowserAppSessionBridgeFailure> {
public:
    explicit BrowserAppSessionBridgeError(BrowserAppSessionBridgeFailure code);
};

} // namespace orvane
