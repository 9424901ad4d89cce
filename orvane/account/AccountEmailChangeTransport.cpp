/*
 * Posts an e-mail change code to the hosted backend's verify endpoint and turns each reply into a
 * Result or a thrown Failure. The constructor checks the base address, key and sender, then
 * derives the endpoint from the base. live picks that base and wires in defaultSender. When the
 * configured backend is the project default, live uses the website's origin instead. defaultSender
 * streams the reply with redirects refused and a cap on how much it reads. verify normalises its
 * inputs before building the request, so invalid input throws before anything is sent. It then
 * checks, in order, the status, the size of the body, the partial-confirmation body and the
 * decoded session.
 */
#include "orvane/account/AccountEmailChangeTransport.h"

#include "orvane/account/AccountEmailRules.h"
#include "orvane/account/AuthSessionCodec.h"
#include "orvane/account/HostedBackendConfiguration.h"
#include "orvane/foundation/OutsideJson.h"
#include "orvane/records/UnicodeText.h"
#include "platform/network/HttpAsync.h"
#include "platform/network/HttpUrl.h"

#include <nlohmann/json.hpp>

namespace orvane {
namespace {

using ChangeFailureCode = AccountEmailChangeTransport::FailureCode;

// The return after the switch covers values outside the enum's named cases.
const char* changeFailureText(ChangeFailureCode code) {
    switch (code) {
    case ChangeFailureCode::invalidConfiguration:
        return "the e-mail change verification is not configured";
    case ChangeFailureCode::rejected:
        return "the hosted backend refused the e-mail change code";
    case ChangeFailureCode::outcomeUncertain:
        return "the outcome of the e-mail change verification is unknown";
    }
    return "e-mail change verification failed";
}

[[noreturn]] void failChange(ChangeFailureCode code) {
    throw AccountEmailChangeTransport::Failure(code);
}

// The first of two confirmations: exactly this code and message, both strings.
bool isPartialConfirmation(std::string_view body) {
    // The reply limit bounds the parse. A body that does not parse, or is not an object, is not a
    // partial confirmation, so verify goes on to decode it as a session.
    const auto document = parseOutsideJson(body, {AccountEmailChangeTransport::kMaximumReplyBytes, 64});
    if (!document || !document->is_object()) {
        return false;
    }
    const auto code = document->find("code");
    const auto message = document->find("msg");
    // Each member is checked to exist and be a string before get_ref, which throws on a type
    // mismatch.
    return code != document->end() && code->is_string() && message != document->end() && message->is_string() &&
           code->get_ref<const std::string&>() == "200" &&
           message->get_ref<const std::string&>() == AccountEmailChangeTransport::kPartialConfirmationMessage;
}

concurrency::Task<platform::HttpDataResponse> sendRefusingRedirects(std::shared_ptr<platform::HttpSession> session,
                                                                    platform::HttpRequest request) {
    // The policy is forced here as well, so a request passed in with any other policy still never
    // follows a redirect.
    request.redirectPolicy = platform::HttpRedirectPolicy::refuse;
    platform::HttpStreamingResponse answer = co_await platform::openStream(*session, std::move(request));
    platform::HttpDataResponse data{std::move(answer.response), {}};
    // Read one byte past the limit at most: that is enough to know the reply is too long.
    while (data.body.size() <= AccountEmailChangeTransport::kMaximumReplyBytes) {
        std::optional<std::string> piece = co_await answer.body.next();
        if (!piece) {
            // The stream ended within the limit: the whole body is returned.
            co_return data;
        }
        data.body += *piece;
    }
    // The rest of the stream is not read.
    answer.body.cancel();
    data.body.resize(AccountEmailChangeTransport::kMaximumReplyBytes + 1);
    co_return data;
}

} // namespace

AccountEmailChangeTransport::Failure::Failure(FailureCode code) : CodedError(code, changeFailureText(code)) {}

AccountEmailChangeTransport::AccountEmailChangeTransport(std::string_view baseURL, std::string publicKey, Sender send)
    : publicKey_(std::move(publicKey)), send_(std::move(send)) {
    const std::optional<platform::HttpUrl> base = platform::HttpUrl::parse(baseURL);
    // The raw text must begin with "https:" and must also parse with scheme https. The path may
    // only be "" or "/", and an empty Sender is refused like a bad address.
    if (!base || !baseURL.starts_with("https:") || base->scheme != "https" || base->host.empty() || base->userInfo ||
        base->query || base->fragment || !(base->path.empty() || base->path == "/") || publicKey_.empty() || !send_) {
        failChange(FailureCode::invalidConfiguration);
    }
    // The endpoint keeps the base's scheme, host and port, with the path replaced.
    platform::HttpUrl verify = *base;
    verify.path = "/auth/v1/verify";
    endpoint_ = verify.toString();
}

AccountEmailChangeTransport::Sender
AccountEmailChangeTransport::defaultSender(std::shared_ptr<platform::HttpSession> session) {
    return [session = std::move(session)](platform::HttpRequest request) {
        return sendRefusingRedirects(session, std::move(request));
    };
}

AccountEmailChangeTransport AccountEmailChangeTransport::live(bool routeThroughWebsite,
                                                              const AccountEmailChangeConfiguration& config,
                                                              std::shared_ptr<platform::HttpSession> session) {
    if (!session) {
        failChange(FailureCode::invalidConfiguration);
    }
    // The configured URL is used as it stands unless the website branch below replaces it; the
    // constructor validates whichever base results.
    std::string base = config.hostedBackendURL;
    if (routeThroughWebsite) {
        const std::optional<platform::HttpUrl> configured = platform::HttpUrl::parse(config.hostedBackendURL);
        const std::optional<platform::HttpUrl> projectDefault =
            platform::HttpUrl::parse(config.defaultHostedBackendURL);
        const std::optional<platform::HttpUrl> website = platform::HttpUrl::parse(config.websiteURL);
        // The website is used only when both URLs parse and are equal. A configured URL that
        // differs from the default, or fails to parse, stays the base.
        if (configured && projectDefault && *configured == *projectDefault) {
            if (!website) {
                failChange(FailureCode::invalidConfiguration);
            }
            base = "https://" + website->host; // the website's origin: scheme and host only
        }
    }
    // The constructor may still throw invalidConfiguration here, for example for an empty anonKey.
    return AccountEmailChangeTransport(base, config.anonKey, defaultSender(std::move(session)));
}

concurrency::Task<AccountEmailChangeTransport::Result>
AccountEmailChangeTransport::verify(std::string email, std::string code, platform::Uuid expectedUserID,
                                    std::string expectedEmail) const {
    // Either address, or the code, can throw AccountEmailValidationError here, before any request
    // is built.
    const std::string address = normalizeAccountEmail(email);
    const std::string target = normalizeAccountEmail(expectedEmail);
    const std::string token = validateAccountEmailOTPCode(code);

    platform::HttpRequest request;
    request.method = "POST";
    request.url = endpoint_;
    request.timeout = std::chrono::seconds(10);
    // The request also refuses redirects, so a Sender other than defaultSender is asked not to
    // follow them.
    request.redirectPolicy = platform::HttpRedirectPolicy::refuse;
    request.headers.set("apikey", publicKey_);
    request.headers.set("Content-Type", "application/json");
    request.body = nlohmann::json{{"email", address}, {"token", token}, {"type", "email_change"}}.dump();

    platform::HttpDataResponse reply;
    // Any exception from the sender, of any type, becomes outcomeUncertain.
    try {
        reply = co_await send_(std::move(request));
    } catch (...) {
        // Time-out, no network, cancellation: the code may have reached the backend.
        failChange(FailureCode::outcomeUncertain);
    }
    const int status = reply.response.statusCode;
    // 401 or 422 is a refusal. 429 falls through with every 3xx and 5xx to outcomeUncertain below.
    if (status >= 400 && status <= 499 && status != 429) {
        failChange(FailureCode::rejected);
    }
    // A 200 whose body was cut at the limit plus one byte is not trusted.
    if (status != 200 || reply.body.size() > kMaximumReplyBytes) {
        failChange(FailureCode::outcomeUncertain);
    }
    // This is checked before session decoding, because this reply carries no session.
    if (isPartialConfirmation(reply.body)) {
        co_return Result::anotherConfirmationRequired();
    }
    std::expected<AuthSession, AuthSessionDecodingError> session = decodeAuthSession(reply.body);
    // The session must name the expected user, not be anonymous, and carry an address whose
    // lower-cased form equals the normalised expectedEmail.
    if (!session || session->user.id != expectedUserID || session->user.isAnonymous || !session->user.email ||
        unicode::lowercased(*session->user.email) != target) {
        failChange(FailureCode::outcomeUncertain);
    }
    co_return Result::completed(std::move(*session));
}

} // namespace orvane
