/*
 * Wraps another HTTP session factory so that each request is rewritten to a loopback origin and
 * counted. makeSession forces the test's certificates into the configuration and returns a
 * RoutedHttpSession. That session's startTask rewrites the URL, adds one to the count for its
 * path, and returns the inner task wrapped in a CountedHttpTask. Each wrapper holds an
 * ExchangeCount, which raises the shared in-flight number once and lowers it once: when the
 * response fails, the body ends, the task is cancelled or the wrapper is destroyed. The counters
 * are shared pointers, so sessions and tasks keep them alive.
 */
#include "tests/support/RoutedHttpSessionFactory.h"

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

// The path of an absolute URL: from the first '/' after "scheme://host" up to its query or fragment.
std::string pathOf(const std::string& url) {
    const auto authority = url.find("://");
    const auto start = url.find('/', authority == std::string::npos ? 0 : authority + 3);
    if (start == std::string::npos)
        return "/";
    const auto end = url.find_first_of("?#", start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Counts one exchange on the wire until it is over, once, whichever way it ends.
class ExchangeCount {
public:
    explicit ExchangeCount(std::shared_ptr<std::atomic<int>> inFlight) : inFlight_(std::move(inFlight)) {
        ++*inFlight_;
    }
    ~ExchangeCount() { end(); }
    ExchangeCount(const ExchangeCount&) = delete;
    ExchangeCount& operator=(const ExchangeCount&) = delete;

    void end() {
        // exchange makes the decrement happen at most once. Of the cancel, failed-response,
        // end-of-body and destructor paths, only the first one to arrive lowers the count.
        if (!ended_.exchange(true))
            --*inFlight_;
    }

private:
    std::shared_ptr<std::atomic<int>> inFlight_;
    std::atomic<bool> ended_{false};
};

class CountedHttpTask final : public platform::HttpTask {
public:
    CountedHttpTask(std::shared_ptr<platform::HttpTask> inner, std::shared_ptr<ExchangeCount> count)
        : inner_(std::move(inner)), count_(std::move(count)) {}
    // Dropping the task cancels it.
    ~CountedHttpTask() override { count_->end(); }
    CountedHttpTask(const CountedHttpTask&) = delete;
    CountedHttpTask& operator=(const CountedHttpTask&) = delete;

    std::uint64_t identifier() const override { return inner_->identifier(); }
    const platform::HttpRequest& originalRequest() const override { return inner_->originalRequest(); }
    void cancel() override {
        inner_->cancel();
        count_->end();
    }
    void receiveResponse(platform::HttpResponseHandler handler) override {
        // A successful response keeps the exchange open until its body has been read; only a
        // failure ends it here.
        inner_->receiveResponse([count = count_, handler = std::move(handler)](
                                    std::expected<platform::HttpResponse, platform::HttpError> response) mutable {
            // Ended only after the handler ran: what it starts in turn is counted before this one goes.
            const bool failed = !response;
            handler(std::move(response));
            if (failed)
                count->end();
        });
    }
    void read(platform::HttpReadHandler handler) override {
        inner_->read([count = count_, handler = std::move(handler)](platform::HttpReadResult result) mutable {
            // A failed read, or one whose value tests false, marks the end of the exchange.
            const bool over = !result || !*result;
            handler(std::move(result));
            if (over)
                count->end();
        });
    }

private:
    std::shared_ptr<platform::HttpTask> inner_;
    std::shared_ptr<ExchangeCount> count_;
};

class RoutedHttpSession final : public platform::HttpSession {
public:
    RoutedHttpSession(std::shared_ptr<platform::HttpSession> inner,
                      std::shared_ptr<const RoutedHttpSessionFactory::Routes> routes,
                      std::shared_ptr<std::atomic<int>> inFlight,
                      std::shared_ptr<RoutedHttpSessionFactory::StartedByPath> started)
        : inner_(std::move(inner)), routes_(std::move(routes)), inFlight_(std::move(inFlight)),
          started_(std::move(started)) {}

    const platform::HttpSessionConfiguration& configuration() const override { return inner_->configuration(); }
    std::shared_ptr<platform::HttpTask> startTask(platform::HttpRequest request, concurrency::Executor& executor,
                                                  platform::HttpTaskDelegate delegate) override {
        // The count below is kept under the path of the routed URL.
        request.url = routedURL(*routes_, request.url);
        {
            std::lock_guard lock(started_->mutex);
            // The lock orders this count with started() calls on other threads. The key leaves out
            // the query and fragment.
            ++started_->counts[pathOf(request.url)];
        }
        // Created before the inner task starts, so inFlight already includes this exchange by the
        // time anything in the inner session can run.
        auto count = std::make_shared<ExchangeCount>(inFlight_);
        return std::make_shared<CountedHttpTask>(inner_->startTask(std::move(request), executor, std::move(delegate)),
                                                 std::move(count));
    }
    void finishTasksAndInvalidate() override { inner_->finishTasksAndInvalidate(); }
    void invalidateAndCancel() override { inner_->invalidateAndCancel(); }
    bool isInvalidated() const override { return inner_->isInvalidated(); }

private:
    std::shared_ptr<platform::HttpSession> inner_;
    std::shared_ptr<const RoutedHttpSessionFactory::Routes> routes_;
    std::shared_ptr<std::atomic<int>> inFlight_;
    std::shared_ptr<RoutedHttpSessionFactory::StartedByPath> started_;
};

} // namespace

RoutedHttpSessionFactory::RoutedHttpSessionFactory(platform::HttpSessionFactory& inner,
                                                   std::string trustedCertificatesPem, Routes routes)
    : inner_(inner), trustedCertificatesPem_(std::move(trustedCertificatesPem)),
      routes_(std::make_shared<const Routes>(std::move(routes))) {}

std::shared_ptr<platform::HttpSession>
RoutedHttpSessionFactory::makeSession(platform::HttpSessionConfiguration configuration) {
    // Whatever the application asked to trust, every session trusts the test's certificates.
    configuration.trustedCertificatesPem = trustedCertificatesPem_;
    return std::make_shared<RoutedHttpSession>(inner_.makeSession(std::move(configuration)), routes_, inFlight_,
                                               started_);
}

std::string RoutedHttpSessionFactory::route(const std::string& url) const {
    return routedURL(*routes_, url);
}

std::size_t RoutedHttpSessionFactory::started(std::string_view path) const {
    std::lock_guard lock(started_->mutex);
    // std::less<> lets the map be searched with the string_view directly. A path that was never
    // started gives 0.
    const auto found = started_->counts.find(path);
    return found == started_->counts.end() ? 0 : found->second;
}

} // namespace orvane::testsupport
