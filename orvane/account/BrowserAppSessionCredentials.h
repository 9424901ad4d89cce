#pragma once

#include "orvane/account/BrowserAppSessionBridge.h"

#include <memory>

namespace orvane {

class SupabaseAuthService;

// What the app-session bridge asks of the account: the bearer token and id of the signed-in (named), unretired
// account, or none. The account is read again after the bearer is resolved, so a change in between gives none.
BrowserAppSessionBridge::CredentialsProvider browserAppSessionCredentials(std::weak_ptr<SupabaseAuthService> service);

} // namespace orvane
