#pragma once

#include "concurrency/Task.h"
#include "platform/network/HttpRequest.h"

#include <string>

namespace orvane {
namespace platform {
class HttpSession;
}

// The exchange every feedback request shares: sent with the bearer's redirect rule, judged by the feedback rules.
namespace feedbackresponse {

enum class Judgement {
    lenient, // any 2xx delivers; the body is not read
    strict,  // only 201 whose body is {"ok": true, ...} delivers; any other 2xx is server 502
};

// POST of the submission's JSON with the bearer, 15 s.
platform::HttpRequest jsonRequest(std::string url, const std::string& token, std::string body);

// Sends the request and judges the answer; throws FeedbackSendError (transport, or server with the status).
concurrency::Task<void> deliver(platform::HttpSession& session, platform::HttpRequest request, Judgement judgement);

// Whether a strict answer's body acknowledges: a JSON object whose "ok" is the boolean true.
bool isPositiveAcknowledgement(const std::string& body);

} // namespace feedbackresponse
} // namespace orvane
