#pragma once

#include "concurrency/Error.h"
#include "platform/network/HttpError.h"

#include <optional>
#include <string>

namespace orvane {

// Why a feedback delivery failed: the request failed without a response (`transport`, with the transport's error),
// or the backend's answer was not a delivery (`server`, with its status; 403 without a request in the acceptance
// build; 502 for a strict call's 2xx without a positive acknowledgement; 413 for audio too large to send).
class FeedbackSendError : public Error {
public:
    enum class Kind { transport, server };

    static FeedbackSendError transport(platform::HttpError error);
    static FeedbackSendError server(int status);

    Kind kind() const { return kind_; }
    // The HTTP status of a `server` error; none for `transport`.
    std::optional<int> status() const { return status_; }
    const std::optional<platform::HttpError>& transportError() const { return transportError_; }
    bool isServer(int status) const { return kind_ == Kind::server && status_ == status; }

private:
    FeedbackSendError(Kind kind, std::optional<int> status, std::optional<platform::HttpError> error,
                      std::string description);

    Kind kind_;
    std::optional<int> status_;
    std::optional<platform::HttpError> transportError_;
};

// Why a deletion of the user's cloud data failed. Equal when the cases and, for `server`, the statuses are.
class UserDataDeleteError : public Error {
public:
    enum class Kind { server, noEndpoint, transport };

    static UserDataDeleteError server(int status);
    static UserDataDeleteError noEndpoint();
    static UserDataDeleteError transport();

    Kind kind() const { return kind_; }
    std::optional<int> status() const { return status_; }

    friend bool operator==(const UserDataDeleteError& a, const UserDataDeleteError& b) {
        return a.kind_ == b.kind_ && a.status_ == b.status_;
    }

private:
    UserDataDeleteError(Kind kind, std::optional<int> status, std::string description);

    Kind kind_;
    std::optional<int> status_;
};

} // namespace orvane
