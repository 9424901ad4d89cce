/*
 * Fakes the backend's diagnostics and feedback resources on a loopback TLS server: each request is
 * decoded outside the lock (bearer, request ID, the technical report envelope or the feedback
 * body), then, under `mutex_`, answered and stored together with the status it got. For technical
 * reports, the next scripted `FakeDiagnosticsAnswer` takes precedence; the feedback routes use
 * per-path queues of `TestResponse`. When nothing is scripted, a missing bearer gets 401, a
 * malformed body 400, and otherwise the request is acknowledged. Handlers run on the server's
 * thread while tests read the stored uploads and deliveries, so every access to the shared state
 * goes through `mutex_`.
 */
#include "tests/support/FakeDiagnosticsBackend.h"

#include "platform/linux/Base64.h"

#include <nlohmann/json.hpp>
#include <zlib.h>

#include <thread>

namespace orvane::testsupport {
namespace {

// Inflated output is capped at 32 MiB, so a small compressed body cannot grow without bound; a
// stream that goes past the cap counts as not inflatable.
constexpr std::size_t kFakeDiagnosticsInflateLimit = 32 * 1024 * 1024;
// The fixed identifier that the `otherReport` acknowledgement puts in place of the envelope's own
// "report_id".
constexpr std::string_view kFakeDiagnosticsOtherReport = "00000000-0000-4000-8000-000000000000";

// The whole zlib stream, or none when it is not one (or inflates beyond the limit).
std::optional<std::string> fakeDiagnosticsInflate(const std::vector<std::uint8_t>& compressed) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        return std::nullopt;
    }
    stream.next_in = const_cast<Bytef*>(compressed.data());
    stream.avail_in = static_cast<uInt>(compressed.size());
    std::string inflated;
    int status = Z_OK;
    // The loop runs while zlib still reports progress and the output stays within the cap. Each
    // pass inflates into a 64 KiB buffer and appends whatever part of it was filled.
    while (status == Z_OK && inflated.size() <= kFakeDiagnosticsInflateLimit) {
        char piece[65536];
        stream.next_out = reinterpret_cast<Bytef*>(piece);
        stream.avail_out = sizeof piece;
        status = inflate(&stream, Z_NO_FLUSH);
        inflated.append(piece, sizeof piece - stream.avail_out);
    }
    // Success needs the stream to end and all input to be consumed: trailing bytes after the zlib
    // stream, a truncated stream, or a loop stopped by the cap each give none.
    const bool complete = status == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    return complete ? std::optional(std::move(inflated)) : std::nullopt;
}

std::optional<std::string> fakeDiagnosticsBearer(const RecordedRequest& request) {
    const auto authorization = request.headers.get("Authorization");
    // The match is case-sensitive and needs a non-empty credential, so "Bearer " with nothing
    // after it counts the same as no bearer.
    if (!authorization || !authorization->starts_with("Bearer ") || authorization->size() == 7) {
        return std::nullopt;
    }
    return authorization->substr(7);
}

// Takes the envelope apart; leaves `wellFormed` false when it is not one.
void fakeDiagnosticsReadEnvelope(FakeTechnicalReportUpload& upload) {
    // Parsing runs without exceptions: a body that is not JSON becomes a discarded value, which
    // then fails `is_object()` and leaves the upload not well formed.
    const auto envelope = nlohmann::json::parse(upload.request.body, nullptr, false);
    if (!envelope.is_object() || !envelope.contains("report_id") || !envelope["report_id"].is_string() ||
        !envelope.contains("report")) {
        return;
    }
    // The report ID is recorded before the report itself is checked, so a malformed upload can
    // still carry the ID it sent.
    upload.reportID = envelope["report_id"].get<std::string>();
    const auto& report = envelope["report"];
    // The compressed form is recognised only as an object with exactly the two keys "encoding" and
    // "data"; once recognised, a wrong type, another encoding or bad base64 rejects the body
    // rather than falling through to the plain form.
    if (report.is_object() && report.size() == 2 && report.contains("encoding") && report.contains("data")) {
        if (!report["encoding"].is_string() || !report["data"].is_string()) {
            return;
        }
        upload.encoding = report["encoding"].get<std::string>();
        const auto compressed = platform::linux_host::base64Decode(report["data"].get<std::string>());
        if (*upload.encoding != "zlib+base64" || !compressed) {
            return;
        }
        upload.report = fakeDiagnosticsInflate(*compressed);
        upload.wellFormed = upload.report.has_value();
        return;
    }
    // Any other object or array counts as the plain form and is stored re-serialised; a report
    // that is a string, number, boolean or null leaves the upload malformed.
    if (report.is_object() || report.is_array()) {
        upload.report = report.dump();
        upload.wellFormed = true;
    }
}

