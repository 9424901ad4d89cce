#pragma once

#include "concurrency/Task.h"
#include "orvane/feedback/FeedbackSendError.h"

#include <memory>
#include <string>
#include <string_view>

namespace orvane {
namespace platform {
class HttpSession;
}

// Deletes the signed-in user's data in the cloud: DELETE "/v1/me/data" on the feedback endpoint's host (query and
// fragment removed) with the bearer, 45 s, any 2xx a success. The status menu holds one.
class UserDataClient {
public:
    static constexpr std::string_view kDeletionPath = "/v1/me/data";

    UserDataClient(std::shared_ptr<platform::HttpSession> session, bool isAcceptanceBuild)
        : session_(std::move(session)), isAcceptanceBuild_(isAcceptanceBuild) {}

    // Throws UserDataDeleteError: noEndpoint when no deletion address can be formed, transport when the request
    // failed without an answer (or, without a request, in the acceptance build), server with a status outside 2xx.
    concurrency::Task<void> deleteUserData(std::string endpointURL, std::string token) const;

    // The deletion address of a feedback endpoint; none when none can be formed.
    static std::optional<std::string> deletionURL(std::string_view endpointURL);

private:
    std::shared_ptr<platform::HttpSession> session_;
    bool isAcceptanceBuild_;
};

} // namespace orvane
