#include "tests/support/FakeDiagnosticsBackend.h"

#include "platform/linux/Base64.h"

#include <nlohmann/json.hpp>
#include <zlib.h>

#include <thread>

namespace orvane::testsupport {
namespace {

constexpr std::size_t kFakeDiagnosticsInflateLimit = 32 * 1024 * 1024;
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
    while (status == Z_OK && inflated.size() <= kFakeDiagnosticsInflateLimit) {
        char piece[65536];
        stream.next_out = reinterpret_cast<Bytef*>(piece);
        stream.avail_out = sizeof piece;
        status = inflate(&stream, Z_NO_FLUSH);
        inflated.append(piece, sizeof piece - stream.avail_out);
    }
    const bool complete = status == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    return complete ? std::optional(std::move(inflated)) : std::nullopt;
}

std::optional<std::string> fakeDiagnosticsBearer(const RecordedRequest& request) {
    const auto authorization = request.headers.get("Authorization");
    if (!authorization || !authorization->starts_with("Bearer ") || authorization->size() == 7) {
        return std::nullopt;
    }
    return authorization->substr(7);
}

// Takes the envelope apart; leaves `wellFormed` false when it is not one.
void fakeDiagnosticsReadEnvelope(FakeTechnicalReportUpload& upload) {
    const auto envelope = nlohmann::json::parse(upload.request.body, nullptr, false);
    if (!envelope.is_object() || !envelope.contains("report_id") || !envelope["report_id"].is_string() ||
        !envelope.contains("report")) {
        return;
    }
    upload.reportID = envelope["report_id"].get<std::string>();
    const auto& report = envelope["report"];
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

} // namespace

FakeDiagnosticsBackend::FakeDiagnosticsBackend(const TestCertificateAuthority& authority)
    : server_(LoopbackHttpServerOptions{authority.issueServerCertificate()}) {
    server_.route("POST", std::string(kTechnicalPath),
                  [this](const RecordedRequest& request) { return answerTechnicalReport(request); });
}

FakeDiagnosticsBackend::~FakeDiagnosticsBackend() {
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
    while (std::chrono::steady_clock::now() < limit) {
        {
            std::lock_guard lock(mutex_);
            if (uploads_.size() >= count) {
                return true;
            }
        }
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
    if (!script_.empty()) {
        const FakeDiagnosticsAnswer answer = std::move(script_.front());
        script_.pop_front();
        response = fakeDiagnosticsAcknowledgement(answer, upload.reportID.value_or(""));
    } else if (!upload.bearer) {
        response = fakeDiagnosticsStatus(401);
    } else if (!upload.wellFormed) {
        response = fakeDiagnosticsStatus(400);
    } else {
        response = fakeDiagnosticsAcknowledgement(FakeDiagnosticsAnswer{}, *upload.reportID);
    }
    upload.answeredStatus = response.fault == TestResponse::Fault::none ? response.status : 0;
    uploads_.push_back(std::move(upload));
    return response;
}

} // namespace orvane::testsupport
