/*
 * Turns supervisor messages into datagram bytes and back. encode writes the version, then a head
 * of kind and call id, then each body's fields in a fixed order through WireWriter. decode reads
 * the same order through WireReader, where every read gives none once the bytes run short. A
 * message is refused if any field fails, the kind is unknown or bytes are left over. The two
 * isCallTo functions sort bodies by direction; replies belong to neither.
 */
#include "platform/linux/ipc/SupervisorWire.h"

namespace orvane::platform::linux_host::supervisor_wire {
namespace {

// Builds a message by appending bytes; the only refusal is a text over kMaximumTextBytes, and
// nothing of it is written when refused.
class WireWriter {
public:
    void byte(std::uint8_t value) { bytes_.push_back(value); }
    // Lowest byte first: 0x0102 is written as 02 01 00 00 00 00 00 00.
    void number(std::uint64_t value) {
        for (int shift = 0; shift < 64; shift += 8)
            bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    // The size is checked before the cast, so the 32-bit length never truncates; "ab" is written
    // as 02 00 00 00 followed by 'a' and 'b', with no terminator.
    bool text(const std::string& value) {
        if (value.size() > kMaximumTextBytes)
            return false;
        const auto size = static_cast<std::uint32_t>(value.size());
        for (int shift = 0; shift < 32; shift += 8)
            bytes_.push_back(static_cast<std::uint8_t>(size >> shift));
        bytes_.insert(bytes_.end(), value.begin(), value.end());
        return true;
    }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

// Reads the span from the front, one cursor for all fields. decode drops the whole message on any
// failed read, so the offset left by a failure is never used again.
class WireReader {
public:
    explicit WireReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::optional<std::uint8_t> byte() {
        if (offset_ >= bytes_.size())
            return std::nullopt;
        return bytes_[offset_++];
    }
    // Only 0 and 1 are accepted; a byte of 2 fails instead of counting as true.
    std::optional<bool> flag() {
        auto value = byte();
        if (!value || *value > 1)
            return std::nullopt;
        return *value == 1;
    }
    std::optional<std::uint64_t> number() {
        // The offset never passes the span's size, so this difference cannot wrap below zero.
        if (bytes_.size() - offset_ < 8)
            return std::nullopt;
        std::uint64_t value = 0;
        for (int index = 0; index < 8; ++index)
            value |= static_cast<std::uint64_t>(bytes_[offset_ + index]) << (8 * index);
        offset_ += 8;
        return value;
    }
    std::optional<std::string> text() {
        if (bytes_.size() - offset_ < 4)
            return std::nullopt;
        std::uint32_t size = 0;
        for (int index = 0; index < 4; ++index)
            size |= static_cast<std::uint32_t>(bytes_[offset_ + index]) << (8 * index);
        offset_ += 4;
        // A declared length over 4096 is refused even when that many bytes follow, and a length
        // larger than what remains is refused too.
        if (size > kMaximumTextBytes || bytes_.size() - offset_ < size)
            return std::nullopt;
        std::string value(reinterpret_cast<const char*>(bytes_.data() + offset_), size);
        offset_ += size;
        return value;
    }
    // decode uses this to refuse trailing bytes after the last field.
    bool atEnd() const { return offset_ == bytes_.size(); }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t offset_ = 0;
};

// These values are the kind byte on the wire, so both ends must agree on every number.
enum class WireKind : std::uint8_t {
    bindTask = 1,
    heartbeat = 2,
    applyPressure = 3,
    reportMonitorHealth = 4,
    prepareForTermination = 5,
    textReply = 6,
    boolReply = 7,
};

} // namespace

std::optional<std::vector<std::uint8_t>> encode(const Message& message) {
    WireWriter out;
    out.byte(kVersion);
    bool ok = std::visit(
        [&](const auto& body) -> bool {
            using Value = std::decay_t<decltype(body)>;
            // Every message starts with 10 fixed bytes: a BoolReply true with call id 3 is 01 07
            // 03 00 00 00 00 00 00 00 01, 11 bytes in all.
            auto head = [&](WireKind kind) {
                out.byte(static_cast<std::uint8_t>(kind));
                out.number(message.callId);
            };
            if constexpr (std::is_same_v<Value, BindTask>) {
                head(WireKind::bindTask);
                // Only the flag is written here; the task itself travels beside the bytes as a
                // descriptor.
                out.byte(body.hasTask ? 1 : 0);
                // The && stops at the first text that is too long, and the partly written buffer
                // is then dropped.
                return out.text(body.bundleIdentifier) && out.text(body.buildIdentifier) && out.text(body.generation) &&
                       out.text(body.launchNonce);
            } else if constexpr (std::is_same_v<Value, Heartbeat>) {
                head(WireKind::heartbeat);
                if (!out.text(body.generation) || !out.text(body.launchNonce))
                    return false;
                out.number(body.ordinal);
                out.number(body.monotonicNanoseconds);
                return true;
            } else if constexpr (std::is_same_v<Value, ApplyPressure>) {
                head(WireKind::applyPressure);
                out.number(static_cast<std::uint64_t>(body.level));
                return out.text(body.generation);
            } else if constexpr (std::is_same_v<Value, ReportMonitorHealth>) {
                head(WireKind::reportMonitorHealth);
                return out.text(body.event) && out.text(body.generation);
            } else if constexpr (std::is_same_v<Value, PrepareForTermination>) {
                head(WireKind::prepareForTermination);
                if (!out.text(body.generation))
                    return false;
                out.byte(body.enforceDeadline ? 1 : 0);
                return true;
            } else if constexpr (std::is_same_v<Value, TextReply>) {
                head(WireKind::textReply);
                return out.text(body.text);
            } else {
                head(WireKind::boolReply);
                out.byte(body.value ? 1 : 0);
                return true;
            }
        },
        message.body);
    // A refused text discards everything written so far, so no partial message escapes.
    if (!ok)
        return std::nullopt;
    return out.take();
}

std::optional<Message> decode(std::span<const std::uint8_t> bytes) {
    // The limit is 6 * (4096 + 4) + 64 = 24664 bytes; anything longer is refused before any field
    // is read.
    if (bytes.size() > kMaximumMessageBytes)
        return std::nullopt;
    WireReader in(bytes);
    auto version = in.byte();
    auto kind = in.byte();
    auto callId = in.number();
    // A short head (under 10 bytes) or another version is refused before the kind is looked at.
    if (!version || *version != kVersion || !kind || !callId)
        return std::nullopt;
    std::optional<Body> body;
    // An unknown kind matches no case, leaves body empty, and is refused below.
    switch (static_cast<WireKind>(*kind)) {
    case WireKind::bindTask: {
        // Fields are read in encode's order; any failure leaves body empty.
        auto hasTask = in.flag();
        auto bundle = in.text();
        auto build = in.text();
        auto generation = in.text();
        auto nonce = in.text();
        if (hasTask && bundle && build && generation && nonce)
            body = BindTask{*hasTask, *bundle, *build, *generation, *nonce};
        break;
    }
    case WireKind::heartbeat: {
        auto generation = in.text();
        auto nonce = in.text();
        auto ordinal = in.number();
        auto nanoseconds = in.number();
        if (generation && nonce && ordinal && nanoseconds)
            body = Heartbeat{*generation, *nonce, *ordinal, *nanoseconds};
        break;
    }
    case WireKind::applyPressure: {
        auto level = in.number();
        auto generation = in.text();
        if (level && generation)
            body = ApplyPressure{static_cast<std::int64_t>(*level), *generation};
        break;
    }
    case WireKind::reportMonitorHealth: {
        auto event = in.text();
        auto generation = in.text();
        if (event && generation)
            body = ReportMonitorHealth{*event, *generation};
        break;
    }
    case WireKind::prepareForTermination: {
        auto generation = in.text();
        auto enforce = in.flag();
        if (generation && enforce)
            body = PrepareForTermination{*generation, *enforce};
        break;
    }
    case WireKind::textReply: {
        if (auto text = in.text())
            body = TextReply{*text};
        break;
    }
    case WireKind::boolReply: {
        if (auto value = in.flag())
            body = BoolReply{*value};
        break;
    }
    }
    // A message with a valid body and even one extra byte is refused, so each kind has exactly one
    // accepted length for its contents.
    if (!body || !in.atEnd())
        return std::nullopt;
    return Message{*callId, std::move(*body)};
}

// Bodies the helper accepts as calls; replies and the application's calls give false.
bool isCallToHelper(const Body& body) {
    return std::holds_alternative<BindTask>(body) || std::holds_alternative<Heartbeat>(body);
}

// Bodies the application accepts as calls; replies and the helper's calls give false.
bool isCallToApplication(const Body& body) {
    return std::holds_alternative<ApplyPressure>(body) || std::holds_alternative<ReportMonitorHealth>(body) ||
           std::holds_alternative<PrepareForTermination>(body);
}

} // namespace orvane::platform::linux_host::supervisor_wire
