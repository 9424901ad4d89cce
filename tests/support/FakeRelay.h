#pragma once

#include "platform/Uuid.h"
#include "platform/network/HttpHeaders.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestCertificateAuthority.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::testsupport {

// One part of a multipart form body, as the relay parsed it.
struct FakeRelayPart {
    std::string name;
    std::optional<std::string> fileName;
    std::optional<std::string> contentType;
    std::string value;

    friend bool operator==(const FakeRelayPart&, const FakeRelayPart&) = default;
};

// The relay's two addresses: the primary endpoint and the relay route, two doors to the same operations.
enum class FakeRelayRoute { primary, relay };

// A request as the fake relay received and judged it.
struct FakeRelayRequest {
    std::string method;
    std::string path;
    std::string target; // path and query as sent
    std::vector<std::pair<std::string, std::string>> query;
    platform::HttpHeaders headers;
    std::string body;
    // The parts of a multipart body in their order; none when the body was not multipart or did not parse.
    std::optional<std::vector<FakeRelayPart>> parts;
    std::uint64_t connection = 0;
    // Which of the relay's two addresses received it.
    FakeRelayRoute route = FakeRelayRoute::primary;
    // What the relay did: the status it answered with (0 when it answered nothing), and whether the answer was lost on
    // purpose after the request took effect.
    int answeredStatus = 0;
    bool responseLost = false;
    // When it arrived, on the machine-wide steady clock: another process can place its own times against it.
    std::chrono::steady_clock::time_point receivedAt{};

    std::optional<std::string> queryValue(std::string_view name) const;
    std::vector<std::string> queryNames() const;
    std::vector<std::string> partNames() const;
    const FakeRelayPart* part(std::string_view name) const;
};

// The requests a watcher has not seen yet, and how many the relay has received in all.
struct FakeRelayRequestsFrom {
    std::vector<FakeRelayRequest> requests;
    std::size_t next = 0;
};

// A dictation operation the relay keeps.
struct FakeRelayOperation {
    platform::Uuid epoch;
    platform::Uuid operationID;
    platform::Uuid requestID;
    std::string state; // "prepared", "processing", "ready", "failed", "discarded", "acked"
    std::optional<platform::Uuid> version;
    std::vector<platform::Uuid> attemptIDs; // "X-Tavrin-Attempt-ID" of each submit that reached it
    // What the request that carried the audio said of the text field it is for: whether the client takes insertion
    // formatting ("insertion_formatting_capability" = "1"), and its "insertion_snapshot" JSON as sent.
    bool insertionFormattingCapable = false;
    std::optional<std::string> insertionSnapshot;
};

// The answer a finished operation carries: by default the JSON payload {"text": ...} of a transcription.
struct FakeRelayResult {
    std::string body = R"({"text":"привет мир"})";
    std::string contentType = "application/json";
    std::map<std::string, std::string> headers{{"X-Transcription-Model", "tavrin"}};
};

// A failed operation: its snapshot's "error", "error_status", "error_headers", "error_revision".
struct FakeRelayFailure {
    std::optional<std::string> error = "provider_failed";
    std::optional<int> status = 502;
    std::optional<std::map<std::string, std::string>> headers;
    std::optional<std::int64_t> revision;
};

// A one-shot script for the next request to one path.
struct FakeRelayScript {
    // Hold the answer this long; the request takes effect at once.
    std::chrono::milliseconds delay{0};
    // Let the request take effect, then drop the connection without an answer.
    bool loseResponse = false;
    // Answer this instead, without the request taking any effect (a failing relay, a stalled one, a dropped
    // connection: see TestResponse).
    std::optional<TestResponse> replacement;
    // Only for requests through this address; none: through either.
    std::optional<FakeRelayRoute> route;
};

