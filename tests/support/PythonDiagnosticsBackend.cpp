/*
 * Starts the Python diagnostics backend script as a child process in a folder of its own and reads
 * back what it recorded. start writes the server certificate and key into the folder, passes the
 * folder and the scripted statuses on the command line, then waits for the script to write its
 * port into FOLDER/port. Afterwards url, errors and uploads all read from that same folder. The
 * child's id is stored as soon as it is spawned, so the destructor stops it whether or not start
 * succeeded.
 */
#include "tests/support/PythonDiagnosticsBackend.h"

#include "tests/support/BuildLocations.h"
#include "tests/support/ChildProgram.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace orvane::testsupport {

namespace {

// Real time the script gets to write its port before start gives up; the port file is checked
// every 20 ms, so about a thousand times.
constexpr auto kPythonBackendStartLimit = std::chrono::seconds(20);

// Reads a string member of one recorded upload. A missing key, or a key holding anything but a
// string (JSON null included), gives none.
std::optional<std::string> pythonBackendText(const nlohmann::json& entry, const char* key) {
    const auto found = entry.find(key);
    if (found == entry.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

// Reads a string array member, or gives an empty list when the key is missing or holds no array.
std::vector<std::string> pythonBackendKeys(const nlohmann::json& entry, const char* key) {
    const auto found = entry.find(key);
    if (found == entry.end() || !found->is_array()) {
        return {};
    }
    return found->get<std::vector<std::string>>();
}

} // namespace

std::expected<std::unique_ptr<PythonDiagnosticsBackend>, std::string>
PythonDiagnosticsBackend::start(const TestCertificateAuthority& authority, const std::vector<int>& scriptedStatuses) {
    const auto python = systemPython();
    if (!python) {
        return std::unexpected("no python3 (scripts/setup installs it)");
    }
    std::unique_ptr<PythonDiagnosticsBackend> backend(new PythonDiagnosticsBackend());
    const auto& folder = backend->folder_.path();
    const auto identity = authority.issueServerCertificate();
    // Written before the spawn, so the script finds its identity as soon as it starts.
    writeFile(folder / "certificate.pem", identity.certificatePem);
    writeFile(folder / "key.pem", identity.privateKeyPem);

    std::vector<std::string> arguments{
        (std::filesystem::path(kSourceDirectory) / "tests/support/programs/diagnostics_backend.py").string(),
        folder.string()};
    // Each status follows the folder as a decimal argument, in order: {503, 200} gives "503" then
    // "200".
    for (const int status : scriptedStatuses) {
        arguments.push_back(std::to_string(status));
    }
    auto pid = spawnProgram(*python, arguments, {"PATH=/usr/bin:/bin", "PYTHONDONTWRITEBYTECODE=1"},
                            folder / "output.txt", folder / "errors.txt");
    if (!pid) {
        return std::unexpected(pid.error());
    }
    // Stored before the wait: if the port never comes, backend is dropped on return and its
    // destructor stops the child.
    backend->pid_ = *pid;
    const auto limit = std::chrono::steady_clock::now() + kPythonBackendStartLimit;
    while (std::chrono::steady_clock::now() < limit) {
        // An empty read means the script has not announced its port yet.
        const std::string port = readFile(folder / "port");
        if (!port.empty()) {
            backend->port_ = std::stoi(port);
            return backend;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::unexpected("the Python backend did not start: " + backend->errors());
}

PythonDiagnosticsBackend::~PythonDiagnosticsBackend() {
    if (pid_ > 0) {
        stopChild(pid_);
    }
}

std::string PythonDiagnosticsBackend::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::string PythonDiagnosticsBackend::errors() const {
    return readWholeFile(folder_.path() / "errors.txt");
}

std::vector<PythonTechnicalReportUpload> PythonDiagnosticsBackend::uploads() const {
    std::vector<PythonTechnicalReportUpload> uploads;
    std::istringstream lines(readFile(folder_.path() / "uploads.jsonl"));
    for (std::string line; std::getline(lines, line);) {
        // Parsing without exceptions turns a malformed line into a discarded value instead of a
        // throw.
        const auto entry = nlohmann::json::parse(line, nullptr, false);
        if (entry.is_discarded() || !entry.is_object()) {
            continue; // a line the server is still writing
        }
        PythonTechnicalReportUpload upload;
        upload.path = pythonBackendText(entry, "path").value_or("");
        upload.contentType = pythonBackendText(entry, "content_type");
        upload.authorization = pythonBackendText(entry, "authorization");
        upload.requestID = pythonBackendText(entry, "request_id");
        upload.body = pythonBackendText(entry, "body").value_or("");
        // Missing keys fall back to defaults: status 0, wellFormed false, empty path and body, and
        // none for the optional fields.
        upload.status = entry.value("status", 0);
        upload.wellFormed = entry.value("well_formed", false);
        upload.envelopeKeys = pythonBackendKeys(entry, "envelope_keys");
        upload.innerKeys = pythonBackendKeys(entry, "inner_keys");
        upload.reportID = pythonBackendText(entry, "report_id");
        upload.encoding = pythonBackendText(entry, "encoding");
        upload.report = pythonBackendText(entry, "report");
        uploads.push_back(std::move(upload));
    }
    return uploads;
}

} // namespace orvane::testsupport
