/*
 * Builds the bearer-authenticated JSON POST that feedback calls share and turns its answer into
 * success or a FeedbackSendError. jsonRequest makes the request and deliver sends it and judges
 * the status. For strict calls, isPositiveAcknowledgement then checks the body.
 */
#include "orvane/feedback/FeedbackResponse.h"

#include "orvane/feedback/FeedbackClient.h"
#include "orvane/feedback/FeedbackSendError.h"
#include "orvane/foundation/OutsideJson.h"
#include "platform/network/HttpAsync.h"

#include <nlohmann/json.hpp>

namespace orvane::feedbackresponse {

platform::HttpRequest jsonRequest(std::string url, const std::string& token, std::string body) {
    platform::HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.timeout = FeedbackClient::kJsonTimeout;
    // A request with a bearer never follows a redirection to another origin: the session's rule decides.
    request.redirectPolicy = platform::HttpRedirectPolicy::ask;
    request.headers.set("Content-Type", "application/json");
    request.headers.set("Authorization", "Bearer " + token);
    request.body = std::move(body);
    return request;
}

// Unparsable text, JSON that is not an object, a missing "ok" and a non-boolean "ok" all count as
// no acknowledgement, so {"ok": 1} and {"ok": "true"} are both false.
bool isPositiveAcknowledgement(const std::string& body) {
    const auto document = parseOutsideJson(body);
    if (!document || !document->is_object()) {
        return false;
    }
    const auto ok = document->find("ok");
    return ok != document->end() && ok->is_boolean() && ok->get<bool>();
}

// The request and judgement are taken by value so the coroutine frame owns them; the session is a
// reference and must outlive the task.
concurrency::Task<void> deliver(platform::HttpSession& session, platform::HttpRequest request, Judgement judgement) {
    int status = 0;
    std::string body;
    try {
        if (judgement == Judgement::lenient) {
            // Only the head decides; dropping the stream stops the transfer of whatever body follows.
            auto answer = co_await platform::openStream(session, std::move(request));
            status = answer.response.statusCode;
            answer.body.cancel();
        } else {
            // A strict answer's body must be inspected, so it is read whole, but only up to the
            // acknowledgement bound.
            platform::HttpFetchOptions options;
            options.maximumBodyBytes = FeedbackClient::kMaximumAcknowledgementBytes;
            auto answer = co_await platform::fetch(session, std::move(request), std::move(options));
            status = answer.response.statusCode;
            body = std::move(answer.body);
        }
    } catch (const platform::HttpError& error) {
        throw FeedbackSendError::transport(error);
    }
    // The 2xx check runs first, so a strict 404 reports 404. A strict 200 with {"ok": true} still
    // fails below as 502, because only 201 counts.
    if (status < 200 || status > 299) {
        throw FeedbackSendError::server(status);
    }
    if (judgement == Judgement::strict && (status != 201 || !isPositiveAcknowledgement(body))) {
        throw FeedbackSendError::server(502);
    }
}

} // namespace orvane::feedbackresponse