TestResponse fakeDiagnosticsAcknowledgement(const FakeDiagnosticsAnswer& answer, const std::string& reportID) {
    TestResponse response;
    response.status = answer.status;
    response.fault = answer.fault;
    response.headDelay = answer.delay;
    response.held = answer.held;
    if (answer.location) {
        response.headers.emplace_back("Location", *answer.location);
    }
    using Acknowledgement = FakeDiagnosticsAnswer::Acknowledgement;
    switch (answer.acknowledgement) {
    case Acknowledgement::sameReport:
        response.body = nlohmann::json{{"ok", true}, {"report_id", reportID}}.dump();
        break;
    case Acknowledgement::notOk:
        response.body = nlohmann::json{{"ok", false}, {"report_id", reportID}}.dump();
        break;
    case Acknowledgement::otherReport:
        response.body = nlohmann::json{{"ok", true}, {"report_id", kFakeDiagnosticsOtherReport}}.dump();
        break;
    case Acknowledgement::notJson:
        response.body = "report received";
        break;
    case Acknowledgement::empty:
        break;
    }
    // Only JSON bodies get a Content-Type: `notJson` and `empty` are sent without one.
    if (!response.body.empty() && answer.acknowledgement != Acknowledgement::notJson) {
        response.headers.emplace_back("Content-Type", "application/json");
    }
    return response;
}

TestResponse fakeDiagnosticsStatus(int status) {
    TestResponse response;
    response.status = status;
    return response;
}

// The multipart body's "payload" and "audio" parts; leaves `wellFormed` false when it has not both.
void fakeFeedbackReadMultipart(FakeFeedbackDelivery& delivery) {
    const auto contentType = delivery.request.headers.get("Content-Type").value_or("");
    constexpr std::string_view prefix = "multipart/form-data; boundary=";
    if (!contentType.starts_with(prefix)) {
        return;
    }
    // The boundary is everything after the prefix; it is used as given, with no quote stripping
    // and no check for further parameters.
    delivery.boundary = contentType.substr(prefix.size());
    const std::string& body = delivery.request.body;
    const std::string delimiter = "--" + *delivery.boundary + "\r\n";
    const std::string closing = "\r\n--" + *delivery.boundary + "--\r\n";
    if (!body.starts_with(delimiter) || !body.ends_with(closing)) {
        return;
    }
    // Only two parts are supported: the first "\r\n--boundary\r\n" after the opening delimiter
    // separates payload from audio, and the audio runs up to the closing delimiter, so any later
    // part would end up inside the audio.
    const std::string separator = "\r\n" + delimiter;
    const std::size_t split = body.find(separator, delimiter.size());
    if (split == std::string::npos) {
        return;
    }
    // A part's content is whatever follows its first blank line; a part without one yields none,
    // and the delivery then stays malformed.
    const auto partContent = [](std::string_view part) -> std::optional<std::string> {
        const std::size_t head = part.find("\r\n\r\n");
        return head == std::string_view::npos ? std::nullopt : std::optional(std::string(part.substr(head + 4)));
    };
    const std::string_view whole(body);
    const std::string_view first = whole.substr(delimiter.size(), split - delimiter.size());
    const std::size_t secondStart = split + separator.size();
    const std::string_view second = whole.substr(secondStart, body.size() - closing.size() - secondStart);
    // The part headers have to begin with these exact lines, in this order: "payload" first, then
    // "audio" with filename "feedback.m4a".
    if (!first.starts_with("Content-Disposition: form-data; name=\"payload\"\r\n") ||
        !second.starts_with("Content-Disposition: form-data; name=\"audio\"; filename=\"feedback.m4a\"\r\n")) {
        return;
    }
    delivery.payload = partContent(first);
    delivery.audio = partContent(second);
    delivery.wellFormed =
        delivery.payload && delivery.audio && nlohmann::json::parse(*delivery.payload, nullptr, false).is_object();
}

} // namespace

// Four routes share the one server. The three feedback routes go through `answerFeedback` and
// differ only in the `Route` tag, which decides how the body is checked.
FakeDiagnosticsBackend::FakeDiagnosticsBackend(const TestCertificateAuthority& authority)
    : server_(LoopbackHttpServerOptions{authority.issueServerCertificate()}) {
    server_.route("POST", std::string(kTechnicalPath),
                  [this](const RecordedRequest& request) { return answerTechnicalReport(request); });
    using Route = FakeFeedbackDelivery::Route;
    server_.route("POST", std::string(kFeedbackPath),
                  [this](const RecordedRequest& request) { return answerFeedback(request, Route::json); });
    server_.route("POST", std::string(kWithAudioPath),
                  [this](const RecordedRequest& request) { return answerFeedback(request, Route::withAudio); });
    server_.route("DELETE", std::string(kUserDataPath),
                  [this](const RecordedRequest& request) { return answerFeedback(request, Route::deletion); });
}

