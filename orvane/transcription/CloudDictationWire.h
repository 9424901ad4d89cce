#pragma once

#include "concurrency/Clocks.h"
#include "concurrency/Task.h"
#include "orvane/foundation/AcceptanceRedirectDelegate.h"
#include "orvane/records/CloudDictationRecords.h"
#include "orvane/records/CloudDictationTimeoutPolicy.h"
#include "orvane/transcription/TimerRace.h"
#include "platform/Uuid.h"
#include "platform/network/HttpFetch.h"
#include "platform/network/HttpRequest.h"
#include "platform/network/HttpResponse.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace orvane {

class CloudDictationTimeoutPolicyStore;

// The relay's protocol for delivering one cloud dictation: its JSON records, the deadline rule every request carries,
// the bounded exchanges and the addresses of its endpoints. A holder of types and functions without instances; the
// delivery code that drives a dictation through submit, prepare, upload and polling builds on it.
//
// The functions live in one source file per concern: CloudDictationWireRecords.cpp (decoding, final answers),
// CloudDictationDeadlineHeaders.cpp, CloudDictationBoundedFetch.cpp and CloudDictationEndpoints.cpp; the submit
// budget has its own header, CloudDictationSubmitBudget.h.
struct CloudDictationWire {
    CloudDictationWire() = delete;

    class Failure;
    struct Health;
    struct Snapshot;
    struct Completed;
    struct UploadEvent;
    class SubmitBudget;

    // The outgoing-request policy of the build: asked about every stamped request right before it is sent. An empty
    // policy allows everything (builds without such a policy).
    using RequestPolicy = std::function<bool(const platform::HttpRequest&)>;

    // ---- Endpoints of the relay.
    static constexpr std::string_view kHealthPath = "/health";
    static constexpr std::string_view kPreparePath = "/v1/dictation/prepare";
    static constexpr std::string_view kUploadPath = "/v1/dictation/upload";
    static constexpr std::string_view kSubmitPath = "/v1/dictation/submit";
    static constexpr std::string_view kStatusPath = "/v1/dictation/status";
    static constexpr std::string_view kLookupPath = "/v1/dictation/lookup";
    static constexpr std::string_view kAcknowledgePath = "/v1/dictation/ack";
    static constexpr std::string_view kDiscardPath = "/v1/dictation/discard";
    static constexpr std::string_view kDiscardRequestPath = "/v1/dictation/discard-request";

    // How long the relay may hold a status or lookup answer for a poll.
    static constexpr std::string_view kPollWaitMilliseconds = "1500";
    // Requests built anew, before the deadline rule replaces it.
    static constexpr concurrency::Duration kRequestTimeout = std::chrono::seconds(60);
    // Timeout caps of the deadline rule and timers of the bounded exchanges.
    static constexpr concurrency::Duration kProbeCap = std::chrono::seconds(2);
    static constexpr concurrency::Duration kPollCap = std::chrono::seconds(3);
    static constexpr concurrency::Duration kTransferCap = std::chrono::seconds(120);
    // Largest reply bodies read: the capability probe, prepare and the control calls; everything else.
    static constexpr std::size_t kControlReplyLimit = 65'536;
    static constexpr std::size_t kReplyLimit = 4'194'304;
    // Largest result of a "ready" snapshot: its Base64 text, and the body it decodes to.
    static constexpr std::size_t kMaximumResultBase64Bytes = 2'800'000;
    static constexpr std::size_t kMaximumResultBodyBytes = 2'097'152;

    // ---- Records and final answers.

    // The snapshot in `body`, checked for schema 1 and, when `expected` is given, for that operation (UUIDs compare
    // by value). Throws RecordDecodeError for a body that does not decode, Failure::invalidEnvelope otherwise.
    static Snapshot decodeSnapshot(std::string_view body, const std::optional<CloudDictationReference>& expected);
    // The answer a final snapshot stands for: "ready" gives the result with its receipt, "failed" a synthesised error
    // answer, "prepared" and "processing" none. Throws Failure::invalidEnvelope for an unusable "ready" snapshot and
    // Failure::finished for any other state.
    static std::optional<Completed> completedResponse(const Snapshot& snapshot, std::string_view endpointURL);

    // ---- The deadline rule of every deadline-bearing request.

