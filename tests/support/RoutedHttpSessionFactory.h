#pragma once

#include "platform/network/HttpSession.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::testsupport {

// Sessions of another factory that send each request whose URL starts with a routed origin to the loopback server
// standing in for it (the origin part of the URL is replaced, the rest kept), and that trust the test's certificate
// authority. The application keeps its baked, port-less deployment addresses; only the wire goes to loopback. Counts
// the exchanges on the wire, so a test can wait for the application to go quiet before it checks that nothing happened.
class RoutedHttpSessionFactory final : public platform::HttpSessionFactory {
public:
    // (origin as the application writes it, origin of the loopback server), tried in order.
    using Routes = std::vector<std::pair<std::string, std::string>>;

    RoutedHttpSessionFactory(platform::HttpSessionFactory& inner, std::string trustedCertificatesPem, Routes routes);

    std::shared_ptr<platform::HttpSession> makeSession(platform::HttpSessionConfiguration configuration) override;

    // The URL a request to `url` goes to.
    std::string route(const std::string& url) const;

    // Exchanges started and not yet over (body read to its end, failed, cancelled or dropped). Any thread.
    int inFlight() const { return inFlight_->load(); }
    // Requests the application has started to a URL whose path (query left out) is `path`, whether or not they reached
    // the server yet: what a test counts when the server's own count would race requests still on the wire. Any thread.
    std::size_t started(std::string_view path) const;

    // Started requests by path, shared with the sessions.
    struct StartedByPath {
        mutable std::mutex mutex;
        std::map<std::string, std::size_t, std::less<>> counts;
    };

private:
    platform::HttpSessionFactory& inner_;
    std::string trustedCertificatesPem_;
    std::shared_ptr<const Routes> routes_;
    std::shared_ptr<std::atomic<int>> inFlight_ = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<StartedByPath> started_ = std::make_shared<StartedByPath>();
};

} // namespace orvane::testsupport
