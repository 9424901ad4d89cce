/*
 * Fakes the dictation relay on two loopback TLS servers, the primary one and a relay route. Both
 * have the same routes and hand every request, tagged with its route, to a single shared `State`.
 * `State::handle` parses the request (query, multipart parts) outside the lock. Under `mutex_` it
 * then applies a queued per-path script or the script source, or else dispatches to the protocol
 * handlers, which check the bearer, the deadline headers and the letter case of each UUID. Those
 * handlers keep operations inside the current epoch: submit, or prepare then upload, moves an
 * operation to processing; status and lookup may hold the answer until it is final; ack and
 * discard close it. Test-side setters change `State` under the same mutex. `restart` retires the
 * epoch so that calls naming it get 410, and every handled request is stored and wakes
 * `waitForRequests`.
 */
#include "tests/support/FakeRelay.h"

#include "platform/linux/Base64.h"
#include "tests/support/KeptRecords.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <set>
#include <span>

namespace orvane::testsupport {

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kDictationPrefix = "/v1/dictation/";
constexpr std::string_view kTranscriptionPath = "/v1/audio/transcriptions";
constexpr std::string_view kProbeUploadPath = "/v1/probe-upload";

// Checks for a parseable 36-character UUID with no hex letter of the other case. A UUID made only
// of digits therefore passes both the lower-case and the upper-case check.
bool isUuidWithCase(std::string_view text, bool upper) {
    if (text.size() != 36 || !platform::Uuid::parse(text)) {
        return false;
    }
    return std::none_of(text.begin(), text.end(),
                        [upper](char c) { return upper ? (c >= 'a' && c <= 'f') : (c >= 'A' && c <= 'F'); });
}

// No percent-decoding is done, and an item without "=" gets an empty value. For example, "?a=1&&b"
// yields ("a","1"), ("",""), ("b",""), while a trailing "&" adds no item.
std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view target) {
    std::vector<std::pair<std::string, std::string>> items;
    const auto mark = target.find('?');
    if (mark == std::string_view::npos) {
        return items;
    }
    std::string_view rest = target.substr(mark + 1);
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string_view item = rest.substr(0, amp);
        const auto equals = item.find('=');
        items.emplace_back(std::string(item.substr(0, equals)),
                           equals == std::string_view::npos ? std::string() : std::string(item.substr(equals + 1)));
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    }
    return items;
}

// The quoted value after `key="` in a Content-Disposition line, up to the next quote.
std::optional<std::string> dispositionValue(std::string_view line, std::string_view key) {
    // The marker is searched anywhere in the line, and the first occurrence wins.
    const std::string marker = std::string(key) + "=\"";
    auto start = line.find(marker);
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    start += marker.size();
    const auto end = line.find('"', start);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(line.substr(start, end - start));
}

std::optional<FakeRelayPart> parsePartHead(std::string_view head) {
    FakeRelayPart part;
    bool disposition = false;
    while (!head.empty()) {
        const auto end = head.find("\r\n");
        const std::string_view line = head.substr(0, end);
        head = end == std::string_view::npos ? std::string_view() : head.substr(end + 2);
        constexpr std::string_view kDisposition = "Content-Disposition: form-data; ";
        constexpr std::string_view kContentType = "Content-Type: ";
        // Only Content-Disposition and Content-Type header lines are allowed in a part; any other
        // header line rejects the whole body. A later Content-Disposition line overwrites an
        // earlier one.
        if (line.starts_with(kDisposition)) {
            auto name = dispositionValue(line.substr(kDisposition.size()), "name");
            if (!name) {
                return std::nullopt;
            }
            part.name = std::move(*name);
            part.fileName = dispositionValue(line.substr(kDisposition.size()), "; filename");
            disposition = true;
        } else if (line.starts_with(kContentType)) {
            part.contentType = std::string(line.substr(kContentType.size()));
        } else {
            return std::nullopt;
        }
    }
    // A part without a Content-Disposition line has no name, so it is refused.
    if (!disposition) {
        return std::nullopt;
    }
    return part;
}

// The parts of a multipart/form-data body, exactly framed; none for anything else.
std::optional<std::vector<FakeRelayPart>> parseMultipart(std::string_view contentType, std::string_view body) {
    constexpr std::string_view kPrefix = "multipart/form-data; boundary=";
    // The boundary is the rest of the Content-Type after the prefix, so an empty boundary is
    // refused. The body must start right at the first delimiter, with no preamble.
    if (!contentType.starts_with(kPrefix) || contentType.size() == kPrefix.size()) {
        return std::nullopt;
    }
    const std::string delimiter = "--" + std::string(contentType.substr(kPrefix.size()));
    if (!body.starts_with(delimiter + "\r\n")) {
        return std::nullopt;
    }
    std::vector<FakeRelayPart> parts;
    std::size_t cursor = delimiter.size() + 2;
    // Each pass reads one part: its headers up to the blank line, then its value up to the next
    // "\r\n--boundary".
    while (true) {
        const auto headEnd = body.find("\r\n\r\n", cursor);
        if (headEnd == std::string_view::npos) {
            return std::nullopt;
        }
        auto part = parsePartHead(body.substr(cursor, headEnd - cursor));
        if (!part) {
            return std::nullopt;
        }
        const std::size_t valueStart = headEnd + 4;
        const auto next = body.find("\r\n" + delimiter, valueStart);
        if (next == std::string_view::npos) {
            return std::nullopt;
        }
        part->value = std::string(body.substr(valueStart, next - valueStart));
        parts.push_back(std::move(*part));
        // The cursor moves past "\r\n--boundary". What follows must be either exactly "--\r\n"
        // ending the body, or "\r\n" starting another part; anything else rejects the whole body.
        cursor = next + 2 + delimiter.size();
        if (body.substr(cursor) == "--\r\n") {
            return parts;
        }
        if (body.substr(cursor, 2) != "\r\n") {
            return std::nullopt;
        }
        cursor += 2;
    }
}

