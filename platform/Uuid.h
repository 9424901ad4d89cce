#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::platform {

// A 128-bit identifier. Random ones are version 4 (see Crypto::randomUuid).
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F": the platform's usual text form.
    std::string upperString() const;
    // "e621e1f8-c36c-495a-93fc-0c247a3e6e5f": the form used for generation, nonce and epoch identifiers.
    std::string lowerString() const;

    // Accepts the 8-4-4-4-12 hexadecimal form in either case; none for anything else (no braces, no trimming).
    static std::optional<Uuid> parse(std::string_view text);
    // Sets the version (4) and variant (RFC 4122) bits of 16 random bytes.
    static Uuid fromRandomBytes(std::array<std::uint8_t, 16> random);

    int version() const { return bytes[6] >> 4; }

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

} // namespace orvane::platform