    // A copy of `request` with the three deadline headers and a timeout of the time left, at most `cap`. Throws
    // CancellationError, CloudDictationDeadlineExceeded (less than 1 ms left: nothing may be sent) or
    // Failure::unavailable (the policy refuses the stamped request).
    static platform::HttpRequest applyDeadlineHeaders(const platform::HttpRequest& request,
                                                      const CloudDictationDeadline& deadline, concurrency::Duration cap,
                                                      const concurrency::Clocks& clocks, const RequestPolicy& policy);

    // ---- Bounded exchanges.

    // Sends `request` once and reads its answer up to `limit` bytes (a longer body throws
    // TranscriptionClientError::invalidResponse). After the body: CancellationError for a cancelled task,
    // CloudDictationDeadlineExceeded when less than 1 ms is left. The transfer is stopped on every way out; the status
    // is not looked at.
    static concurrency::Task<platform::HttpDataResponse>
    fetchBounded(platform::HttpSession& session, platform::HttpRequest request, platform::HttpTaskDelegate delegate,
                 std::size_t limit, CloudDictationDeadline deadline, const concurrency::Clocks& clocks);

    // Runs `operation` against the deadline: its value or error when it ends first, CloudDictationDeadlineExceeded
    // when the deadline passes first (at once when it has already passed, unless the operation finishes without
    // suspending). The loser is cancelled and awaited before this returns. One race for every value type: the
    // delivery of a dictation and the one-request control calls.
    template <class T>
    static concurrency::Task<T> raceDeadline(CloudDictationDeadline deadline, concurrency::Task<T> operation) {
        return raceAgainstTimer<T>(std::move(operation),
                                   failAt<T>(deadline.expiresAt, CloudDictationDeadlineExceeded()));
    }

    // ---- Endpoint addresses and requests built anew.

    // `baseURL` with its path replaced by `path`, no query or fragment, and with a reference exactly the query
    // "epoch" and "operation_id" (lower case). Throws Failure::invalidEnvelope for a URL that is not https, carries
    // a user or password, or cannot be rebuilt.
    static std::string operationURL(std::string_view baseURL, std::string_view path,
                                    const std::optional<CloudDictationReference>& reference);
    // Every request built anew carries the common headers, which name the account and the dictation: it asks the
    // redirect rule of its task (HttpRedirectPolicy::ask), so that it can never be taken to another origin.
    //
    // The long-poll status request of an operation: GET "/v1/dictation/status" with "epoch", "operation_id" and
    // "wait_ms", the common headers of `baseRequest`, a 60-second timeout.
    static platform::HttpRequest pollStatus(const platform::HttpRequest& baseRequest, std::string_view endpointURL,
                                            const CloudDictationReference& reference);
    // With a reference and `wait`: pollStatus. Otherwise a lookup by request identifier ("request_id", then
    // "wait_ms" when waiting) without a reference, or a status query without waiting with one.
    static platform::HttpRequest queryRequest(const platform::HttpRequest& baseRequest, std::string_view endpointURL,
                                              const platform::Uuid& requestID,
                                              const std::optional<CloudDictationReference>& reference, bool wait);
    // The endpoint's delivery epoch from GET "/health" (schema 1 capability), or none; its redirects are decided by
    // `redirects`, so a redirect to another origin ends as a status other than 200. Hands a 200 body to
    // `policyStore` first when one is given. Throws what the deadline rule and the bounded exchange throw,
    // Failure::unavailable for a status other than 200 and RecordDecodeError for a body that does not decode.
    static concurrency::Task<std::optional<platform::Uuid>>
    probeDeliveryCapability(platform::HttpRequest baseRequest, std::string endpointURL, platform::HttpSession& session,
                            CloudDictationDeadline deadline, CloudDictationTimeoutPolicyStore* policyStore,
                            const concurrency::Clocks& clocks, RequestPolicy policy,
                            AcceptanceRedirectDelegate redirects);

    // Copies "Authorization", "X-Tavrin-Installation" and "X-Request-ID", in this order, from `from` to `to`; a
    // header `from` lacks stays absent.
    static void copyCommonHeaders(const platform::HttpRequest& from, platform::HttpRequest& to);
};

// The protocol error of the cloud dictation wire. Every case shows the user the same text.
class CloudDictationWire::Failure : public Error {
public:
    enum class Case { unavailable, invalidEnvelope, finished };

    static constexpr std::string_view kDescription = "Не удалось получить текст диктовки.";

    static Failure unavailable() { return Failure(Case::unavailable); }
    static Failure invalidEnvelope() { return Failure(Case::invalidEnvelope); }
    static Failure finished() { return Failure(Case::finished); }

