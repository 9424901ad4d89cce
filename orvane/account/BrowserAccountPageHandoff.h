#pragma once

#include "concurrency/Runtime.h"
#include "concurrency/Task.h"
#include "orvane/account/BrowserEmailOTPServer.h"
#include "platform/Log.h"
#include "platform/Workspace.h"
#include "platform/network/LoopbackListener.h"

namespace orvane {

// Opens the website's account page in the browser for the signed-in account: a loopback page server is started at
// the "success" stage with the app-session ticket (in `options`), its address is handed to the browser, and the
// server is stopped right after, whether the browser took the address or not; no step is ever performed through
// it. Answers whether the browser took the address. Throws what the server's creation or start throws.
concurrency::Task<bool> openAccountPageInBrowser(concurrency::Runtime& runtime,
                                                 platform::LoopbackListenerFactory& listeners, platform::Crypto& crypto,
                                                 platform::Logger logger, platform::Workspace& workspace,
                                                 BrowserEmailOTPServer::Options options);

} // namespace orvane
