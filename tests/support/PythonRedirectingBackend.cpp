#include "tests/support/PythonRedirectingBackend.h"

#include "tests/support/BuildLocations.h"
#include "tests/support/ChildProgram.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <sstream>
#include <thread>

namespace orvane::testsupport {

namespace {

constexpr auto kRedirectingBackendStartLimit = std::chrono::seconds(20);

} // namespace

std::expected<std::unique_ptr<PythonRedirectingBackend>, std::string>
PythonRedirectingBackend::start(const TestCertificateAuthority& authority, int redirectStatus) {
    const auto python = systemPython();
    if (!python) {
        return std::unexpected("no python3 (scripts/setup installs it)");
    }
    std::unique_ptr<PythonRedirectingBackend> backend(new PythonRedirectingBackend());
    const auto& folder = backend->folder_.path();
    const auto identity = authority.issueServerCertificate();
    writeFile(folder / "certificate.pem", identity.certificatePem);
    writeFile(folder / "key.pem", identity.privateKeyPem);
    const std::vector<std::string> arguments{
        (std::filesystem::path(kSourceDirectory) / "tests/support/programs/redirecting_backend.py").string(),
        folder.string(), std::to_string(redirectStatus)};
    auto pid = spawnProgram(*python, arguments, {"PATH=/usr/bin:/bin", "PYTHONDONTWRITEBYTECODE=1"},
                            folder / "output.txt", folder / "errors.txt");
    if (!pid) {
        return std::unexpected(pid.error());
    }
    backend->pid_ = *pid;
    const auto limit = std::chrono::steady_clock::now() + kRedirectingBackendStartLimit;
    while (std::chrono::steady_clock::now() < limit) {
        const std::string port = readFile(folder / "port");
        if (!port.empty()) {
            backend->port_ = std::stoi(port);
            return backend;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::unexpected("the Python backend did not start: " + backend->errors());
}

PythonRedirectingBackend::~PythonRedirectingBackend() {
    if (pid_ > 0) {
        stopChild(pid_);
    }
}

std::string PythonRedirectingBackend::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::string PythonRedirectingBackend::errors() const {
    return readWholeFile(folder_.path() / "errors.txt");
}

std::vector<PythonRedirectedRequest> PythonRedirectingBackend::requests() const {
    std::vector<PythonRedirectedRequest> requests;
    std::istringstream lines(readFile(folder_.path() / "requests.jsonl"));
    for (std::string line; std::getline(lines, line);) {
        const auto entry = nlohmann::json::parse(line, nullptr, false);
        if (entry.is_discarded() || !entry.is_object()) {
            continue; // a line the server is still writing
        }
        PythonRedirectedRequest request;
        request.method = entry.value("method", "");
        request.path = entry.value("path", "");
        if (const auto found = entry.find("authorization"); found != entry.end() && found->is_string()) {
            request.authorization = found->get<std::string>();
        }
        request.body = entry.value("body", "");
        requests.push_back(std::move(request));
    }
    return requests;
}

} // namespace orvane::testsupport
