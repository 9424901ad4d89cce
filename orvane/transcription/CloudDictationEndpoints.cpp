/*
 * Builds the URLs and GET requests of the dictation endpoints and runs their capability probe.
 * operationURL gates every URL: it accepts only an https base without user info and replaces that
 * base's path, query and fragment. Status polls and request-ID lookups are fresh GETs that copy
 * only the common headers of the base request. The probe stamps its GET with the deadline, fetches
 * a size-bounded health reply, stores it with the policy store and reads its delivery section.
 */
#include "orvane/foundation/AcceptanceRedirectDelegate.h"
#include "orvane/records/CloudDictationTimeoutPolicyStore.h"
#include "orvane/transcription/CloudDictationWire.h"
#include "orvane/transcription/PerformWithTimeout.h"
#include "platform/network/HttpUrl.h"

#include <array>

namespace orvane {

namespace {

// Only these headers carry over to built requests; the base request's other headers and its body
// never do.
constexpr std::array<std::string_view, 3> kCommonHeaders = {"Authorization", "X-Tavrin-Installation", "X-Request-ID"};

using QueryItems = std::vector<std::pair<std::string_view, std::string>>;

// Query items whose names and values need no percent-encoding (fixed names, UUIDs and digits).
std::string queryText(const QueryItems& items) {
    std::string query;
    for (const auto& [name, value] : items) {
        // Items are joined in their given order without escaping: {epoch=A, operation_id=B}
        // becomes "epoch=A&operation_id=B".
        if (!query.empty()) {
            query += '&';
        }
        query += name;
        query += '=';
        query += value;
    }
    return query;
}

QueryItems referenceItems(const CloudDictationReference& reference) {
    // Epoch first, then operation ID, both as lowercase UUID text, the same order in the status
    // URL and in the poll.
    return {{"epoch", reference.epoch.lowerString()}, {"operation_id", reference.operationID.lowerString()}};
}

std::string withQuery(std::string_view baseURL, std::string_view path, const QueryItems& items) {
    // The URL is built without a reference so that the items, which may add wait_ms or a request
    // ID, are appended once, here.
    auto url = CloudDictationWire::operationURL(baseURL, path, std::nullopt);
    if (items.empty()) {
        return url;
    }
    return url + "?" + queryText(items);
}

// A GET built anew for a dictation endpoint: no body, the common headers of the base request, the 60-second timeout
// that the deadline rule replaces. The HTTP port keeps no cache, so every such request reaches the relay. It carries
// the bearer and the request's identity, so its redirects are put to the redirect rule, never simply followed.
platform::HttpRequest freshGet(const platform::HttpRequest& baseRequest, std::string url) {
    platform::HttpRequest request;
    request.method = "GET";
    request.url = std::move(url);
    request.timeout = CloudDictationWire::kRequestTimeout;
    request.redirectPolicy = platform::HttpRedirectPolicy::ask;
    CloudDictationWire::copyCommonHeaders(baseRequest, request);
    return request;
}

} // namespace

std::string CloudDictationWire::operationURL(std::string_view baseURL, std::string_view path,
                                             const std::optional<CloudDictationReference>& reference) {
    auto url = platform::HttpUrl::parse(baseURL);
    // A base that does not parse, is not https, or has user info is refused before any request is
    // built.
    if (!url || url->scheme != "https" || url->userInfo) {
        throw Failure::invalidEnvelope();
    }
    // The base's own path, query and fragment are discarded, so an endpoint configured with a path
    // still reaches exactly the given path.
    url->path = std::string(path);
    url->query.reset();
    url->fragment.reset();
    if (reference) {
        url->query = queryText(referenceItems(*reference));
    }
    auto text = url->toString();
    // The rebuilt text is parsed again, so a path or query that does not survive serialising is
    // refused rather than sent.
    if (!platform::HttpUrl::parse(text)) {
        throw Failure::invalidEnvelope();
    }
    return text;
}

void CloudDictationWire::copyCommonHeaders(const platform::HttpRequest& from, platform::HttpRequest& to) {
    for (std::string_view name : kCommonHeaders) {
        if (auto value = from.headers.get(name)) {
            to.headers.set(std::string(name), std::move(*value));
        }
    }
}

platform::HttpRequest CloudDictationWire::pollStatus(const platform::HttpRequest& baseRequest,
                                                     std::string_view endpointURL,
                                                     const CloudDictationReference& reference) {
    auto items = referenceItems(reference);
    // A status poll always asks the server to hold the reply for the fixed wait.
    items.emplace_back("wait_ms", std::string(kPollWaitMilliseconds));
    return freshGet(baseRequest, withQuery(endpointURL, kStatusPath, items));
}

platform::HttpRequest CloudDictationWire::queryRequest(const platform::HttpRequest& baseRequest,
                                                       std::string_view endpointURL, const platform::Uuid& requestID,
                                                       const std::optional<CloudDictationReference>& reference,
                                                       bool wait) {
    // Three request shapes: a reference with wait gives the waiting status poll, a reference alone
    // gives a plain status read, and no reference gives the lookup by request ID, with wait_ms
    // added only when waiting.
    if (reference && wait) {
        return pollStatus(baseRequest, endpointURL, *reference);
    }
    if (reference) {
        return freshGet(baseRequest, operationURL(endpointURL, kStatusPath, reference));
    }
    QueryItems items{{"request_id", requestID.lowerString()}};
    if (wait) {
        items.emplace_back("wait_ms", std::string(kPollWaitMilliseconds));
    }
    return freshGet(baseRequest, withQuery(endpointURL, kLookupPath, items));
}

concurrency::Task<std::optional<platform::Uuid>> CloudDictationWire::probeDeliveryCapability(
    platform::HttpRequest baseRequest, std::string endpointURL, platform::HttpSession& session,
    CloudDictationDeadline deadline, CloudDictationTimeoutPolicyStore* policyStore, const concurrency::Clocks& clocks,
    RequestPolicy policy, AcceptanceRedirectDelegate redirects) {
    auto request = freshGet(baseRequest, operationURL(endpointURL, kHealthPath, std::nullopt));
    // kProbeCap bounds the stamped timeout and also the outer timeout around the whole bounded
    // fetch, so the probe ends by the cap even if the transfer ignores its timeout.
    auto stamped = applyDeadlineHeaders(request, deadline, kProbeCap, clocks, policy);
    auto answer =
        co_await performWithTimeout(kProbeCap, fetchBounded(session, std::move(stamped), redirects.taskDelegate(),
                                                            kControlReplyLimit, deadline, clocks));
    // Any status other than 200, including a 3xx, makes the staged route unavailable.
    if (answer.response.statusCode != 200) {
        throw Failure::unavailable();
    }
    // The health body is stored before it is decoded. The timeout policy it announces is thus kept
    // even when decoding then fails or finds no delivery section.
    if (policyStore) {
        policyStore->recordHealth(answer.body, endpointURL);
    }
    const Health health = recordjson::unwrap(Health::decode(answer.body));
    // Only schema 1 counts: a missing delivery section or another schema yields no epoch rather
    // than an error.
    if (!health.dictationDelivery || health.dictationDelivery->schema != 1) {
        co_return std::nullopt;
    }
    co_return health.dictationDelivery->epoch;
}

} // namespace orvane
