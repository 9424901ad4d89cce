#pragma once

#include "tests/support/TemporaryDirectory.h"
#include "tests/support/TestCertificateAuthority.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::testsupport {

// One technical report upload as the Python backend read it with its own json, base64 and zlib modules.
struct PythonTechnicalReportUpload {
    std::string path;
    std::optional<std::string> contentType;
    std::optional<std::string> authorization;
    std::optional<std::string> requestID;
    std::string body;
    int status = 0;
    bool wellFormed = false;
    std::vector<std::string> envelopeKeys; // in the order they stand in the body
    std::vector<std::string> innerKeys;    // the compressed form's "report" object, in order
    std::optional<std::string> reportID;
    std::optional<std::string> encoding; // "zlib+base64", or none for the plain form
    std::optional<std::string> report;   // the inflated report, or the plain form's report text
};

// The backend's technical report resource served by a Python standard-library HTTPS server
// (tests/support/programs/diagnostics_backend.py): a peer whose reading of the envelope we did not write. It answers
// the scripted statuses in order, then acknowledges every report.
class PythonDiagnosticsBackend {
public:
    // Starts the server with a certificate of `authority` and waits (real time, bounded) until it listens.
    [[nodiscard]] static std::expected<std::unique_ptr<PythonDiagnosticsBackend>, std::string>
    start(const TestCertificateAuthority& authority, const std::vector<int>& scriptedStatuses);
    ~PythonDiagnosticsBackend();
    PythonDiagnosticsBackend(const PythonDiagnosticsBackend&) = delete;
    PythonDiagnosticsBackend& operator=(const PythonDiagnosticsBackend&) = delete;

    // "https://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path) const;
    // Every upload the server has answered so far, in order.
    std::vector<PythonTechnicalReportUpload> uploads() const;
    // The server's error output, for failure messages.
    std::string errors() const;

private:
    PythonDiagnosticsBackend() = default;

    TemporaryDirectory folder_;
    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace orvane::testsupport
