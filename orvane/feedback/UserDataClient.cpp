/*
 * Sends the request that deletes the user's cloud data, with its URL derived from the feedback
 * endpoint, and maps each failure to a UserDataDeleteError.
 */
#include "orvane/feedback/UserDataClient.h"

#include "orvane/feedback/FeedbackClient.h"
#include "platform/network/HttpAsync.h"
#include "platform/network/HttpUrl.h"

namespace orvane {

std::optional<std::string> UserDataClient::deletionURL(std::string_view endpointURL) {
    auto parsed = platform::HttpUrl::parse(endpointURL);
    if (!parsed) {
        return std::nullopt;
    }
    // Scheme, host and port of the endpoint are kept; the path is replaced and the query and
    // fragment are dropped.
    parsed->path = std::string(kDeletionPath);
    parsed->query.reset();
    parsed->fragment.reset();
    std::string text = parsed->toString();
    // The rebuilt text is parsed again, so only a URL that round-trips is returned.
    if (!platform::HttpUrl::parse(text)) {
        return std::nullopt;
    }
    return text;
}

// Taking both strings by value lets the coroutine frame own them after the caller returns.
concurrency::Task<void> UserDataClient::deleteUserData(std::string endpointURL, std::string token) const {
    if (isAcceptanceBuild_) {
        throw UserDataDeleteError::transport();
    }
    auto url = deletionURL(endpointURL);
    if (!url) {
        throw UserDataDeleteError::noEndpoint();
    }
    platform::HttpRequest request;
    request.method = "DELETE";
    request.url = std::move(*url);
    request.timeout = FeedbackClient::kAudioTimeout;
    request.redirectPolicy = platform::HttpRedirectPolicy::ask;
    request.headers.set("Authorization", "Bearer " + token);
    int status = 0;
    try {
        // Only the status is needed, so the body stream is cancelled unread.
        auto answer = co_await platform::openStream(*session_, std::move(request));
        status = answer.response.statusCode;
        answer.body.cancel();
    } catch (const platform::HttpError&) {
        throw UserDataDeleteError::transport();
    }
    if (status < 200 || status > 299) {
        throw UserDataDeleteError::server(status);
    }
}

} // namespace orvane
