#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvane {
namespace platform {
struct HttpResponse;
}

// The direct server's answer to a probe upload: {"ok": true, "bytes_received": <count>}; other keys are ignored.
struct DirectProbeReceipt {
    static constexpr std::size_t kReplyLimit = 4096;

    bool ok = false;
    std::int64_t bytesReceived = 0;

    // True only for status 200, the MIME type "application/json", a body of at most 4096 bytes that decodes as a
    // receipt, "ok" true and exactly `expected` bytes received.
    static bool verify(std::string_view body, const platform::HttpResponse& response, std::int64_t expected);
};

} // namespace orvane
