/*
 * Converts between bytes and standard padded Base64. Encoding packs each three input bytes into a
 * 24-bit group and emits four alphabet characters, then pads a short tail with '='. Decoding
 * reverses this through a lookup table built at compile time. It rejects any length that is not a
 * multiple of four and any character outside the alphabet. Padding is honoured only in the final
 * group.
 */
#include "orvane/foundation/Base64.h"

#include <array>
#include <cstdint>

namespace orvane {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte starts at -1 and only the 64 alphabet characters get their index, so '=', white space
// and every other byte decode as invalid.
constexpr std::array<std::int8_t, 256> makeDecodeTable() {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr auto kDecodeTable = makeDecodeTable();

} // namespace

std::string base64Encode(std::string_view bytes) {
    std::string out;
    // Four characters per started group of three, e.g. 4 bytes reserve (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = (std::uint32_t(std::uint8_t(bytes[i])) << 16) |
                                    (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) | std::uint8_t(bytes[i + 2]);
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += kAlphabet[(group >> 6) & 63];
        out += kAlphabet[group & 63];
    }
    // One or two leftover bytes are zero-extended into a group, e.g. "M" gives "TQ==" and "Ma"
    // gives "TWE=".
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t group = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (rest == 2)
            group |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Only the last group may count '=' characters, and only at its end; an '=' anywhere else
        // reaches the table lookup and fails as invalid.
        const std::size_t padding = last ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4 - padding; ++j) {
            const std::int8_t value = kDecodeTable[static_cast<unsigned char>(text[i + j])];
            if (value < 0)
                return std::nullopt;
            group = (group << 6) | std::uint32_t(value);
        }
        // Realigns the short group to 24 bits before bytes are taken, e.g. "TWE=" decodes 18 bits,
        // shifts by 6 and yields the two bytes "Ma".
        group <<= 6 * padding;
        out += char((group >> 16) & 0xFF);
        if (padding < 2)
            out += char((group >> 8) & 0xFF);
        if (padding < 1)
            out += char(group & 0xFF);
    }
    return out;
}

} // namespace orvane
