#pragma once

#include "platform/Uuid.h"
#include "platform/network/HttpSession.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::desktopsim {

// One exchange with the stand-in as the simulator reports it.
struct RelayExchange {
    std::uint64_t number = 0; // in the order the requests started, from 1
    std::string method;
    std::string path;      // path of the URL the application wrote, without the query
    std::string requestID; // its "X-Request-ID", if any
    // Set on the answer: the status, or the error that ended the exchange.
    int status = 0;
    std::string error;
};

// Whether a request to `path` carries a dictation's audio (the stand-in records each one as it arrives).
bool isUploadPath(std::string_view path);

// Watches the exchanges (on the executor of each task: the simulation's driving thread).
class RelayTrafficObserver {
public:
    virtual ~RelayTrafficObserver() = default;
    virtual void requestStarted(const RelayExchange& exchange) = 0;
    virtual void answerArrived(const RelayExchange& exchange) = 0;
};

// The sessions of the simulated application. Each request to one of the baked origins goes to the stand-in's address
// for it (the origin part of the URL replaced, the rest kept) and trusts the stand-in's certificate authority; the
// application keeps the port-less addresses it was built with. Counts the exchanges still in flight, so the
// simulation knows when virtual time must follow the wall clock.
class StandinHttpSessionFactory final : public platform::HttpSessionFactory {
public:
    // (origin as the application writes it, origin of the stand-in's server), tried in order.
    using Routes = std::vector<std::pair<std::string, std::string>>;

    StandinHttpSessionFactory(platform::HttpSessionFactory& inner, std::string trustedCertificatesPem, Routes routes);

    std::shared_ptr<platform::HttpSession> makeSession(platform::HttpSessionConfiguration configuration) override;

    // Exchanges started and not yet answered in full (body read, failed, cancelled or dropped).
    int inFlight() const { return state_->inFlight.load(); }

    // An upload in flight that the stand-in may not have received yet: it has arrived once the stand-in holds
    // `arrivals` uploads naming `requestID` (the earlier attempts that were answered, and this one).
    struct UploadOnItsWay {
        std::string requestID;
        std::size_t arrivals = 0;
    };
    // The uploads in flight with no answer yet.
    std::vector<UploadOnItsWay> unansweredUploads() const;
    // How many uploads of each request ID the stand-in answered: it received every one of them. A UUID comes back in
    // upper case, whatever case the request wrote it in.
    std::map<std::string, std::size_t> answeredUploads() const;
    // Null stops the reports.
    void setObserver(RelayTrafficObserver* observer) { state_->observer = observer; }

    struct State {
        Routes routes;
        std::atomic<int> inFlight{0};
        std::atomic<std::uint64_t> started{0};
        RelayTrafficObserver* observer = nullptr;
        // Uploads in flight with no answer yet, by exchange number; answered uploads, by request ID: a UUID (the
        // form the application writes, a soak answering a thousand) in its sixteen bytes, any other ID as it is.
        mutable std::mutex uploadsMutex;
        std::map<std::uint64_t, UploadOnItsWay> unansweredUploads;
        std::map<platform::Uuid, std::size_t> answeredByUuid;
        std::map<std::string, std::size_t> answeredByOtherID;
    };

private:
    platform::HttpSessionFactory& inner_;
    std::string trustedCertificatesPem_;
    std::shared_ptr<State> state_;
};

} // namespace orvane::desktopsim