    Case errorCase() const noexcept { return case_; }
    friend bool operator==(const Failure& a, const Failure& b) { return a.case_ == b.case_; }

private:
    explicit Failure(Case c) : Error(std::string(kDescription)), case_(c) {}
    Case case_;
};

std::string_view toString(CloudDictationWire::Failure::Case c);

// The part of the relay's health answer about dictation delivery. Other keys of the answer are ignored.
struct CloudDictationWire::Health {
    struct Capability {
        std::int64_t schema = 0;
        platform::Uuid epoch;
        friend bool operator==(const Capability&, const Capability&) = default;
    };

    std::optional<Capability> dictationDelivery; // "dictation_delivery"; absent or null: none

    [[nodiscard]] static std::expected<Health, RecordDecodeError> decode(std::string_view body);
    [[nodiscard]] static std::expected<Health, RecordDecodeError> fromJson(const Json& json);

    friend bool operator==(const Health&, const Health&) = default;
};

// The state of one dictation operation as prepare, submit, status and lookup return it.
struct CloudDictationWire::Snapshot {
    // The answer of a finished operation: what a direct upload would have received.
    struct Result {
        std::string bodyBase64;                     // "body_base64"
        std::string contentType;                    // "content_type"
        std::map<std::string, std::string> headers; // "headers"
        friend bool operator==(const Result&, const Result&) = default;
    };

    static constexpr std::string_view kPrepared = "prepared";
    static constexpr std::string_view kProcessing = "processing";
    static constexpr std::string_view kReady = "ready";
    static constexpr std::string_view kFailed = "failed";

    std::int64_t schema = 1;
    platform::Uuid epoch;
    platform::Uuid operationID; // "operation_id"
    std::string state;
    std::optional<platform::Uuid> version;
    std::optional<Result> result;
    std::optional<std::string> error;
    std::optional<std::int64_t> errorStatus;                        // "error_status"
    std::optional<std::map<std::string, std::string>> errorHeaders; // "error_headers"
    std::optional<std::int64_t> errorRevision;                      // "error_revision"
    std::optional<std::string> prepareMode;                         // "prepare_mode"; informational
    std::optional<std::int64_t> allocationRemainingMs;              // "allocation_remaining_ms"; informational
    std::optional<bool> waitApplied;                                // "wait_applied"

    CloudDictationReference reference() const { return {epoch, operationID}; }
    bool isPending() const { return state == kPrepared || state == kProcessing; }
    // True only for "wait_applied": true; null and absent count as not applied.
    bool wasWaitApplied() const { return waitApplied.value_or(false); }

    [[nodiscard]] static std::expected<Snapshot, RecordDecodeError> decode(std::string_view body);
    [[nodiscard]] static std::expected<Snapshot, RecordDecodeError> fromJson(const Json& json);

    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// The final answer of one delivery, read by the client like the answer of a direct upload.
struct CloudDictationWire::Completed {
    std::string data;
    platform::HttpResponse response;
    std::optional<CloudDictationReceipt> receipt; // only for a result taken from a "ready" snapshot
    bool relayUsed = false;

    friend bool operator==(const Completed&, const Completed&) = default;
};

// One outcome inside the submit race. Work inside the race reports its outcome as an event instead of throwing, and
// the race's body judges the events.
struct CloudDictationWire::UploadEvent {
    struct Response {
        std::string body;
        platform::HttpResponse response;
        std::string endpointURL; // the endpoint that answered
    };
    struct Failed {
        std::exception_ptr error;
    };
    struct Due {};
    struct Relay {
        std::optional<std::string> url;
    };

    std::variant<Response, Failed, Due, Relay> value;

    static UploadEvent response(std::string body, platform::HttpResponse response, std::string endpointURL) {
        return {Response{std::move(body), std::move(response), std::move(endpointURL)}};
    }
    static UploadEvent failed(std::exception_ptr error) { return {Failed{std::move(error)}}; }
    static UploadEvent due() { return {Due{}}; }
    static UploadEvent relay(std::optional<std::string> url) { return {Relay{std::move(url)}}; }
};

} // namespace orvane

template <>
struct std::hash<orvane::CloudDictationWire::Failure> {
    std::size_t operator()(const orvane::CloudDictationWire::Failure& failure) const noexcept {
        return std::hash<int>()(static_cast<int>(failure.errorCase()));
    }
};
