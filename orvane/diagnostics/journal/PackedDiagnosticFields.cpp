/*
 * Interns field keys as small numbers and packs each field map into one string of varint key
 * number, varint value length and raw value bytes. `unpack` reverses this through the same
 * packer's key table, so only the packer that made a string can read it.
 */
#include "orvane/diagnostics/journal/PackedDiagnosticFields.h"

namespace orvane {
namespace {

// Seven bits a byte, the low ones first; the high bit says another byte follows.
void appendVarint(std::string& out, std::size_t value) {
    // Example: 300 is written as 0xAC 0x02, that is, the low seven bits 0x2C with the continuation
    // bit set, then 2.
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

std::size_t readVarint(std::string_view packed, std::size_t& at) {
    std::size_t value = 0;
    for (int shift = 0; at < packed.size(); shift += 7) {
        const auto byte = static_cast<unsigned char>(packed[at++]);
        value |= static_cast<std::size_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) {
            break;
        }
    }
    return value;
}

} // namespace

std::uint32_t DiagnosticFieldPacker::keyNumber(const std::string& key) {
    if (const auto found = numbers_.find(key); found != numbers_.end()) {
        return found->second;
    }
    // Numbers are given out in first-seen order and are never reused or removed.
    const auto number = static_cast<std::uint32_t>(keys_.size());
    keys_.push_back(key);
    numbers_.emplace(key, number);
    return number;
}

std::string DiagnosticFieldPacker::pack(const DiagnosticFields& fields) {
    std::string packed;
    for (const auto& [key, value] : fields) {
        appendVarint(packed, keyNumber(key));
        appendVarint(packed, value.size());
        packed += value;
    }
    return packed;
}

std::map<std::string, std::string> DiagnosticFieldPacker::unpack(std::string_view packed) const {
    std::map<std::string, std::string> fields;
    std::size_t at = 0;
    while (at < packed.size()) {
        const auto number = readVarint(packed, at);
        const auto length = readVarint(packed, at);
        // substr clamps a length that runs past the end, and `at` advances only by what was read,
        // so truncated input ends the loop.
        const auto value = packed.substr(at, length);
        at += value.size();
        if (number < keys_.size()) {
            // Unknown numbers are skipped. The end hint suits keys that arrive in ascending order.
            fields.emplace_hint(fields.end(), keys_[number], std::string(value));
        }
    }
    return fields;
}

} // namespace orvane
