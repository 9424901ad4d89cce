#include "tools/orvane-desktop-sim/StandinHttpSessionFactory.h"

#include <mutex>

namespace orvane::desktopsim {

namespace {

using State = StandinHttpSessionFactory::State;

std::string routedURL(const StandinHttpSessionFactory::Routes& routes, const std::string& url) {
    for (const auto& [origin, standin] : routes) {
        // The origin must end where the URL's path (or the URL) begins, so "https://a.test" does not take
        // "https://a.test.evil".
        if (url.starts_with(origin) && (url.size() == origin.size() || url[origin.size()] == '/' ||
                                        url[origin.size()] == '?' || url[origin.size()] == '#')) {
            return standin + url.substr(origin.size());
        }
    }
    return url;
}

std::string pathOf(const std::string& url) {
    const auto scheme = url.find("://");
    const auto start = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    if (start == std::string::npos) {
        return "/";
    }
    const auto end = url.find_first_of("?#", start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// An answered upload's key, when its request ID is a UUID in either case: its readers match IDs in any case.
std::optional<platform::Uuid> uuidKey(const std::string& requestID) {
    return platform::Uuid::parse(requestID);
}

// Callers hold uploadsMutex. An empty or unknown ID gives 0.
std::size_t answeredCount(const State& state, const std::string& requestID) {
    if (const auto uuid = uuidKey(requestID)) {
        const auto found = state.answeredByUuid.find(*uuid);
        return found == state.answeredByUuid.end() ? 0 : found->second;
    }
    const auto found = state.answeredByOtherID.find(requestID);
    return found == state.answeredByOtherID.end() ? 0 : found->second;
}

void countAnswered(State& state, const std::string& requestID) {
    if (const auto uuid = uuidKey(requestID)) {
        ++state.answeredByUuid[*uuid];
    } else {
        ++state.answeredByOtherID[requestID];
    }
}

// Ends the exchange once: counted out of flight and reported.
class ExchangeRecord {
public:
    // An upload expects one arrival more than were answered before under its ID. Example: two
    // earlier attempts answered gives arrivals 3. The lock covers both the count and the insert,
    // so no answer can land in between.
    ExchangeRecord(std::shared_ptr<State> state, RelayExchange exchange)
        : state_(std::move(state)), exchange_(std::move(exchange)), upload_(isUploadPath(exchange_.path)) {
        ++state_->inFlight;
        if (upload_) {
            std::lock_guard lock(state_->uploadsMutex);
            state_->unansweredUploads[exchange_.number] = {exchange_.requestID,
                                                           answeredCount(*state_, exchange_.requestID) + 1};
        }
        if (state_->observer != nullptr) {
            state_->observer->requestStarted(exchange_);
        }
    }
    // The last holder may be the network's thread (a handler dropped unrun): only the count, no report there.
    ~ExchangeRecord() {
        // Reached only when finish never ran. An upload already answered was erased by answered(),
        // so leaveUploads finds nothing and counts nothing twice.
        if (!finished_) {
            leaveUploads(false);
            --state_->inFlight;
        }
    }
    ExchangeRecord(const ExchangeRecord&) = delete;
    ExchangeRecord& operator=(const ExchangeRecord&) = delete;

    // The status is kept so that finish reports it when the body ends, or when the task is dropped
    // or cancelled later.
    void answered(int status) {
        status_ = status;
        // An answer proves the stand-in received the request.
        leaveUploads(true);
    }
    void finish(int status, std::string error) {
        // Runs once: the task's end of body, its error, its cancel and its destructor may each
        // call this, and only the first reports.
        std::lock_guard lock(mutex_);
        if (finished_) {
            return;
        }
        finished_ = true;
        // Counted as received when this call brings a status, or when answered() already saw one.
        leaveUploads(status != 0 || status_ != 0);
        exchange_.status = status != 0 ? status : status_;
        // Once an answer came, a "dropped" error is cleared: a task let go after its answer is not
        // a failure. Example: status 200 with "dropped" reports no error, while "cancelled" stays.
        exchange_.error = exchange_.status != 0 && error == "dropped" ? "" : std::move(error);
        if (state_->observer != nullptr) {
            state_->observer->answerArrived(exchange_);
        }
        // Out of flight only after the observer has seen the answer.
        --state_->inFlight;
    }

private:
    // No longer on its way; counted as received when it was answered. An exchange that failed unanswered may or may
    // not have reached the stand-in: it is not counted, so the next attempt never waits for a record that may not come.
    void leaveUploads(bool answered) {
        if (!upload_) {
            return;
        }
        std::lock_guard lock(state_->uploadsMutex);
        // The erase succeeds only on the first call, so each upload is counted as answered at most
        // once.
        if (state_->unansweredUploads.erase(exchange_.number) > 0 && answered) {
            countAnswered(*state_, exchange_.requestID);
        }
    }

    std::shared_ptr<State> state_;
    RelayExchange exchange_;
    const bool upload_;
    std::mutex mutex_;
    bool finished_ = false;
    int status_ = 0;
};

// Forwards every call to the inner task and tells the shared record how the exchange went. The
// handlers it passes on hold the record themselves, so the record outlives this wrapper.
class TrackedHttpTask final : public platform::HttpTask {
public:
    TrackedHttpTask(std::shared_ptr<platform::HttpTask> inner, std::shared_ptr<ExchangeRecord> record)
        : inner_(std::move(inner)), record_(std::move(record)) {}
    // Dropping the task cancels it; the application drops it on its own thread.
    ~TrackedHttpTask() override { record_->finish(0, "dropped"); }
    TrackedHttpTask(const TrackedHttpTask&) = delete;
    TrackedHttpTask& operator=(const TrackedHttpTask&) = delete;

    std::uint64_t identifier() const override { return inner_->identifier(); }
    const platform::HttpRequest& originalRequest() const override { return inner_->originalRequest(); }
    void cancel() override {
        inner_->cancel();
        // The inner task is cancelled first, and the record then ends with "cancelled" unless it
        // had already finished.
        record_->finish(0, "cancelled");
    }
    void receiveResponse(platform::HttpResponseHandler handler) override {
        inner_->receiveResponse([record = record_, handler = std::move(handler)](
                                    std::expected<platform::HttpResponse, platform::HttpError> response) mutable {
            // A response only marks the exchange answered: it stays in flight until its body is
            // read or the task ends.
            if (response) {
                record->answered(response->statusCode);
            } else {
                record->finish(0, response.error().message());
            }
            // The record is updated before the application's handler runs.
            handler(std::move(response));
        });
    }
    void read(platform::HttpReadHandler handler) override {
        inner_->read([record = record_, handler = std::move(handler)](platform::HttpReadResult result) mutable {
            // A read error ends the exchange with its message. A result that tests false is the
            // end of the body and ends it with no error.
            if (!result) {
                record->finish(0, result.error().message());
            } else if (!*result) {
                record->finish(0, "");
            }
            handler(std::move(result));
        });
    }

private:
    std::shared_ptr<platform::HttpTask> inner_;
    std::shared_ptr<ExchangeRecord> record_;
};

class StandinHttpSession final : public platform::HttpSession {
public:
    StandinHttpSession(std::shared_ptr<platform::HttpSession> inner, std::shared_ptr<State> state)
        : inner_(std::move(inner)), state_(std::move(state)) {}

    const platform::HttpSessionConfiguration& configuration() const override { return inner_->configuration(); }
    std::shared_ptr<platform::HttpTask> startTask(platform::HttpRequest request, concurrency::Executor& executor,
                                                  platform::HttpTaskDelegate delegate) override {
        // The number starts from 1, because it is pre-incremented. A request with no
        // "X-Request-ID" header gets an empty ID.
        RelayExchange exchange{.number = ++state_->started,
                               .method = request.method,
                               .path = pathOf(request.url),
                               .requestID = request.headers.get("X-Request-ID").value_or(""),
                               .status = 0,
                               .error = {}};
        auto record = std::make_shared<ExchangeRecord>(state_, std::move(exchange));
        // The URL is routed only after the exchange is built, so the reported path is the one the
        // application wrote.
        request.url = routedURL(state_->routes, request.url);
        return std::make_shared<TrackedHttpTask>(inner_->startTask(std::move(request), executor, std::move(delegate)),
                                                 std::move(record));
    }
    void finishTasksAndInvalidate() override { inner_->finishTasksAndInvalidate(); }
    void invalidateAndCancel() override { inner_->invalidateAndCancel(); }
    bool isInvalidated() const override { return inner_->isInvalidated(); }

private:
    std::shared_ptr<platform::HttpSession> inner_;
    std::shared_ptr<State> state_;
};

} // namespace

bool isUploadPath(std::string_view path) {
    // Decided by the end of the path alone, whatever comes before.
    return path.ends_with("/submit") || path.ends_with("/upload") || path.ends_with("/v1/audio/transcriptions");
}

std::vector<StandinHttpSessionFactory::UploadOnItsWay> StandinHttpSessionFactory::unansweredUploads() const {
    std::lock_guard lock(state_->uploadsMutex);
    std::vector<UploadOnItsWay> uploads;
    // The map is ordered by exchange number, so the uploads come out in the order they started.
    for (const auto& [number, upload] : state_->unansweredUploads) {
        uploads.push_back(upload);
    }
    return uploads;
}

std::map<std::string, std::size_t> StandinHttpSessionFactory::answeredUploads() const {
    std::lock_guard lock(state_->uploadsMutex);
    // UUID counts join the other IDs under their upper-case text.
    std::map<std::string, std::size_t> uploads = state_->answeredByOtherID;
    for (const auto& [uuid, count] : state_->answeredByUuid) {
        uploads.emplace(uuid.upperString(), count);
    }
    return uploads;
}

StandinHttpSessionFactory::StandinHttpSessionFactory(platform::HttpSessionFactory& inner,
                                                     std::string trustedCertificatesPem, Routes routes)
    : inner_(inner), trustedCertificatesPem_(std::move(trustedCertificatesPem)), state_(std::make_shared<State>()) {
    state_->routes = std::move(routes);
}

std::shared_ptr<platform::HttpSession>
StandinHttpSessionFactory::makeSession(platform::HttpSessionConfiguration configuration) {
    configuration.trustedCertificatesPem = trustedCertificatesPem_;
    return std::make_shared<StandinHttpSession>(inner_.makeSession(std::move(configuration)), state_);
}

} // namespace orvane::desktopsim
