#pragma once

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestCertificateAuthority.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::testsupport {

// What the backend makes of one technical report upload: the request as it came, and its envelope taken apart.
struct FakeTechnicalReportUpload {
    RecordedRequest request;
    bool wellFormed = false;              // the body was an envelope the backend accepts
    std::optional<std::string> reportID;  // the envelope's "report_id"
    std::optional<std::string> encoding;  // "zlib+base64" for the compressed form, none for the plain one
    std::optional<std::string> report;    // compressed: the inflated bytes exactly; plain: the "report" value as JSON
    std::optional<std::string> bearer;    // the "Authorization: Bearer" credential
    std::optional<std::string> requestID; // "X-Request-ID"
    int answeredStatus = 0;               // what the backend answered (0: nothing)
};

// One request to the backend's feedback resources, as it came and taken apart.
struct FakeFeedbackDelivery {
    enum class Route { json, withAudio, deletion };

    RecordedRequest request;
    Route route = Route::json;
    std::optional<std::string> bearer;
    std::optional<std::string> boundary; // the multipart boundary of Content-Type
    std::optional<std::string> payload;  // the JSON body, or the multipart "payload" part
    std::optional<std::string> audio;    // the multipart "audio" part
    bool wellFormed = false;             // a JSON object, or a multipart body with both parts
    int answeredStatus = 0;              // what the backend answered (0: nothing)
};

// How the backend answers the next technical report instead of acknowledging it.
struct FakeDiagnosticsAnswer {
    enum class Acknowledgement {
        sameReport,  // {"ok": true, "report_id": the envelope's}
        notOk,       // {"ok": false, "report_id": the envelope's}
        otherReport, // {"ok": true, "report_id": another identifier}
        notJson,     // a body that is not JSON
        empty,       // no body
    };

    int status = 200;
    Acknowledgement acknowledgement = Acknowledgement::sameReport;
    TestResponse::Fault fault = TestResponse::Fault::none;
    std::chrono::milliseconds delay{0};
    // When set, the answer waits until the test releases it (a late answer as a step of the test).
    std::shared_ptr<HeldAnswer> held;
    // Sent as a Location header (for a redirection status).
    std::optional<std::string> location;
};

// The backend's diagnostics resources on loopback TLS, as far as the client uses them: POST
// "/v1/diagnostics/technical" takes a technical report envelope ({"report": the report, "report_id": its id}, or the
// report zlib-compressed and base64-encoded under {"data", "encoding": "zlib+base64"}) with a bearer and
// "X-Request-ID", and acknowledges it with {"ok": true, "report_id": ...}. A request without a bearer gets 401, a
// body that is not such an envelope 400. The next answers can be scripted (statuses, acknowledgements, faults,
// delays); once the script is used up the backend acknowledges again. Every upload is kept, decoded, for assertions.
class FakeDiagnosticsBackend {
public:
    static constexpr std::string_view kTechnicalPath = "/v1/diagnostics/technical";
    static constexpr std::string_view kFeedbackPath = "/v1/feedback";
    static constexpr std::string_view kWithAudioPath = "/v1/feedback/with-audio";
    static constexpr std::string_view kUserDataPath = "/v1/me/data";

    explicit FakeDiagnosticsBackend(const TestCertificateAuthority& authority);
    ~FakeDiagnosticsBackend();
    FakeDiagnosticsBackend(const FakeDiagnosticsBackend&) = delete;
    FakeDiagnosticsBackend& operator=(const FakeDiagnosticsBackend&) = delete;

    // "https://127.0.0.1:<port>" followed by `path`.
    std::string url(std::string_view path) const;
    // The feedback address the endpoint providers hand out; the uploaders replace its path with their own.
    std::string feedbackURL() const { return url(kFeedbackPath); }

    // Appended to the script of technical report answers; scripts are used in order.
    void scriptTechnicalReport(FakeDiagnosticsAnswer answer);
    std::vector<FakeTechnicalReportUpload> technicalReports() const;
    // Blocks (real time) until `count` uploads have been answered or abandoned by the backend.
    bool waitForTechnicalReports(std::size_t count, std::chrono::milliseconds timeout) const;

    // The feedback resources: POST "/v1/feedback" (a JSON submission) and "/v1/feedback/with-audio" (multipart with
    // "payload" and "audio" parts) answer 201 {"ok": true}, DELETE "/v1/me/data" answers 204; without a bearer 401, a
    // body that is not such a submission 400. The next answers of one path can be scripted.
    void scriptFeedback(std::string_view path, TestResponse answer);
    std::vector<FakeFeedbackDelivery> feedbackDeliveries() const;

    LoopbackHttpServer& server() { return server_; }

private:
    TestResponse answerTechnicalReport(const RecordedRequest& request);
    TestResponse answerFeedback(const RecordedRequest& request, FakeFeedbackDelivery::Route route);

    LoopbackHttpServer server_;
    mutable std::mutex mutex_;
    std::deque<FakeDiagnosticsAnswer> script_;
    std::vector<FakeTechnicalReportUpload> uploads_;
    std::map<std::string, std::deque<TestResponse>, std::less<>> feedbackScripts_;
    std::vector<FakeFeedbackDelivery> feedbackDeliveries_;
};

} // namespace orvane::testsupport
