/*
 * Runs one app-session hand-over with the website's service. The constructor draws a random secret
 * and keeps its URL-safe encoding as the verifier and the encoded SHA-256 of its raw bytes as the
 * challenge. create sends the challenge and keeps the ticket the reply decodes to. complete then
 * sends the attempt id with the verifier and checks the named subject. Both calls check the
 * account before and after posting. Each is sent at most once, and a failed post is settled by
 * asking the service for the attempt's status.
 */
#include "orvane/account/BrowserAppSessionBridge.h"

#include "concurrency/Clocks.h"
#include "orvane/account/BrowserAppSessionBridgeError.h"
#include "orvane/foundation/Base64.h"
#include "orvane/foundation/OutsideJson.h"
#include "platform/Crypto.h"
#include "platform/network/HttpAsync.h"
#include "platform/network/HttpUrl.h"
#include "shared/BundleIdentifiers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace orvane {
namespace {

using BridgeFailure = BrowserAppSessionBridgeFailure;

// Fixed path of the service; each call's name is appended to it, such as "create", "complete" or
// "status".
constexpr std::string_view kAppSessionPath = "/x/app-session/";
// Local service address used when the build's bundle identifier is the joint-account one.
constexpr std::string_view kJointTestServiceAddress = "http://127.0.0.1:59433/x/app-session/";

// Every refusal of the bridge leaves through this one throw, typed with the failure code.
[[noreturn]] void failBridge(BridgeFailure failure) {
    throw BrowserAppSessionBridgeError(failure);
}

// Base64 with "-" and "_" for "+" and "/" and no padding.
std::string urlSafeBase64(std::string_view bytes) {
    // base64Encode's standard output is rewritten to the URL alphabet and its trailing '='
    // dropped: 32 bytes encode to 44 characters with one '=', and 43 are kept.
    std::string text = base64Encode(bytes);
    std::ranges::replace(text, '+', '-');
    std::ranges::replace(text, '/', '_');
    while (text.ends_with('=')) {
        text.pop_back();
    }
    return text;
}

// The reply's "status" member, or "state" when it has none.
std::optional<std::string> attemptStateOf(const nlohmann::json& reply) {
    // A non-string "status" hides any "state" member and gives none; only a missing "status" falls
    // back to "state".
    const auto status = reply.find("status");
    const auto found = status != reply.end() ? status : reply.find("state");
    if (found == reply.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

} // namespace

BrowserAppSessionBridge::Endpoint BrowserAppSessionBridge::Endpoint::production(std::string_view websiteURL) {
    const std::optional<platform::HttpUrl> website = platform::HttpUrl::parse(websiteURL);
    if (!website || website->host.empty()) {
        failBridge(BridgeFailure::unavailable);
    }
    platform::HttpUrl service;
    service.scheme = "https";
    service.host = website->host;
    service.port = website->port;
    service.path = std::string(kAppSessionPath);
    return {service.toString()};
}

BrowserAppSessionBridge::Endpoint BrowserAppSessionBridge::Endpoint::jointTest() {
    return {std::string(kJointTestServiceAddress)};
}

BrowserAppSessionBridge::Endpoint
BrowserAppSessionBridge::Endpoint::forBuild(std::optional<std::string_view> bundleIdentifier,
                                            std::string_view websiteURL) {
    // An absent bundle identifier compares unequal, so it gets the production endpoint.
    return bundleIdentifier == kJointAccountBundleIdentifier ? jointTest() : production(websiteURL);
}

BrowserAppSessionBridge::BrowserAppSessionBridge(Endpoint endpoint, std::shared_ptr<platform::HttpSession> session,
                                                 platform::HttpSessionFactory* factory, platform::Crypto& crypto,
                                                 const concurrency::Clocks& clocks, CredentialsProvider credentials)
    : endpoint_(std::move(endpoint)), session_(std::move(session)), clocks_(clocks),
      credentials_(std::move(credentials)) {
    // The 32 random bytes never leave this constructor: only their encoding, the verifier, and the
    // encoding of their digest, the challenge, are kept. Both come out 43 characters long.
    std::array<std::uint8_t, 32> secret{};
    if (!crypto.randomBytes(secret)) {
        failBridge(BridgeFailure::unavailable);
    }
    const std::string_view raw(reinterpret_cast<const char*>(secret.data()), secret.size());
    verifier_ = urlSafeBase64(raw);
    const platform::Sha256Digest digest = crypto.sha256(secret);
    challenge_ = urlSafeBase64(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
    // A session passed in is always used; the factory is consulted only when none is given.
    if (!session_ && factory != nullptr) {
        platform::HttpSessionConfiguration configuration;
        configuration.requestTimeout = std::chrono::seconds(15);
        configuration.resourceTimeout = std::chrono::seconds(20);
        session_ = factory->makeSession(std::move(configuration));
    }
    // An empty credentials function is refused here as well, so create and complete can call it
    // without checking.
    if (!session_ || !credentials_) {
        failBridge(BridgeFailure::unavailable);
    }
}

concurrency::Task<nlohmann::json>
BrowserAppSessionBridge::post(std::string call, std::map<std::string, std::string> body, std::string bearerToken) {
    platform::HttpRequest request;
    request.method = "POST";
    // The call's name is appended to the service address, so the address must end with '/' as both
    // endpoints' do.
    request.url = endpoint_.serviceAddress + call;
    // Sixty seconds for the whole call, on top of the session's own per-request and per-resource
    // limits.
    request.timeout = std::chrono::seconds(60);
    // The answer to a redirect is the call's answer: a bearer token never follows a Location. The HTTP port keeps no
    // cache, so every call reaches the service.
    request.redirectPolicy = platform::HttpRedirectPolicy::refuse;
    request.headers.set("Authorization", "Bearer " + bearerToken);
    request.headers.set("Content-Type", "application/json");
    nlohmann::json document = nlohmann::json::object();
    // The body's strings are moved into a flat JSON object, so the map can't be used after this
    // loop.
    for (auto& [name, value] : body) {
        document[name] = std::move(value);
    }
    request.body = document.dump();

    platform::HttpFetchOptions options;
    options.maximumBodyBytes = kMaximumReplyBytes;
    // A local copy of the shared pointer keeps the session alive across the suspension.
    const std::shared_ptr<platform::HttpSession> session = session_;
    platform::HttpDataResponse reply;
    try {
        reply = co_await platform::fetch(*session, std::move(request), std::move(options));
    } catch (const platform::HttpError& error) {
        // A reply cut off by the 16 KiB body limit is reported as unavailable; every other HTTP
        // error propagates as it is.
        if (error.domain() == platform::HttpErrorDomain::urlLoading &&
            error.code() == platform::HttpErrorCode::dataLengthExceedsMaximum) {
            failBridge(BridgeFailure::unavailable); // an oversized reply
        }
        throw;
    }
    if (reply.response.statusCode != 200 && reply.response.statusCode != 201) {
        failBridge(BridgeFailure::unavailable);
    }
    // Parsed with the same 16 KiB bound and a nesting depth of 32. A parse failure is thrown as
    // the OutsideJsonError itself, not as a bridge error.
    std::expected<nlohmann::json, OutsideJsonError> parsed = parseOutsideJson(reply.body, {kMaximumReplyBytes, 32});
    if (!parsed) {
        throw parsed.error();
    }
    if (!parsed->is_object()) {
        failBridge(BridgeFailure::unavailable);
    }
    co_return std::move(*parsed);
}

concurrency::Task<BrowserAppSessionBridge::Credentials>
BrowserAppSessionBridge::requireCredentials(const platform::Uuid& expectedSubject) {
    // No signed-in account, or one with another id, ends the attempt with changedAccount.
    std::optional<Credentials> current = co_await credentials_();
    if (!current || current->subject != expectedSubject) {
        failBridge(BridgeFailure::changedAccount);
    }
    co_return std::move(*current);
}

concurrency::Task<nlohmann::json>
BrowserAppSessionBridge::postConfirmedByStatus(std::string call, std::map<std::string, std::string> body,
                                               std::string bearerToken, std::vector<std::string> confirmingStates) {
    bool lost = false;
    nlohmann::json reply;
    try {
        reply = co_await post(std::move(call), std::move(body), bearerToken);
    } catch (...) {
        lost = true; // the service may still have acted on it: ask where the attempt stands
    }
    if (!lost) {
        co_return reply;
    }
    std::map<std::string, std::string> statusBody{{"verifier", verifier_}};
    // The status call's own failures propagate; it is not retried.
    nlohmann::json status = co_await post("status", std::move(statusBody), std::move(bearerToken));
    const std::optional<std::string> state = attemptStateOf(status);
    // The status reply stands in for the lost reply only when its state is one of
    // `confirmingStates`; create then decodes its ticket from that status reply.
    if (!state || std::ranges::find(confirmingStates, *state) == confirmingStates.end()) {
        failBridge(BridgeFailure::unavailable);
    }
    co_return status;
}

concurrency::Task<BrowserAppSessionTicket> BrowserAppSessionBridge::create(platform::Uuid expectedSubject) {
    // The dispatched flag is set only once the first credentials check has passed, so a create
    // refused at that check may be called again, while one that reached the service may not.
    if (createDispatched_) {
        failBridge(BridgeFailure::changedAccount);
    }
    const Credentials before = co_await requireCredentials(expectedSubject);
    createDispatched_ = true;
    std::map<std::string, std::string> body{{"challenge", challenge_}, {"intent", "cabinet"}};
    std::vector<std::string> confirming{"created"};
    const nlohmann::json reply =
        co_await postConfirmedByStatus("create", std::move(body), before.bearerToken, std::move(confirming));
    (void)co_await requireCredentials(expectedSubject);
    // The ticket is decoded against the current wall clock; what decode throws propagates and
    // leaves ticket_ empty.
    ticket_ = BrowserAppSessionTicket::decode(reply, clocks_.wallNow());
    co_return *ticket_;
}

concurrency::Task<void> BrowserAppSessionBridge::complete(platform::Uuid expectedSubject) {
    // complete needs a ticket from create that has not yet expired by the wall clock, and it runs
    // at most once; any of these failing counts as changedAccount.
    if (completeDispatched_ || !ticket_ || ticket_->expiresAt <= clocks_.wallNow()) {
        failBridge(BridgeFailure::changedAccount);
    }
    const Credentials before = co_await requireCredentials(expectedSubject);
    completeDispatched_ = true;
    std::map<std::string, std::string> body{{"attempt_id", ticket_->attemptID}, {"verifier", verifier_}};
    std::vector<std::string> confirming{"completed", "consumed"};
    const nlohmann::json reply =
        co_await postConfirmedByStatus("complete", std::move(body), before.bearerToken, std::move(confirming));
    // The service must name the expected account as lowercase UUID text, so an uppercase rendering
    // of the same id is refused.
    const auto subject = reply.find("subject");
    if (subject == reply.end() || !subject->is_string() ||
        subject->get_ref<const std::string&>() != expectedSubject.lowerString()) {
        failBridge(BridgeFailure::changedAccount);
    }
    (void)co_await requireCredentials(expectedSubject);
}

} // namespace orvane
