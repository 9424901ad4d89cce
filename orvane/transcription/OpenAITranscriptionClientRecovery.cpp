/*
 * Asks the relay about dictations whose results never arrived, and withdraws or acknowledges them,
 * all through controlExchange, which runs one request under its own short budget.
 * recoverCloudDictation turns the query's status and snapshot into pending, ready or unavailable,
 * and rebuilds a ready result through recoveredResponse with the same checks a live answer gets.
 * discardCloudDictation and acknowledgeCloudDictation post JSON bodies built by controlPost, and
 * both throw on any status isControlCallDone rejects. Each method hops to the client's queue
 * before it touches client state, and hops again after an exchange when it reads that state
 * afterwards. authorizeTranscription decides whether a lease's token may carry an upload, and
 * swaps it for a fresh token of the same account when it may not.
 */
#include "orvane/foundation/BackendAccessToken.h"
#include "orvane/foundation/OutsideJson.h"
#include "orvane/foundation/TextChecks.h"
#include "orvane/records/BackendAuthenticationError.h"
#include "orvane/transcription/OpenAITranscriptionClient.h"
#include "orvane/transcription/OpenAITranscriptionPayload.h"
#include "orvane/transcription/PerformWithTimeout.h"

namespace orvane {
namespace {

// Any 2xx, 404 or 410 counts as done; for example 204 and 410 both pass, while 409 or 500 make the
// callers throw Failure::unavailable.
bool isControlCallDone(int status) {
    return (status >= 200 && status <= 299) || status == 404 || status == 410;
}

// A 404 of the relay's router rather than of the dictation API: {"detail": "Not Found"}. The body was read within the
// control limit and is parsed within it too.
bool isRouterNotFound(std::string_view body) {
    // A body that does not parse, or is not an object, is not taken for the router's answer, so
    // the caller keeps its failure path instead of falling back.
    const auto json = parseOutsideJson(body, {CloudDictationWire::kControlReplyLimit, 16});
    if (!json || !json->is_object()) {
        return false;
    }
    const auto detail = json->find("detail");
    // Only the exact string "Not Found" matches; a detail of another type or another text leaves
    // the 404 as the dictation API's own.
    return detail != json->end() && detail->is_string() && detail->get_ref<const std::string&>() == "Not Found";
}

// Absent, empty or all-whitespace raw text becomes nullopt, so a blank raw field is never reported
// as present.
std::optional<std::string> trimmedRawText(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    const auto trimmed = trimmedWhitespaceAndNewlines(*text);
    return trimmed.empty() ? std::nullopt : std::optional<std::string>(std::string(trimmed));
}

} // namespace

concurrency::Task<platform::HttpDataResponse> OpenAITranscriptionClient::controlExchange(platform::HttpRequest request,
                                                                                         std::size_t bodyLimit) {
    co_await concurrency::hopTo(*environment_.queue);
    // Each control call gets its own deadline from the fixed kControlBudgetMs, starting now on the
    // continuous clock, rather than from any stored dictation policy.
    CloudDictationTimeoutPolicy policy;
    policy.schema = 1;
    policy.revision = 0;
    policy.totalBudgetMilliseconds = kControlBudgetMs;
    const auto deadline = CloudDictationDeadline::startingAt(environment_.clocks->continuousNow(), policy);
    const auto* clocks = environment_.clocks;
    auto session = connection_->session();
    CloudDictationWire::RequestPolicy requestPolicy = environment_.requestPolicy.function();
    // The lambda captures nothing and takes every value as a parameter: a coroutine keeps its
    // parameters in its frame, while captures would live in the temporary closure, which is gone
    // once the call expression ends. The shared session pointer also keeps the session alive until
    // the exchange ends.
    auto exchange = [](platform::HttpRequest request, std::shared_ptr<platform::HttpSession> session,
                       CloudDictationDeadline deadline, std::size_t limit, const concurrency::Clocks* clocks,
                       CloudDictationWire::RequestPolicy policy,
                       AcceptanceRedirectDelegate redirects) -> concurrency::Task<platform::HttpDataResponse> {
        // Deadline headers are stamped with kControlRequestCap as the cap, and the ask redirect
        // policy hands each redirect to the acceptance delegate passed to fetchBounded.
        auto stamped = CloudDictationWire::applyDeadlineHeaders(request, deadline, kControlRequestCap, *clocks, policy);
        stamped.redirectPolicy = platform::HttpRedirectPolicy::ask;
        co_return co_await performWithTimeout(
            kControlRequestCap, CloudDictationWire::fetchBounded(*session, std::move(stamped), redirects.taskDelegate(),
                                                                 limit, deadline, *clocks));
    };
    // Two limits apply: performWithTimeout bounds the single request at kControlRequestCap, and
    // raceDeadline ends the exchange when the overall budget runs out, whichever comes first.
    co_return co_await CloudDictationWire::raceDeadline(
        deadline, exchange(std::move(request), std::move(session), deadline, bodyLimit, clocks,
                           std::move(requestPolicy), environment_.redirects));
}

platform::HttpRequest OpenAITranscriptionClient::controlPost(const platform::HttpRequest& base, std::string_view path,
                                                             std::string body) const {
    platform::HttpRequest request;
    // The URL is the endpoint plus the control path with no query; the common headers of base,
    // such as its authorization, are copied across before method, content type and body are set.
    request.url = CloudDictationWire::operationURL(endpoint_, path, std::nullopt);
    request.timeout = CloudDictationWire::kRequestTimeout;
    CloudDictationWire::copyCommonHeaders(base, request);
    request.method = "POST";
    request.headers.set("Content-Type", "application/json");
    request.body = std::move(body);
    return request;
}

concurrency::Task<CloudDictationRecoveryResult>
OpenAITranscriptionClient::recoverCloudDictation(CloudDictationPendingRecord record, std::string bearerToken) {
    co_await concurrency::hopTo(*environment_.queue);
    const auto base = makeBackendRequest(bearerToken, record.requestID);
    auto query = CloudDictationWire::queryRequest(base, endpoint_, record.requestID, record.reference, false);
    const auto answer = co_await controlExchange(std::move(query), CloudDictationWire::kReplyLimit);
    co_await concurrency::hopTo(*environment_.queue);

    const int status = answer.response.statusCode;
    if (!record.reference && status == 404) {
        // Not found by its request: while the dictation's budget runs, its upload may still reach the relay. Once the
        // budget is over every upload of it has been given up, so the relay never took it and never will; waiting on
        // would hold the record, and with it one of the few places for unsettled dictations, until it expires.
        const auto now = ReferenceDate::fromWall(environment_.clocks->wallNow());
        // For example a budget that ends in five seconds gives pending, so the record is kept; one
        // that ended a second ago gives unavailable.
        co_return record.budgetEndsAt() > now ? CloudDictationRecoveryResult::pending()
                                              : CloudDictationRecoveryResult::unavailable();
    }
    // With a reference, these statuses end recovery as unavailable without throwing; any other
    // non-200 status throws below.
    if (status == 404 || status == 409 || status == 410) {
        co_return CloudDictationRecoveryResult::unavailable();
    }
    if (status != 200) {
        throw CloudDictationWire::Failure::unavailable();
    }
    const auto snapshot = CloudDictationWire::decodeSnapshot(answer.body, record.reference);
    // A ready snapshot that yields no completed response still counts as pending, so the record
    // stays rather than being dropped.
    if (snapshot.state == CloudDictationWire::Snapshot::kReady) {
        const auto completed = CloudDictationWire::completedResponse(snapshot, endpoint_);
        if (!completed) {
            co_return CloudDictationRecoveryResult::pending();
        }
        co_return CloudDictationRecoveryResult::ready(recoveredResponse(*completed, record));
    }
    // A state that is neither ready nor pending ends as unavailable.
    if (snapshot.isPending()) {
        co_return CloudDictationRecoveryResult::pending();
    }
    co_return CloudDictationRecoveryResult::unavailable();
}

TranscriptionResponse OpenAITranscriptionClient::recoveredResponse(const CloudDictationWire::Completed& completed,
                                                                   const CloudDictationPendingRecord& record) const {
    // A recovered answer gets the same checks as a live one in handleTranscriptionResponse; a body
    // that does not decode throws invalidResponse.
    auto decoded = OpenAITranscriptionPayload::decode(completed.data);
    if (!decoded) {
        throw TranscriptionClientError::invalidResponse();
    }
    auto& payload = *decoded;
    TranscriptionResponse response;
    // The record remembers whether formatting was asked for; if so, formatting that is missing or
    // does not fit the request ID and text throws instead of yielding unformatted text.
    if (record.expectsInsertionFormatting) {
        if (!payload.insertionFormatting || !payload.insertionFormatting->isValid(record.requestID, payload.text)) {
            throw TranscriptionClientError::invalidResponse();
        }
        response.insertionFormatting = std::move(payload.insertionFormatting);
    }
    // The text stays untrimmed when formatting is present, because isValid checked the formatting
    // against payload.text exactly as it is; trimming would change the text the formatting
    // describes.
    response.text =
        response.insertionFormatting ? payload.text : std::string(trimmedWhitespaceAndNewlines(payload.text));
    response.rawText = trimmedRawText(payload.rawText);
    if (response.text.empty()) {
        response.warning = std::string(kEmptyTranscriptWarning);
    }
    environment_.logger.info("Cloud transcription finished for request",
                             {{"request_id", record.requestID.upperString()}});
    // Stages that are missing or not valid for this request are left out without failing the
    // result.
    if (payload.dictationStages && payload.dictationStages->isValid(record.requestID)) {
        response.dictationStages = std::move(payload.dictationStages);
    }
    response.textStyle = payload.textStyle.value_or(DictationTextStylePresentation{});
    response.trailingWasIncompleteSignal = payload.trailingWasIncompleteSignal.value_or(false);
    response.suppressedSilence = payload.suppressedSilence.value_or(false);
    response.suppressionReason = payload.suppressionReason;
    response.provider = std::string(kProvider);
    response.requestID = record.requestID;
    // A recovered answer carries no audio, so audioM4A is left empty.
    response.audioM4A = AudioBytes{};
    // The snapshot's receipt travels with the response; it is of the kind
    // acknowledgeCloudDictation takes.
    response.deliveryReceipt = completed.receipt;
    return response;
}

concurrency::Task<void>
OpenAITranscriptionClient::discardCloudDictation(std::optional<CloudDictationReference> reference,
                                                 platform::Uuid requestID, std::string bearerToken, bool byRequest) {
    co_await concurrency::hopTo(*environment_.queue);
    const auto base = makeBackendRequest(bearerToken, requestID);
    // Without a reference only the by-request path is possible, whatever byRequest says.
    const bool discardByRequest = byRequest || !reference;
    platform::HttpRequest request;
    if (discardByRequest) {
        Json body = Json::object();
        // The ID goes into the body in lower case, while the logs use upper case.
        body["request_id"] = requestID.lowerString();
        request = controlPost(base, CloudDictationWire::kDiscardRequestPath, body.dump());
    } else {
        request = controlPost(base, CloudDictationWire::kDiscardPath, reference->toJson().dump());
    }
    const auto answer = co_await controlExchange(std::move(request), CloudDictationWire::kControlReplyLimit);
    co_await concurrency::hopTo(*environment_.queue);
    const int status = answer.response.statusCode;
    // The fallback needs both a router-shaped 404 and a reference; the retry passes that reference
    // with byRequest false, so it takes the reference path and cannot fall back again.
    if (discardByRequest && reference && status == 404 && isRouterNotFound(answer.body)) {
        // A relay without the by-request call: withdraw the operation by its reference instead.
        co_await discardCloudDictation(reference, requestID, std::move(bearerToken), false);
        co_return;
    }
    if (!isControlCallDone(status)) {
        throw CloudDictationWire::Failure::unavailable();
    }
}

concurrency::Task<void> OpenAITranscriptionClient::acknowledgeCloudDictation(CloudDictationReceipt receipt,
                                                                             platform::Uuid requestID,
                                                                             std::string bearerToken) {
    co_await concurrency::hopTo(*environment_.queue);
    const auto base = makeBackendRequest(bearerToken, requestID);
    Json body = Json::object();
    body["epoch"] = receipt.reference.epoch.lowerString();
    body["operation_id"] = receipt.reference.operationID.lowerString();
    body["version"] = receipt.version.lowerString();
    auto request = controlPost(base, CloudDictationWire::kAcknowledgePath, body.dump());
    const auto answer = co_await controlExchange(std::move(request), CloudDictationWire::kControlReplyLimit);
    // Nothing after the exchange reads client state, so this method checks only the answer and
    // does not hop back to the queue.
    if (!isControlCallDone(answer.response.statusCode)) {
        throw CloudDictationWire::Failure::unavailable();
    }
}

// Returns true when the discard failed and was logged, and false when it went through; the failure
// is swallowed, not rethrown.
concurrency::Task<bool> OpenAITranscriptionClient::discardByRequestID(platform::Uuid requestID,
                                                                      std::string bearerToken) {
    std::optional<std::string> failure;
    try {
        // With no reference this always posts by request ID, so the router-404 fallback never
        // applies here.
        co_await discardCloudDictation(std::nullopt, requestID, std::move(bearerToken), false);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    co_await concurrency::hopTo(*environment_.queue);
    if (failure) {
        environment_.logger.info("cloud_dictation_discard_failed",
                                 {{"request_id", requestID.upperString()}, {"error", *failure}});
        co_return true;
    }
    co_return false;
}

} // namespace orvane

namespace orvane {

// The accounts match only when the fresh identity has an authenticated-subject principal whose
// identifier equals the lease's authority principal, and both tokens resolve to the same
// namespace. A token whose namespace cannot be read fails the check.
bool OpenAITranscriptionClient::namesSameAccount(const TranscriptionAuthorizationLease& lease,
                                                 const std::optional<TranscriptionCredentialIdentity>& fresh) const {
    if (!fresh || !fresh->principal || fresh->principal->kind != FeedbackPrincipal::Kind::authenticatedSubject ||
        !lease.authorityPrincipal || fresh->principal->identifier != lease.authorityPrincipal->identifier) {
        return false;
    }
    const auto leaseNamespace = environment_.namespaceOfToken(lease.token);
    const auto freshNamespace = environment_.namespaceOfToken(fresh->token);
    return leaseNamespace && freshNamespace && *leaseNamespace == *freshNamespace;
}

concurrency::Task<TranscriptionAuthorizationLease>
OpenAITranscriptionClient::authorizeTranscription(TranscriptionAuthorizationLease lease,
                                                  CloudDictationDeadline deadline) {
    co_await concurrency::hopTo(*environment_.queue);
    // Checked first, so an expired deadline throws before any token work.
    deadline.checkRemaining(*environment_.clocks);
    const auto& principal = lease.authorityPrincipal;
    // A lease with no authority principal, or a legacy static one, passes unchanged without any
    // token check.
    if (!principal || principal->kind == FeedbackPrincipal::Kind::legacyStatic) {
        co_return lease;
    }
    // The account's own full check, for the instant the dictation may still be uploading (plus a margin): a token
    // this build would not hand out as a bearer is not kept for an upload either.
    const auto left = std::max(deadline.expiresAt - environment_.clocks->continuousNow(), concurrency::Duration(0));
    const auto horizon = environment_.clocks->wallNow() +
                         std::chrono::duration_cast<concurrency::WallInstant::duration>(left) + std::chrono::seconds(3);
    if (isValidBackendAccessToken(lease.token, horizon)) {
        co_return lease;
    }
    // Resolving can take time, so the queue hop and a second deadline check follow it.
    auto fresh = co_await resolveCredentialIdentity();
    co_await concurrency::hopTo(*environment_.queue);
    // A token of another account must never carry this dictation: the caller drops it as if cancelled.
    if (!namesSameAccount(lease, fresh)) {
        throw concurrency::CancellationError();
    }
    deadline.checkRemaining(*environment_.clocks);
    // The fresh token need only be valid now; an invalid one throws an authentication error, while
    // a token of another account throws a cancellation.
    if (!isValidBackendAccessToken(fresh->token, environment_.clocks->wallNow())) {
        throw BackendAuthenticationError::unavailable();
    }
    co_return TranscriptionAuthorizationLease{fresh->token, fresh->principal};
}

} // namespace orvane
