/*
 * Sends requests for configured origins to loopback addresses instead and makes every session
 * trust a given PEM certificate set. The factory wraps another HttpSessionFactory. makeSession
 * writes the certificates into the configuration, asks the inner factory for a session and wraps
 * the result in a RoutedHttpSession. That session rewrites each request's URL in startTask and
 * passes every other call straight through. The route table is created once as a shared const
 * object, so the factory and all its sessions read the same routes and each session keeps them
 * alive.
 */
#include "tests/orvane/shell/RoutedHttpSessionFactory.h"

namespace orvane::testsupport {

namespace {

std::string routedURL(const RoutedHttpSessionFactory::Routes& routes, const std::string& url) {
    for (const auto& [origin, loopback] : routes) {
        // The origin must end where the URL's path (or the URL) begins, so "https://a.test" does not take
        // "https://a.test.evil".
        if (url.starts_with(origin) && (url.size() == origin.size() || url[origin.size()] == '/' ||
                                        url[origin.size()] == '?' || url[origin.size()] == '#'))
            return loopback + url.substr(origin.size());
    }
    return url;
}

// Rewriting happens per request, so a session made before a request is built still routes it.
class RoutedHttpSession final : public platform::HttpSession {
public:
    RoutedHttpSession(std::shared_ptr<platform::HttpSession> inner,
                      std::shared_ptr<const RoutedHttpSessionFactory::Routes> routes)
        : inner_(std::move(inner)), routes_(std::move(routes)) {}

    const platform::HttpSessionConfiguration& configuration() const override { return inner_->configuration(); }
    std::shared_ptr<platform::HttpTask> startTask(platform::HttpRequest request, concurrency::Executor& executor,
                                                  platform::HttpTaskDelegate delegate) override {
        // The request is taken by value, so the rewrite changes only the copy that is handed to
        // the inner session.
        request.url = routedURL(*routes_, request.url);
        return inner_->startTask(std::move(request), executor, std::move(delegate));
    }
    void finishTasksAndInvalidate() override { inner_->finishTasksAndInvalidate(); }
    void invalidateAndCancel() override { inner_->invalidateAndCancel(); }
    bool isInvalidated() const override { return inner_->isInvalidated(); }

private:
    std::shared_ptr<platform::HttpSession> inner_;
    std::shared_ptr<const RoutedHttpSessionFactory::Routes> routes_;
};

} // namespace

RoutedHttpSessionFactory::RoutedHttpSessionFactory(platform::HttpSessionFactory& inner,
                                                   std::string trustedCertificatesPem, Routes routes)
    : inner_(inner), trustedCertificatesPem_(std::move(trustedCertificatesPem)),
      routes_(std::make_shared<const Routes>(std::move(routes))) {}

std::shared_ptr<platform::HttpSession>
RoutedHttpSessionFactory::makeSession(platform::HttpSessionConfiguration configuration) {
    // Any trusted certificates the caller put in the configuration are replaced, so every session
    // trusts the loopback server's certificate.
    configuration.trustedCertificatesPem = trustedCertificatesPem_;
    return std::make_shared<RoutedHttpSession>(inner_.makeSession(std::move(configuration)), routes_);
}

// Gives the URL a request would really be sent to, using the same matching that sessions use.
std::string RoutedHttpSessionFactory::route(const std::string& url) const {
    return routedURL(*routes_, url);
}

} // namespace orvane::testsupport
