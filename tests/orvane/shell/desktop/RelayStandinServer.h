#pragma once

// The relay stand-in (tools/relay-standin) as a process of its own: the backend relay's dictation API on loopback
// HTTPS, answering every dictation with the next transcript of a scenario the test writes. The application reaches it
// over TLS as it reaches the real relay; the test reads the stand-in's addresses and certificate from the files it
// writes once it serves.

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::testsupport {

class RelayStandinServer {
public:
    // Starts the stand-in with these transcripts (in order; the last repeats), each dictation processing for
    // `processing`, and waits until it serves.
    [[nodiscard]] static std::expected<std::unique_ptr<RelayStandinServer>, std::string>
    start(const std::filesystem::path& folder, const std::vector<std::string>& transcripts,
          std::chrono::milliseconds processing);
    ~RelayStandinServer();
    RelayStandinServer(const RelayStandinServer&) = delete;
    RelayStandinServer& operator=(const RelayStandinServer&) = delete;

    // The primary endpoint and the relay route, as "https://127.0.0.1:<port>".
    const std::string& baseURL() const { return baseURL_; }
    const std::string& relayRouteBaseURL() const { return relayRouteBaseURL_; }
    // The certificate of the stand-in's own authority, which the client trusts.
    const std::string& certificatePem() const { return certificatePem_; }
    // What it printed (its last line counts the dictations served once it has stopped).
    std::string output() const;

private:
    RelayStandinServer() = default;
    std::filesystem::path folder_;
    pid_t pid_ = -1;
    std::string baseURL_;
    std::string relayRouteBaseURL_;
    std::string certificatePem_;
};

} // namespace orvane::testsupport
