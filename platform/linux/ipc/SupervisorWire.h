#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace orvane::platform::linux_host {

// The messages of the supervisor connection, one per datagram of the SOCK_SEQPACKET socket:
//   byte 0  protocol version (1)
//   byte 1  kind
//   bytes 2-9  call id (little-endian), the id a reply answers
//   then the fields of the kind: texts as a 32-bit length and the bytes, numbers as 64-bit little-endian, flags as one
//   byte 0 or 1. A bind's task, when it has one, travels beside the message as a descriptor (SCM_RIGHTS).
// Decoding refuses anything else: an unknown version or kind, a text longer than its limit, a short or long message.
namespace supervisor_wire {

inline constexpr std::uint8_t kVersion = 1;
inline constexpr std::size_t kMaximumTextBytes = 4096;
inline constexpr std::size_t kMaximumMessageBytes = 6 * (kMaximumTextBytes + 4) + 64;

struct BindTask {
    bool hasTask = false;
    std::string bundleIdentifier;
    std::string buildIdentifier;
    std::string generation;
    std::string launchNonce;
    bool operator==(const BindTask&) const = default;
};
struct Heartbeat {
    std::string generation;
    std::string launchNonce;
    std::uint64_t ordinal = 0;
    std::uint64_t monotonicNanoseconds = 0;
    bool operator==(const Heartbeat&) const = default;
};
struct ApplyPressure {
    std::int64_t level = 0;
    std::string generation;
    bool operator==(const ApplyPressure&) const = default;
};
struct ReportMonitorHealth {
    std::string event;
    std::string generation;
    bool operator==(const ReportMonitorHealth&) const = default;
};
struct PrepareForTermination {
    std::string generation;
    bool enforceDeadline = false;
    bool operator==(const PrepareForTermination&) const = default;
};
struct TextReply {
    std::string text;
    bool operator==(const TextReply&) const = default;
};
struct BoolReply {
    bool value = false;
    bool operator==(const BoolReply&) const = default;
};

using Body =
    std::variant<BindTask, Heartbeat, ApplyPressure, ReportMonitorHealth, PrepareForTermination, TextReply, BoolReply>;

struct Message {
    std::uint64_t callId = 0;
    Body body;
    bool operator==(const Message&) const = default;
};

// None when a text exceeds its limit (nothing of it is sent).
std::optional<std::vector<std::uint8_t>> encode(const Message& message);
std::optional<Message> decode(std::span<const std::uint8_t> bytes);

// Calls the application sends and the helper receives, and the other way round.
bool isCallToHelper(const Body& body);
bool isCallToApplication(const Body& body);

} // namespace supervisor_wire
} // namespace orvane::platform::linux_host
