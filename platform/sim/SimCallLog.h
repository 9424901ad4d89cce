#pragma once

#include "concurrency/Clocks.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform::sim {

// What the simulated ports were asked, in order, with the virtual time of each call. Tests count calls ("how often
// was AXValue read") and check their order.
struct SimCall {
    concurrency::ContinuousInstant at;
    std::string operation; // "workspace.activate", "pasteboard.clear", "ax.read" …
    std::string detail;    // an attribute name, a type, a URL …
    std::int32_t pid = 0;
};

class SimCallLog {
public:
    void record(concurrency::ContinuousInstant at, std::string_view operation, std::string_view detail = {},
                std::int32_t pid = 0);

    const std::vector<SimCall>& calls() const { return calls_; }
    std::size_t count(std::string_view operation) const;
    std::size_t count(std::string_view operation, std::string_view detail) const;
    std::size_t count(std::string_view operation, std::string_view detail, std::int32_t pid) const;
    std::vector<SimCall> matching(std::string_view operation) const;
    void clear() { calls_.clear(); }
    // Turned off, nothing is kept (for long benchmark runs).
    void setEnabled(bool enabled) { enabled_ = enabled; }

private:
    std::vector<SimCall> calls_;
    bool enabled_ = true;
};

} // namespace orvane::platform::sim
