#include "orvane/account/BrowserAccountPageHandoff.h"

namespace orvane {

// Opens the account page by starting a loopback page server at the "success" stage with callbacks
// that decline every step. It hands the server's address to the workspace's browser opener and
// stops the server right after, whatever the opener answered. It returns the opener's answer. The
// server is stopped only once start has returned, so an exception from creation or start
// propagates without a stop.
concurrency::Task<bool> openAccountPageInBrowser(concurrency::Runtime& runtime,
                                                 platform::LoopbackListenerFactory& listeners, platform::Crypto& crypto,
                                                 platform::Logger logger, platform::Workspace& workspace,
                                                 BrowserEmailOTPServer::Options options) {
    const std::shared_ptr<BrowserEmailOTPServer> server =
        BrowserEmailOTPServer::make(runtime, listeners, crypto, std::move(logger), std::move(options),
                                    BrowserEmailOTPServerCallbacks::decliningAll());
    const std::string address = co_await server->start("success");
    const bool opened = workspace.openURL(address);
    server->stop();
    co_return opened;
}

} // namespace orvane