void FakeDiagnosticsBackend::scriptFeedback(std::string_view path, TestResponse answer) {
    std::lock_guard lock(mutex_);
    auto found = feedbackScripts_.find(path);
    if (found == feedbackScripts_.end()) {
        found = feedbackScripts_.emplace(std::string(path), std::deque<TestResponse>{}).first;
    }
    found->second.push_back(std::move(answer));
}

std::vector<FakeFeedbackDelivery> FakeDiagnosticsBackend::feedbackDeliveries() const {
    std::lock_guard lock(mutex_);
    return feedbackDeliveries_;
}

TestResponse FakeDiagnosticsBackend::answerFeedback(const RecordedRequest& request, FakeFeedbackDelivery::Route route) {
    using Route = FakeFeedbackDelivery::Route;
    FakeFeedbackDelivery delivery;
    delivery.request = request;
    delivery.route = route;
    delivery.bearer = fakeDiagnosticsBearer(request);
    if (route == Route::json) {
        delivery.payload = request.body;
        delivery.wellFormed = nlohmann::json::parse(request.body, nullptr, false).is_object();
    } else if (route == Route::withAudio) {
        fakeFeedbackReadMultipart(delivery);
    } else {
        // A deletion counts as well formed only when it has no body.
        delivery.wellFormed = request.body.empty();
    }

    std::lock_guard lock(mutex_);
    TestResponse response;
    // Scripts are looked up by the request's path. A scripted answer wins over the bearer and body
    // checks, so it is used even for a request with no bearer.
    auto script = feedbackScripts_.find(request.path);
    if (script != feedbackScripts_.end() && !script->second.empty()) {
        response = std::move(script->second.front());
        script->second.pop_front();
    } else if (!delivery.bearer) {
        response = fakeDiagnosticsStatus(401);
    } else if (!delivery.wellFormed) {
        response = fakeDiagnosticsStatus(400);
    } else if (route == Route::deletion) {
        response = fakeDiagnosticsStatus(204);
    } else {
        response.status = 201;
        response.body = R"({"ok":true})";
        response.headers.emplace_back("Content-Type", "application/json");
    }
    // An answer with a fault sends no status, so it is recorded as 0.
    delivery.answeredStatus = response.fault == TestResponse::Fault::none ? response.status : 0;
    feedbackDeliveries_.push_back(std::move(delivery));
    return response;
}

FakeDiagnosticsBackend::~FakeDiagnosticsBackend() {
    // The server is stopped in the body because the mutex, scripts and stored requests are
    // declared after it and are therefore destroyed first, while its handlers use them.
    server_.stop();
}

std::string FakeDiagnosticsBackend::url(std::string_view path) const {
    return server_.url(path);
}

void FakeDiagnosticsBackend::scriptTechnicalReport(FakeDiagnosticsAnswer answer) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(answer));
}

std::vector<FakeTechnicalReportUpload> FakeDiagnosticsBackend::technicalReports() const {
    std::lock_guard lock(mutex_);
    return uploads_;
}

bool FakeDiagnosticsBackend::waitForTechnicalReports(std::size_t count, std::chrono::milliseconds timeout) const {
    const auto limit = std::chrono::steady_clock::now() + timeout;
    // The loop polls with the lock released while it sleeps, so the handler thread can add
    // uploads. The timeout is measured in real time on the steady clock.
    while (std::chrono::steady_clock::now() < limit) {
        {
            std::lock_guard lock(mutex_);
            if (uploads_.size() >= count) {
                return true;
            }
        }
        // One millisecond between checks keeps the wait short without spinning on the mutex.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TestResponse FakeDiagnosticsBackend::answerTechnicalReport(const RecordedRequest& request) {
    FakeTechnicalReportUpload upload;
    upload.request = request;
    upload.bearer = fakeDiagnosticsBearer(request);
    upload.requestID = request.headers.get("X-Request-ID");
    fakeDiagnosticsReadEnvelope(upload);

    std::lock_guard lock(mutex_);
    TestResponse response;
    // Scripted answers are consumed one per upload, in order, whatever the upload contains. A
    // missing report ID is echoed as an empty string.
    if (!script_.empty()) {
        const FakeDiagnosticsAnswer answer = std::move(script_.front());
        script_.pop_front();
        response = fakeDiagnosticsAcknowledgement(answer, upload.reportID.value_or(""));
    } else if (!upload.bearer) {
        response = fakeDiagnosticsStatus(401);
    } else if (!upload.wellFormed) {
        response = fakeDiagnosticsStatus(400);
    } else {
        // Here `reportID` is always set, because `wellFormed` only becomes true after the
        // envelope's "report_id" has been read.
        response = fakeDiagnosticsAcknowledgement(FakeDiagnosticsAnswer{}, *upload.reportID);
    }
    upload.answeredStatus = response.fault == TestResponse::Fault::none ? response.status : 0;
    uploads_.push_back(std::move(upload));
    return response;
}

} // namespace orvane::testsupport