// The backend relay's cloud dictation API on 127.0.0.1 over HTTPS (certificate from the test's authority):
// "/health", "/v1/dictation/submit", "prepare", "upload", "status", "lookup", "ack", "discard", "discard-request"
// and "/v1/telemetry/e2e", and the plain transcription upload "/v1/audio/transcriptions", which answers with the
// result at once, and the probe upload "/v1/probe-upload", whose receipt {"ok": true, "bytes_received": <count>} counts
// the bytes that arrived (bearer and upper-case "X-Request-ID" checked). A second address, the relay route, reaches the
// same operations. Operations belong to the relay's current epoch; `restart` starts a new epoch, after which every call
// about an older epoch gets 410. Status and lookup polls with "wait_ms" are held until the operation is final or the
// wait is over, and say so with "wait_applied". Every request is recorded. The relay checks the letter case of every
// UUID the client sends (lower case in queries, the "X-Tavrin-Epoch", "X-Tavrin-Operation-ID" and "X-Tavrin-Attempt-ID"
// headers, the submit's "X-Request-ID" and the JSON bodies of prepare, acknowledge and discard-request; upper case in
// the "X-Request-ID" of every other call and in the discard body) and answers 400
// {"detail": "uuid_case"} to a violation, which it also lists in `caseViolations`. Every dictation call must carry the
// three deadline headers; other breaches of the protocol (missing deadline headers, operation headers on a submit, a
// multipart body that does not parse) are answered 400 and listed in `protocolViolations`.
class FakeRelay {
public:
    // `keptRequests`: only the latest this many requests are kept for observation (none: all), for a relay that serves
    // a long run.
    explicit FakeRelay(const TestCertificateAuthority& authority,
                       std::optional<std::size_t> keptRequests = std::nullopt);
    ~FakeRelay();
    FakeRelay(const FakeRelay&) = delete;
    FakeRelay& operator=(const FakeRelay&) = delete;

    // "https://127.0.0.1:<port>" and that followed by `path`.
    std::string baseURL() const;
    std::string url(std::string_view path) const;
    LoopbackHttpServer& server();
    // The relay route: another port of the same relay.
    std::string relayRouteBaseURL() const;

    // ---- Behaviour.
    platform::Uuid epoch() const;
    // A new epoch: operations of the old one are gone (410).
    void restart();
    // The "dictation_delivery" capability of the health answer: its schema, or none to leave it out.
    void setDeliveryCapabilitySchema(std::optional<std::int64_t> schema);
    // The "dictation_timeout_policy" object of the health answer (JSON text), or none.
    void setHealthTimeoutPolicy(std::optional<std::string> policyJson);
    // False: "/v1/dictation/submit" answers 404 {"detail": "Not Found"}, as a relay without the API does.
    void setSubmitAvailable(bool available);
    // How long an operation processes after its audio arrived; none keeps it processing until `finishOperations`.
    void setProcessingTime(std::optional<std::chrono::milliseconds> time);
    void setResult(FakeRelayResult result);
    // Asked for the result of every operation that finishes from now on (and of every plain transcription upload),
    // instead of the fixed result; none goes back to it. Called under the relay's lock: it must not call the relay.
    void setResultSource(std::function<FakeRelayResult(const FakeRelayOperation&)> source);
    // Operations that finish from now on fail with this, or succeed again with none.
    void setFailure(std::optional<FakeRelayFailure> failure);
    // The "schema" of the snapshots the relay writes.
    void setSnapshotSchema(std::int64_t schema);
    // False: polls are answered at once ("wait_applied" false).
    void setHoldsPolls(bool holds);
    // The bearer token every dictation call must carry; none accepts any "Bearer " token.
    void setExpectedToken(std::optional<std::string> token);
    // Scripts the next request to `path`; several scripts for one path are used in order.
    void script(std::string path, FakeRelayScript script);
    // Asked for a script for every request that no queued script applies to (its route ignored): a script chosen by
    // what the request carries rather than by its place in the order. Called under the relay's lock: it must not call
    // the relay.
    void setScriptSource(std::function<std::optional<FakeRelayScript>(const FakeRelayRequest&)> source);
    // Every processing operation becomes final now.
    void finishOperations();
    // An operation of the current epoch for `requestID`, as a submit that reached the relay earlier would have left
    // it: still processing, or final (with the result or failure set now) when `finished`.
    FakeRelayOperation addOperation(platform::Uuid requestID, bool finished);

    // ---- Observation.
    std::vector<FakeRelayRequest> requests() const;
    // The kept requests from the `first`-th on (0 for all): what a watcher that has seen `first` of them has not, and
    // the number to ask from next time.
    FakeRelayRequestsFrom requestsFrom(std::size_t first) const;
    std::vector<FakeRelayRequest> requests(std::string_view path) const;
    std::vector<FakeRelayOperation> operations() const;
    std::vector<std::string> caseViolations() const;
    std::vector<std::string> protocolViolations() const;
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

    // The longest a poll is held, whatever "wait_ms" asks.
    static constexpr std::chrono::milliseconds kMaximumHold{1500};

private:
    class State;
    std::shared_ptr<State> state_;
    LoopbackHttpServer server_;
    LoopbackHttpServer relayRoute_;
};

// Letter case of a UUID in its 36-character text form.
bool isLowerCaseUuid(std::string_view text);
bool isUpperCaseUuid(std::string_view text);

} // namespace orvane::testsupport