TestResponse jsonResponse(int status, const Json& body) {
    TestResponse response;
    response.status = status;
    response.body = body.dump();
    response.headers = {{"Content-Type", "application/json"}};
    return response;
}

// Refusals use the body {"detail": text}, and tests and clients read the reason from that field.
TestResponse detail(int status, std::string text) {
    return jsonResponse(status, Json{{"detail", std::move(text)}});
}

} // namespace

// ---- FakeRelayRequest

std::optional<std::string> FakeRelayRequest::queryValue(std::string_view name) const {
    // With a repeated name, the first value wins.
    for (const auto& [key, value] : query) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

std::vector<std::string> FakeRelayRequest::queryNames() const {
    std::vector<std::string> names;
    for (const auto& item : query) {
        names.push_back(item.first);
    }
    return names;
}

std::vector<std::string> FakeRelayRequest::partNames() const {
    std::vector<std::string> names;
    if (parts) {
        for (const auto& p : *parts) {
            names.push_back(p.name);
        }
    }
    return names;
}

const FakeRelayPart* FakeRelayRequest::part(std::string_view name) const {
    if (!parts) {
        return nullptr;
    }
    for (const auto& p : *parts) {
        if (p.name == name) {
            return &p;
        }
    }
    return nullptr;
}

bool isLowerCaseUuid(std::string_view text) {
    return isUuidWithCase(text, false);
}

bool isUpperCaseUuid(std::string_view text) {
    return isUuidWithCase(text, true);
}

// ---- The relay's state, shared with the server's handlers (which run on its I/O thread).

namespace {

// The insertion-formatting fields of the form that carried the audio.
void noteInsertionTarget(FakeRelayOperation& record, const FakeRelayRequest& request) {
    const auto* capability = request.part("insertion_formatting_capability");
    // The capability counts only when the part's value is exactly "1". A missing snapshot part
    // clears any snapshot recorded earlier.
    record.insertionFormattingCapable = capability && capability->value == "1";
    const auto* snapshot = request.part("insertion_snapshot");
    record.insertionSnapshot = snapshot ? std::optional(snapshot->value) : std::nullopt;
}

} // namespace

class FakeRelay::State {
public:
    // `epoch_` is set in the body instead of the initializer list because `random_` is declared
    // after it and so would not yet be seeded when `newUuid` ran.
    explicit State(std::optional<std::size_t> keptRequests) : requests_(keptRequests), random_(std::random_device{}()) {
        epoch_ = newUuid();
    }

    TestResponse handle(const RecordedRequest& raw, FakeRelayRoute door);

    // Everything below is used under mutex_.
    struct Operation {
        FakeRelayOperation record;
        // The time at which processing counts as done; none while processing means the operation
        // stays processing until `finish` is called directly.
        std::optional<Clock::time_point> readyAt;
        std::optional<FakeRelayResult> result;
        std::optional<FakeRelayFailure> failure;
        // Set only for operations created by prepare; its presence makes the snapshot report the
        // staged prepare mode.
        std::optional<std::int64_t> budgetMs;
    };

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    platform::Uuid epoch_;
    std::set<platform::Uuid> pastEpochs_;
    std::vector<Operation> operations_;
    // A value of none leaves the "dictation_delivery" capability out of /health.
    std::optional<std::int64_t> capabilitySchema_ = 1;
    std::optional<std::string> healthPolicy_;
    bool submitAvailable_ = true;
    // A zero default means a submitted operation finishes during the submit itself and is answered
    // as ready. A value of none keeps operations processing until `finishOperations`.
    std::optional<std::chrono::milliseconds> processingTime_ = std::chrono::milliseconds(0);
    FakeRelayResult result_;
    // Called under `mutex_`, so it must not call back into `FakeRelay` methods that lock it.
    std::function<FakeRelayResult(const FakeRelayOperation&)> resultSource_;
    std::optional<FakeRelayFailure> failure_;
    std::int64_t snapshotSchema_ = 1;
    bool holdsPolls_ = true;
    std::optional<std::string> expectedToken_;
    std::map<std::string, std::deque<FakeRelayScript>, std::less<>> scripts_;
    // Also called under `mutex_`, and consulted only when no queued script applies to the request.
    std::function<std::optional<FakeRelayScript>(const FakeRelayRequest&)> scriptSource_;
    KeptRecords<FakeRelayRequest> requests_;
    std::vector<std::string> violations_;
    std::vector<std::string> protocolViolations_;

    platform::Uuid newUuid() {
        std::array<std::uint8_t, 16> bytes{};
        for (auto& b : bytes) {
            // Each byte is the low 8 bits of one 64-bit draw.
            b = static_cast<std::uint8_t>(random_());
        }
        return platform::Uuid::fromRandomBytes(bytes);
    }

    // `failure_` is read when an operation finishes, not when it starts, so `setFailure` affects
    // operations that are still processing. Only a ready operation gets a fresh version, which ack
    // must later quote.
    void finish(Operation& operation) {
        if (failure_) {
            operation.record.state = "failed";
            operation.failure = failure_;
        } else {
            operation.record.state = "ready";
            operation.record.version = newUuid();
            operation.result = resultSource_ ? resultSource_(operation.record) : result_;
        }
        operation.readyAt.reset();
    }

    void settle(Operation& operation, Clock::time_point now) {
        // Only a processing operation whose deadline has passed is finished; an operation without
        // a deadline is left as it is.
        if (operation.record.state == "processing" && operation.readyAt && now >= *operation.readyAt) {
            finish(operation);
        }
    }

    void startProcessing(Operation& operation, Clock::time_point now) {
        operation.record.state = "processing";
        operation.readyAt = processingTime_ ? std::optional(now + *processingTime_) : std::nullopt;
        settle(operation, now);
    }

private:
    struct Answer {
        TestResponse response;
        // How long the head of the answer waits before it is sent.
        std::chrono::milliseconds hold{0};
    };
    Answer route(FakeRelayRequest& request, Clock::time_point now);
    Answer health() const;
    Answer submit(FakeRelayRequest& request, Clock::time_point now);
    Answer prepare(FakeRelayRequest& request, Clock::time_point now);
    Answer upload(FakeRelayRequest& request, Clock::time_point now);
    Answer status(FakeRelayRequest& request, Clock::time_point now);
    Answer lookup(FakeRelayRequest& request, Clock::time_point now);
    Answer acknowledge(FakeRelayRequest& request);
    Answer discard(FakeRelayRequest& request);
    Answer discardRequest(FakeRelayRequest& request);
    Answer transcription(FakeRelayRequest& request);
    Answer probeUpload(FakeRelayRequest& request);

    Answer poll(Operation& operation, const FakeRelayRequest& request, Clock::time_point now);
    Json snapshot(const Operation& operation, std::optional<bool> waitApplied = std::nullopt) const;
    Operation* find(const platform::Uuid& epoch, const platform::Uuid& operationID);

    // The UUID in `text` when it has the letter case the protocol gives the field; otherwise a refusal is thrown.
    platform::Uuid expectUuid(std::string_view field, const std::optional<std::string>& text, bool upper);
    std::optional<Answer> authorizationRefusal(const FakeRelayRequest& request) const;
    // A 400 answer listed among the protocol violations.
    Answer protocolViolation(const FakeRelayRequest& request, std::string what);
    std::optional<Answer> deadlineRefusal(const FakeRelayRequest& request);
    Json jsonBody(const FakeRelayRequest& request) const;

    std::mt19937_64 random_;
};

namespace {

// Thrown inside a handler to answer with a refusal.
struct RefusedRequest {
    TestResponse response;
};

} // namespace

platform::Uuid FakeRelay::State::expectUuid(std::string_view field, const std::optional<std::string>& text,
                                            bool upper) {
    if (!text || !platform::Uuid::parse(*text)) {
        // A missing or unparseable UUID is refused without being recorded. A parseable one in the
        // wrong case is also listed in `violations_`, for example "X-Request-ID: <the text>", so
        // tests can tell the two apart.
        throw RefusedRequest{detail(400, "invalid " + std::string(field))};
    }
    if (!isUuidWithCase(*text, upper)) {
        violations_.push_back(std::string(field) + ": " + *text);
        throw RefusedRequest{detail(400, "uuid_case")};
    }
    return *platform::Uuid::parse(*text);
}

std::optional<FakeRelay::State::Answer> FakeRelay::State::authorizationRefusal(const FakeRelayRequest& request) const {
    const auto authorization = request.headers.get("Authorization");
    // The prefix must be exactly "Bearer " followed by a non-empty token. With no expected token
    // set, any such token is accepted.
    const bool bearer = authorization && authorization->starts_with("Bearer ") && authorization->size() > 7;
    if (!bearer || (expectedToken_ && authorization->substr(7) != *expectedToken_)) {
        return Answer{detail(401, "unauthorized")};
    }
    return std::nullopt;
}

FakeRelay::State::Answer FakeRelay::State::protocolViolation(const FakeRelayRequest& request, std::string what) {
    protocolViolations_.push_back(request.path + ": " + what);
    return Answer{detail(400, std::move(what))};
}

std::optional<FakeRelay::State::Answer> FakeRelay::State::deadlineRefusal(const FakeRelayRequest& request) {
    const auto digits = [](const std::optional<std::string>& value) {
        return value && !value->empty() &&
               std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // All three headers are required: the budget header must equal "deadline-v1", and the other
    // two must be non-empty ASCII digits, with no range check. A missing header compares unequal
    // and is refused.
    if (request.headers.get("X-Tavrin-Budget") != "deadline-v1" ||
        !digits(request.headers.get("X-Tavrin-Deadline-Remaining-Ms")) ||
        !digits(request.headers.get("X-Tavrin-Policy-Version"))) {
        return protocolViolation(request, "missing_deadline");
    }
    return std::nullopt;
}

Json FakeRelay::State::jsonBody(const FakeRelayRequest& request) const {
    Json body = Json::parse(request.body, nullptr, false);
    // Invalid JSON and JSON that is not an object, such as an array, are both refused as
    // "invalid_json".
    if (body.is_discarded() || !body.is_object()) {
        throw RefusedRequest{detail(400, "invalid_json")};
    }
    return body;
}

Json FakeRelay::State::snapshot(const Operation& operation, std::optional<bool> waitApplied) const {
    const auto& record = operation.record;
    // UUIDs in snapshots are always written in lower case.
    Json json = {{"schema", snapshotSchema_},
                 {"epoch", record.epoch.lowerString()},
                 {"operation_id", record.operationID.lowerString()},
                 {"state", record.state}};
    if (record.version) {
        json["version"] = record.version->lowerString();
    }
    // The result is included only while the state is "ready", so once an operation is acked its
    // snapshot no longer carries the result.
    if (operation.result && record.state == "ready") {
        const auto& body = operation.result->body;
        json["result"] = {{"body_base64", platform::linux_host::base64Encode(std::span(
                                              reinterpret_cast<const std::uint8_t*>(body.data()), body.size()))},
                          {"content_type", operation.result->contentType},
                          {"headers", operation.result->headers}};
    }
    if (operation.failure && record.state == "failed") {
        const auto& failure = *operation.failure;
        if (failure.error) {
            json["error"] = *failure.error;
        }
        if (failure.status) {
            json["error_status"] = *failure.status;
        }
        if (failure.headers) {
            json["error_headers"] = *failure.headers;
        }
        if (failure.revision) {
            json["error_revision"] = *failure.revision;
        }
    }
    if (operation.budgetMs) {
        json["prepare_mode"] = "staged";
        json["allocation_remaining_ms"] = *operation.budgetMs;
    }
    // "wait_applied" appears only when the caller says whether a poll was held.
    if (waitApplied) {
        json["wait_applied"] = *waitApplied;
    }
    return json;
}

FakeRelay::State::Operation* FakeRelay::State::find(const platform::Uuid& epoch, const platform::Uuid& operationID) {
    for (auto& operation : operations_) {
        if (operation.record.epoch == epoch && operation.record.operationID == operationID) {
            return &operation;
        }
    }
    return nullptr;
}

TestResponse FakeRelay::State::handle(const RecordedRequest& raw, FakeRelayRoute door) {
    FakeRelayRequest request;
    request.receivedAt = Clock::now();
    request.route = door;
    request.method = raw.method;
    request.path = raw.path;
    request.target = raw.target;
    request.query = parseQuery(raw.target);
    request.headers = raw.headers;
    request.body = raw.body;
    request.connection = raw.connection;
    if (auto contentType = raw.headers.get("Content-Type"); contentType && contentType->starts_with("multipart/")) {
        request.parts = parseMultipart(*contentType, raw.body);
    }

    // Parsing above happens before the lock is taken, so test threads wait on the lock only for
    // the scripting and protocol steps.
    std::lock_guard lock(mutex_);
    std::optional<FakeRelayScript> script;
    if (auto found = scripts_.find(request.path); found != scripts_.end()) {
        auto& queue = found->second;
        // The first queued script that is unrouted or names this route is used; scripts for the
        // other route stay queued in their order.
        const auto applies = [&](const FakeRelayScript& s) { return !s.route || *s.route == door; };
        if (auto next = std::find_if(queue.begin(), queue.end(), applies); next != queue.end()) {
            script = std::move(*next);
            queue.erase(next);
        }
    }
    if (!script && scriptSource_) {
        script = scriptSource_(request);
    }
    TestResponse response;
    // A replacement answer skips the protocol entirely, so no operation is created or changed. The
    // script's delay is added to any delay the replacement already has.
    if (script && script->replacement) {
        response = *script->replacement;
        response.headDelay += script->delay;
        request.answeredStatus = response.fault == TestResponse::Fault::none ? response.status : 0;
    } else {
        Answer answer;
        try {
            // `now` is read again after the lock is taken, so time spent waiting for the lock
            // counts towards deadlines.
            answer = route(request, Clock::now());
        } catch (const RefusedRequest& refused) {
            answer = Answer{refused.response};
        }
        response = std::move(answer.response);
        response.headDelay = answer.hold + (script ? script->delay : std::chrono::milliseconds(0));
        request.answeredStatus = response.status;
        // A lost response still lets the request change state, for example create an operation,
        // but the connection closes before any head is sent, so the client cannot know the
        // outcome.
        if (script && script->loseResponse) {
            response.fault = TestResponse::Fault::closeBeforeHead;
            request.answeredStatus = 0;
            request.responseLost = true;
        }
    }
    requests_.add(std::move(request));
    // Wakes `waitForRequests`; this happens while the lock is still held, so its predicate sees
    // the request just added.
    changed_.notify_all();
    return response;
}

FakeRelay::State::Answer FakeRelay::State::route(FakeRelayRequest& request, Clock::time_point now) {
    const std::string_view path = request.path;
    if (path == "/health") {
        return health();
    }
    if (path == kTranscriptionPath) {
        return transcription(request);
    }
    if (path == kProbeUploadPath) {
        return probeUpload(request);
    }
    // Telemetry needs no bearer or deadline headers, only a JSON object body.
    if (path == "/v1/telemetry/e2e") {
        jsonBody(request);
        return Answer{jsonResponse(202, Json{{"status", "accepted"}})};
    }
    if (!path.starts_with(kDictationPrefix)) {
        return Answer{detail(404, "Not Found")};
    }
    // The order of checks decides the refusal: the bearer comes first (401), then the deadline
    // headers (400), and only then the operation name and its UUIDs.
    if (auto refusal = authorizationRefusal(request)) {
        return std::move(*refusal);
    }
    if (auto refusal = deadlineRefusal(request)) {
        return std::move(*refusal);
    }
    const std::string_view name = path.substr(kDictationPrefix.size());
    if (name == "submit") {
        // An unavailable submit answers 404 only after the bearer and deadline checks have passed.
        if (!submitAvailable_) {
            return Answer{detail(404, "Not Found")};
        }
        return submit(request, now);
    }
    // Every other dictation call copies the base request's identifier, which is upper case.
    expectUuid("X-Request-ID", request.headers.get("X-Request-ID"), true);
    if (name == "prepare") {
        return prepare(request, now);
    }
    if (name == "upload") {
        return upload(request, now);
    }
    if (name == "status") {
        return status(request, now);
    }
    if (name == "lookup") {
        return lookup(request, now);
    }
    if (name == "ack") {
        return acknowledge(request);
    }
    if (name == "discard") {
        return discard(request);
    }
    if (name == "discard-request") {
        return discardRequest(request);
    }
    return Answer{detail(404, "Not Found")};
}

// The probe receipt confirms how many bytes of the upload arrived.
FakeRelay::State::Answer FakeRelay::State::probeUpload(FakeRelayRequest& request) {
    if (auto refusal = authorizationRefusal(request)) {
        return std::move(*refusal);
    }
    expectUuid("X-Request-ID", request.headers.get("X-Request-ID"), true);
    // Needs the same bearer and upper-case X-Request-ID as dictation calls, but no deadline
    // headers. It confirms the size of the body as received.
    return Answer{jsonResponse(200, Json{{"ok", true}, {"bytes_received", request.body.size()}})};
}

FakeRelay::State::Answer FakeRelay::State::health() const {
    Json body = {{"status", "ok"}};
    if (capabilitySchema_) {
        body["dictation_delivery"] = {{"schema", *capabilitySchema_}, {"epoch", epoch_.lowerString()}};
    }
    if (healthPolicy_) {
        // The policy is parsed without exceptions, so a policy string that is not valid JSON does
        // not throw here.
        body["dictation_timeout_policy"] = Json::parse(*healthPolicy_, nullptr, false);
    }
    return Answer{jsonResponse(200, body)};
}

FakeRelay::State::Answer FakeRelay::State::submit(FakeRelayRequest& request, Clock::time_point now) {
    // The submit call itself carries lower-case identifiers, unlike the dictation calls that
    // follow it.
    const auto requestID = expectUuid("X-Request-ID", request.headers.get("X-Request-ID"), false);
    const auto attemptID = expectUuid("X-Tavrin-Attempt-ID", request.headers.get("X-Tavrin-Attempt-ID"), false);
    if (request.headers.contains("X-Tavrin-Epoch") || request.headers.contains("X-Tavrin-Operation-ID")) {
        return protocolViolation(request, "unexpected_operation_headers");
    }
    if (!request.part("file")) {
        return protocolViolation(request, "invalid_multipart");
    }
    // A submit is idempotent per request within an epoch: a repeated one joins the live operation.
    for (auto& operation : operations_) {
        const auto& record = operation.record;
        if (record.epoch == epoch_ && record.requestID == requestID && record.state != "discarded" &&
            record.state != "acked") {
            operation.record.attemptIDs.push_back(attemptID);
            settle(operation, now);
            return Answer{jsonResponse(202, snapshot(operation))};
        }
    }
    Operation operation;
    operation.record =
        FakeRelayOperation{epoch_, newUuid(), requestID, "processing", std::nullopt, {attemptID}, false, std::nullopt};
    noteInsertionTarget(operation.record, request);
    startProcessing(operation, now);
    operations_.push_back(std::move(operation));
    return Answer{jsonResponse(202, snapshot(operations_.back()))};
}

FakeRelay::State::Answer FakeRelay::State::prepare(FakeRelayRequest& request, Clock::time_point now) {
    (void)now;
    const Json body = jsonBody(request);
    if (!body.contains("budget_ms") || !body["budget_ms"].is_number_integer() || !body.contains("epoch") ||
        !body["epoch"].is_string()) {
        return Answer{detail(400, "invalid_prepare")};
    }
    const auto epoch = expectUuid("prepare epoch", body["epoch"].get<std::string>(), false);
    // A retired epoch is checked before the mismatch, so an old epoch gets 410 and an unknown one
    // gets 409.
    if (pastEpochs_.contains(epoch)) {
        return Answer{detail(410, "epoch_gone")};
    }
    if (epoch != epoch_) {
        return Answer{detail(409, "epoch_mismatch")};
    }
    // The header was already checked as an upper-case UUID in `route`, so this parse cannot fail.
    const auto requestID = *platform::Uuid::parse(*request.headers.get("X-Request-ID"));
    Operation operation;
    operation.record =
        FakeRelayOperation{epoch_, newUuid(), requestID, "prepared", std::nullopt, {}, false, std::nullopt};
    operation.budgetMs = body["budget_ms"].get<std::int64_t>();
    operations_.push_back(std::move(operation));
    return Answer{jsonResponse(201, snapshot(operations_.back()))};
}

FakeRelay::State::Answer FakeRelay::State::upload(FakeRelayRequest& request, Clock::time_point now) {
    const auto epoch = expectUuid("X-Tavrin-Epoch", request.headers.get("X-Tavrin-Epoch"), false);
    const auto operationID = expectUuid("X-Tavrin-Operation-ID", request.headers.get("X-Tavrin-Operation-ID"), false);
    // The epoch is checked before the lookup so that an operation of a retired epoch answers 410
    // instead of 404.
    if (pastEpochs_.contains(epoch)) {
        return Answer{detail(410, "epoch_gone")};
    }
    Operation* operation = find(epoch, operationID);
    if (!operation) {
        return Answer{detail(404, "Not Found")};
    }
    if (!request.part("file")) {
        return protocolViolation(request, "invalid_multipart");
    }
    // Only a prepared operation can be uploaded to. A repeated or late upload gets 409 with the
    // operation's current snapshot, so the client can see the state it is in.
    if (operation->record.state != "prepared") {
        return Answer{jsonResponse(409, snapshot(*operation))};
    }
    noteInsertionTarget(operation->record, request);
    startProcessing(*operation, now);
    return Answer{jsonResponse(202, snapshot(*operation))};
}

FakeRelay::State::Answer FakeRelay::State::poll(Operation& operation, const FakeRelayRequest& request,
                                                Clock::time_point now) {
    settle(operation, now);
    const auto wait = request.queryValue("wait_ms");
    const bool pending = operation.record.state == "prepared" || operation.record.state == "processing";
    // The poll answers at once when there is no "wait_ms", when holding is turned off, or when the
    // operation is already final. "wait_applied" is false only when a wait was asked for.
    if (!wait || !holdsPolls_ || !pending) {
        return Answer{jsonResponse(200, snapshot(operation, wait ? std::optional(false) : std::nullopt))};
    }
    std::chrono::milliseconds hold = kMaximumHold;
    try {
        // `stoi` takes leading digits ("15x" gives 15) and throws on text with no number or a
        // number out of range; a negative wait becomes 0, and `kMaximumHold` caps the result.
        hold = std::min(hold, std::chrono::milliseconds(std::max(0, std::stoi(*wait))));
    } catch (const std::exception&) {
        throw RefusedRequest{detail(400, "invalid wait_ms")};
    }
    // When the operation finishes within the hold, the poll answers final with its head delayed
    // until then. For example, with wait_ms=500 and readyAt 200 ms away, the hold becomes 200 ms
    // and the operation is finished now. Otherwise the full hold passes and the snapshot stays
    // pending, marked as waited.
    if (operation.readyAt && *operation.readyAt <= now + hold) {
        // The answer leaves when the operation becomes final.
        hold = std::chrono::ceil<std::chrono::milliseconds>(std::max(*operation.readyAt - now, Clock::duration(0)));
        // The state becomes final at once, so `operations()` can show it as ready before the
        // delayed answer has left.
        finish(operation);
    }
    return Answer{jsonResponse(200, snapshot(operation, true)), hold};
}

FakeRelay::State::Answer FakeRelay::State::status(FakeRelayRequest& request, Clock::time_point now) {
    const auto epoch = expectUuid("status epoch", request.queryValue("epoch"), false);
    const auto operationID = expectUuid("status operation_id", request.queryValue("operation_id"), false);
    if (pastEpochs_.contains(epoch)) {
        return Answer{detail(410, "epoch_gone")};
    }
    Operation* operation = find(epoch, operationID);
    if (!operation) {
        return Answer{detail(404, "Not Found")};
    }
    return poll(*operation, request, now);
}

FakeRelay::State::Answer FakeRelay::State::lookup(FakeRelayRequest& request, Clock::time_point now) {
    const auto requestID = expectUuid("lookup request_id", request.queryValue("request_id"), false);
    // The newest operation for the request in the current epoch is used, whatever its state,
    // including acked and discarded. Operations of retired epochs are never found here.
    for (auto it = operations_.rbegin(); it != operations_.rend(); ++it) {
        if (it->record.epoch == epoch_ && it->record.requestID == requestID) {
            return poll(*it, request, now);
        }
    }
    return Answer{detail(404, "Not Found")};
}

FakeRelay::State::Answer FakeRelay::State::acknowledge(FakeRelayRequest& request) {
    const Json body = jsonBody(request);
    const auto text = [&](const char* key) -> std::optional<std::string> {
        return body.contains(key) && body[key].is_string() ? std::optional(body[key].get<std::string>()) : std::nullopt;
    };
    const auto epoch = expectUuid("ack epoch", text("epoch"), false);
    const auto operationID = expectUuid("ack operation_id", text("operation_id"), false);
    const auto version = expectUuid("ack version", text("version"), false);
    if (pastEpochs_.contains(epoch)) {
        return Answer{detail(410, "epoch_gone")};
    }
    Operation* operation = find(epoch, operationID);
    if (!operation) {
        return Answer{detail(404, "Not Found")};
    }
    // The state is not checked, only the version. An operation that is still processing has no
    // version, so an ack for it always gets 409.
    if (operation->record.version != version) {
        return Answer{detail(409, "version_mismatch")};
    }
    operation->record.state = "acked";
    return Answer{jsonResponse(200, Json{{"state", "acked"}})};
}

FakeRelay::State::Answer FakeRelay::State::discard(FakeRelayRequest& request) {
    const Json body = jsonBody(request);
    const auto text = [&](const char* key) -> std::optional<std::string> {
        return body.contains(key) && body[key].is_string() ? std::optional(body[key].get<std::string>()) : std::nullopt;
    };
    // The discard body is the reference's own JSON form, whose UUIDs are upper case.
    const auto epoch = expectUuid("discard epoch", text("epoch"), true);
    const auto operationID = expectUuid("discard operation_id", text("operation_id"), true);
    if (pastEpochs_.contains(epoch)) {
        return Answer{detail(410, "epoch_gone")};
    }
    Operation* operation = find(epoch, operationID);
    if (!operation) {
        return Answer{detail(404, "Not Found")};
    }
    // Discarding works in any state and needs no version.
    operation->record.state = "discarded";
    return Answer{jsonResponse(200, Json{{"state", "discarded"}})};
}

FakeRelay::State::Answer FakeRelay::State::discardRequest(FakeRelayRequest& request) {
    const Json body = jsonBody(request);
    const auto requestID = expectUuid("discard-request request_id",
                                      body.contains("request_id") && body["request_id"].is_string()
                                          ? std::optional(body["request_id"].get<std::string>())
                                          : std::nullopt,
                                      false);
    bool found = false;
    // Every operation of the request in the current epoch is discarded, not only the newest.
    for (auto& operation : operations_) {
        if (operation.record.epoch == epoch_ && operation.record.requestID == requestID) {
            operation.record.state = "discarded";
            found = true;
        }
    }
    if (!found) {
        return Answer{detail(404, "Not Found")};
    }
    return Answer{jsonResponse(200, Json{{"state", "discarded"}})};
}

FakeRelay::State::Answer FakeRelay::State::transcription(FakeRelayRequest& request) {
    if (auto refusal = authorizationRefusal(request)) {
        return std::move(*refusal);
    }
    if (!request.part("file")) {
        return protocolViolation(request, "invalid_multipart");
    }
    // A missing or unparseable X-Request-ID falls back to a default UUID. The record exists only
    // to feed `resultSource_` and is never stored as an operation.
    const auto requestID = platform::Uuid::parse(request.headers.get("X-Request-ID").value_or(""));
    FakeRelayOperation record{epoch_, newUuid(),   requestID.value_or(platform::Uuid{}), "ready", std::nullopt, {},
                              false,  std::nullopt};
    noteInsertionTarget(record, request);
    // Transcription always answers with the result; `failure_` and the processing time play no
    // part here.
    const FakeRelayResult result = resultSource_ ? resultSource_(record) : result_;
    TestResponse response;
    response.status = 200;
    response.body = result.body;
    response.headers = {{"Content-Type", result.contentType}};
    // The result's own headers follow the Content-Type.
    for (const auto& [name, value] : result.headers) {
        response.headers.emplace_back(name, value);
    }
    return Answer{response};
}

// ---- FakeRelay

FakeRelay::FakeRelay(const TestCertificateAuthority& authority, std::optional<std::size_t> keptRequests)
    : state_(std::make_shared<State>(keptRequests)),
      server_(LoopbackHttpServerOptions{.tls = authority.issueServerCertificate(), .keptRequests = keptRequests}),
      relayRoute_(LoopbackHttpServerOptions{.tls = authority.issueServerCertificate(), .keptRequests = keptRequests}) {
    for (const auto& [server, route] :
         {std::pair{&server_, FakeRelayRoute::primary}, std::pair{&relayRoute_, FakeRelayRoute::relay}}) {
        // Each handler holds its own reference to the state and tags each request with the route
        // it came in on, so both servers feed one set of operations, scripts and records.
        const auto handler = [state = state_, route](const RecordedRequest& request) {
            return state->handle(request, route);
        };
        server->route("GET", "/health", handler);
        for (const char* name : {"submit", "prepare", "upload", "ack", "discard", "discard-request"}) {
            server->route("POST", std::string(kDictationPrefix) + name, handler);
        }
        for (const char* name : {"status", "lookup"}) {
            server->route("GET", std::string(kDictationPrefix) + name, handler);
        }
        server->route("POST", "/v1/telemetry/e2e", handler);
        server->route("POST", std::string(kTranscriptionPath), handler);
        server->route("POST", std::string(kProbeUploadPath), handler);
    }
}

FakeRelay::~FakeRelay() {
    // Both servers are stopped before members go, so no handler runs while the relay is being
    // destroyed.
    server_.stop();
    relayRoute_.stop();
}

std::string FakeRelay::relayRouteBaseURL() const {
    return relayRoute_.url("");
}

void FakeRelay::setResultSource(std::function<FakeRelayResult(const FakeRelayOperation&)> source) {
    std::lock_guard lock(state_->mutex_);
    state_->resultSource_ = std::move(source);
}

std::string FakeRelay::baseURL() const {
    return server_.url("");
}

std::string FakeRelay::url(std::string_view path) const {
    return server_.url(path);
}

LoopbackHttpServer& FakeRelay::server() {
    return server_;
}

platform::Uuid FakeRelay::epoch() const {
    std::lock_guard lock(state_->mutex_);
    return state_->epoch_;
}

void FakeRelay::restart() {
    std::lock_guard lock(state_->mutex_);
    // Operations of the old epoch are kept, but calls naming that epoch now get 410. /health
    // reports the new epoch, and lookups search only it.
    state_->pastEpochs_.insert(state_->epoch_);
    state_->epoch_ = state_->newUuid();
}

void FakeRelay::setDeliveryCapabilitySchema(std::optional<std::int64_t> schema) {
    std::lock_guard lock(state_->mutex_);
    state_->capabilitySchema_ = schema;
}

void FakeRelay::setHealthTimeoutPolicy(std::optional<std::string> policyJson) {
    std::lock_guard lock(state_->mutex_);
    state_->healthPolicy_ = std::move(policyJson);
}

void FakeRelay::setSubmitAvailable(bool available) {
    std::lock_guard lock(state_->mutex_);
    state_->submitAvailable_ = available;
}

void FakeRelay::setProcessingTime(std::optional<std::chrono::milliseconds> time) {
    std::lock_guard lock(state_->mutex_);
    // Applies only to operations that start processing from now on; deadlines already set are left
    // unchanged.
    state_->processingTime_ = time;
}

void FakeRelay::setResult(FakeRelayResult result) {
    std::lock_guard lock(state_->mutex_);
    state_->result_ = std::move(result);
}

void FakeRelay::setFailure(std::optional<FakeRelayFailure> failure) {
    std::lock_guard lock(state_->mutex_);
    // Operations that are already ready keep their result; operations still processing fail once
    // they finish.
    state_->failure_ = std::move(failure);
}

void FakeRelay::setSnapshotSchema(std::int64_t schema) {
    std::lock_guard lock(state_->mutex_);
    state_->snapshotSchema_ = schema;
}

void FakeRelay::setHoldsPolls(bool holds) {
    std::lock_guard lock(state_->mutex_);
    state_->holdsPolls_ = holds;
}

void FakeRelay::setExpectedToken(std::optional<std::string> token) {
    std::lock_guard lock(state_->mutex_);
    state_->expectedToken_ = std::move(token);
}

void FakeRelay::script(std::string path, FakeRelayScript script) {
    std::lock_guard lock(state_->mutex_);
    // Scripts for one path are used in the order they were added, skipping any that name the other
    // route.
    state_->scripts_[std::move(path)].push_back(std::move(script));
}

void FakeRelay::setScriptSource(std::function<std::optional<FakeRelayScript>(const FakeRelayRequest&)> source) {
    std::lock_guard lock(state_->mutex_);
    state_->scriptSource_ = std::move(source);
}

void FakeRelay::finishOperations() {
    std::lock_guard lock(state_->mutex_);
    for (auto& operation : state_->operations_) {
        // Finishes every processing operation at once, including those without a deadline.
        if (operation.record.state == "processing") {
            state_->finish(operation);
        }
    }
}

FakeRelayOperation FakeRelay::addOperation(platform::Uuid requestID, bool finished) {
    std::lock_guard lock(state_->mutex_);
    State::Operation operation;
    // The seeded operation has no attempts and no recorded request. Left unfinished, it has no
    // deadline, so it stays processing until it is finished directly.
    operation.record = FakeRelayOperation{state_->epoch_, state_->newUuid(), requestID, "processing", std::nullopt, {},
                                          false,          std::nullopt};
    if (finished) {
        state_->finish(operation);
    }
    state_->operations_.push_back(std::move(operation));
    return state_->operations_.back().record;
}

std::vector<FakeRelayRequest> FakeRelay::requests() const {
    std::lock_guard lock(state_->mutex_);
    return state_->requests_.all();
}

FakeRelayRequestsFrom FakeRelay::requestsFrom(std::size_t first) const {
    std::lock_guard lock(state_->mutex_);
    // Returns the kept requests from index `first` together with the total count from the request
    // store.
    return {state_->requests_.from(first), state_->requests_.total()};
}

std::vector<FakeRelayRequest> FakeRelay::requests(std::string_view path) const {
    std::lock_guard lock(state_->mutex_);
    std::vector<FakeRelayRequest> matching;
    // Only kept requests are searched, so with a keep limit older matches are no longer found.
    for (const auto& request : state_->requests_) {
        if (request.path == path) {
            matching.push_back(request);
        }
    }
    return matching;
}

std::vector<FakeRelayOperation> FakeRelay::operations() const {
    std::lock_guard lock(state_->mutex_);
    std::vector<FakeRelayOperation> records;
    const auto now = Clock::now();
    for (auto& operation : state_->operations_) {
        // Reading operations settles them first, so a processing operation whose deadline has
        // passed is finished here, and `resultSource_` may be called.
        state_->settle(operation, now);
        records.push_back(operation.record);
    }
    return records;
}

std::vector<std::string> FakeRelay::caseViolations() const {
    std::lock_guard lock(state_->mutex_);
    return state_->violations_;
}

std::vector<std::string> FakeRelay::protocolViolations() const {
    std::lock_guard lock(state_->mutex_);
    return state_->protocolViolations_;
}

bool FakeRelay::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex_);
    // The wait is woken by each handled request and checks the total count of requests; at the
    // timeout it returns the last result of that check.
    return state_->changed_.wait_for(lock, timeout, [&] { return state_->requests_.total() >= count; });
}

} // namespace orvane::testsupport
