#pragma once

#include "tests/support/PythonPeer.h"
#include "tests/support/TestCertificateAuthority.h"

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::testsupport {

// One request as the Python server read it.
struct PythonRedirectedRequest {
    std::string method;
    std::string path;
    std::optional<std::string> authorization;
    std::string body;
    std::map<std::string, std::string> headers; // names in lower case
};

// A Python standard-library HTTPS server (tests/support/programs/redirecting_backend.py) that answers every request
// with one redirection status pointing at a location (by default "/landed" on its own origin), and answers "/landed"
// itself with 201
// {"ok": true}: a peer we did not write, whose framing of a 3xx a client's redirect rule meets as it is.
class PythonRedirectingBackend {
public:
    // Starts the server with a certificate of `authority` and waits (real time, bounded) until it listens.
    [[nodiscard]] static std::expected<std::unique_ptr<PythonRedirectingBackend>, std::string>
    start(const TestCertificateAuthority& authority, int redirectStatus, const std::string& location = "/landed");
    ~PythonRedirectingBackend();
    PythonRedirectingBackend(const PythonRedirectingBackend&) = delete;
    PythonRedirectingBackend& operator=(const PythonRedirectingBackend&) = delete;

    // "https://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path) const;
    // Every request the server has answered so far, in order.
    std::vector<PythonRedirectedRequest> requests() const;
    std::string errors() const;

private:
    PythonRedirectingBackend() = default;

    std::unique_ptr<PythonPeer> peer_;
};

} // namespace orvane::testsupport
