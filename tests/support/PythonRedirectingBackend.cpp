/*
 * Wraps a PythonPeer running redirecting_backend.py. start hands the peer a fresh server
 * certificate together with the redirect status and location, and requests decodes the JSON lines
 * the script records in requests.jsonl. The peer owns the child process and its folder, so this
 * class only passes values in and translates records out.
 */
#include "tests/support/PythonRedirectingBackend.h"

#include <nlohmann/json.hpp>

namespace orvane::testsupport {

std::expected<std::unique_ptr<PythonRedirectingBackend>, std::string>
PythonRedirectingBackend::start(const TestCertificateAuthority& authority, int redirectStatus,
                                const std::string& location) {
    const auto identity = authority.issueServerCertificate();
    // The script receives the folder, the status and the location, for example "307" and
    // "/landed". The callback captures identity by reference, which holds because
    // PythonPeer::start runs it before returning.
    auto peer = PythonPeer::start("redirecting_backend.py", {std::to_string(redirectStatus), location},
                                  [&identity](const std::filesystem::path& folder) {
                                      writeFile(folder / "certificate.pem", identity.certificatePem);
                                      writeFile(folder / "key.pem", identity.privateKeyPem);
                                  });
    if (!peer)
        return std::unexpected(peer.error());
    std::unique_ptr<PythonRedirectingBackend> backend(new PythonRedirectingBackend());
    backend->peer_ = std::move(*peer);
    return backend;
}

// Destroying peer_ stops the script.
PythonRedirectingBackend::~PythonRedirectingBackend() = default;

std::string PythonRedirectingBackend::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(peer_->port()) + path;
}

std::string PythonRedirectingBackend::errors() const {
    return peer_->errors();
}

std::vector<PythonRedirectedRequest> PythonRedirectingBackend::requests() const {
    std::vector<PythonRedirectedRequest> requests;
    // Only complete lines are read, yet a line that still fails to parse, or is not an object, is
    // skipped.
    for (const auto& line : peer_->lines("requests.jsonl")) {
        const auto entry = nlohmann::json::parse(line, nullptr, false);
        if (entry.is_discarded() || !entry.is_object()) {
            continue;
        }
        PythonRedirectedRequest request;
        request.method = entry.value("method", "");
        request.path = entry.value("path", "");
        if (const auto found = entry.find("authorization"); found != entry.end() && found->is_string()) {
            request.authorization = found->get<std::string>();
        }
        request.body = entry.value("body", "");
        // Header values that are not strings are dropped; the rest are copied under their recorded
        // names.
        if (const auto found = entry.find("headers"); found != entry.end() && found->is_object()) {
            for (const auto& [name, value] : found->items()) {
                if (value.is_string())
                    request.headers[name] = value.get<std::string>();
            }
        }
        requests.push_back(std::move(request));
    }
    return requests;
}

} // namespace orvane::testsupport
