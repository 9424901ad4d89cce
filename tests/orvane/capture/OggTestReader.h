/*
 * Test helpers that turn a byte stream back into page records. readOggPages walks the span one
 * page at a time. For each page it reads the header fields little-endian, takes the lacing table
 * and the body it sizes, and recomputes the checksum with bitwiseOggCrc over a copy whose checksum
 * field is zeroed. Pages with mismatched checksums are still returned, so tests compare
 * storedChecksum with computedChecksum themselves. A truncated page or a missing capture pattern
 * makes the whole result empty.
 */
#pragma once

// An independent reader of Ogg pages for tests: parses every field, checks the capture pattern and recomputes each
// checksum bit by bit (not with the writer's table).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvane::testsupport {

// One parsed page: the raw header fields, the checksum as stored and as recomputed, the lacing
// table and the body bytes.
struct OggTestPage {
    std::uint8_t version = 0;
    std::uint8_t headerType = 0;
    std::uint64_t granulePosition = 0;
    std::uint32_t serialNumber = 0;
    std::uint32_t sequenceNumber = 0;
    std::uint32_t storedChecksum = 0;
    std::uint32_t computedChecksum = 0;
    std::vector<std::uint8_t> lacing;
    std::vector<std::uint8_t> body;
};

// Most-significant-bit first: each byte is XORed into the top eight bits, then eight shifts each
// XOR in the polynomial when the bit shifted out was set. The start value is 0 and nothing is
// reflected or inverted at the end.
inline std::uint32_t bitwiseOggCrc(std::span<const std::uint8_t> data) {
    std::uint32_t crc = 0;
    for (std::uint8_t byte : data) {
        crc ^= static_cast<std::uint32_t>(byte) << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
    }
    return crc;
}

// Assembles count bytes with byte i going to bits 8i to 8i+7. There is no bounds check, so callers
// first make sure offset + count lies within bytes.
inline std::uint64_t readLittleEndian(std::span<const std::uint8_t> bytes, std::size_t offset, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) {
        value |= static_cast<std::uint64_t>(bytes[offset + i]) << (8 * i);
    }
    return value;
}

// All pages of the stream, or none when the bytes are not a well-formed sequence of pages.
inline std::optional<std::vector<OggTestPage>> readOggPages(std::span<const std::uint8_t> bytes) {
    std::vector<OggTestPage> pages;
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        // The 27-byte fixed header must be present before the four capture-pattern bytes and
        // fields up to offset 26 are read.
        if (bytes.size() - offset < 27 || std::string(bytes.begin() + offset, bytes.begin() + offset + 4) != "OggS") {
            return std::nullopt;
        }
        OggTestPage page;
        page.version = bytes[offset + 4];
        page.headerType = bytes[offset + 5];
        page.granulePosition = readLittleEndian(bytes, offset + 6, 8);
        page.serialNumber = static_cast<std::uint32_t>(readLittleEndian(bytes, offset + 14, 4));
        page.sequenceNumber = static_cast<std::uint32_t>(readLittleEndian(bytes, offset + 18, 4));
        page.storedChecksum = static_cast<std::uint32_t>(readLittleEndian(bytes, offset + 22, 4));
        // The segment count is one byte, so a page has at most 255 lacing values.
        const std::size_t segments = bytes[offset + 26];
        // The lacing table must also be complete before it is copied.
        if (bytes.size() - offset < 27 + segments) {
            return std::nullopt;
        }
        page.lacing.assign(bytes.begin() + offset + 27, bytes.begin() + offset + 27 + segments);
        std::size_t bodySize = 0;
        // The body length is the sum of the lacing values, at most 255·255 bytes.
        for (auto value : page.lacing) {
            bodySize += value;
        }
        // For the 5-byte "hello" page this is 27 + 1 + 5 = 33.
        const std::size_t pageSize = 27 + segments + bodySize;
        if (bytes.size() - offset < pageSize) {
            return std::nullopt;
        }
        page.body.assign(bytes.begin() + offset + 27 + segments, bytes.begin() + offset + pageSize);
        std::vector<std::uint8_t> copy(bytes.begin() + offset, bytes.begin() + offset + pageSize);
        // The checksum is defined over the page with its own field at offsets 22–25 set to zero,
        // so the copy is zeroed there before recomputing.
        copy[22] = copy[23] = copy[24] = copy[25] = 0;
        page.computedChecksum = bitwiseOggCrc(copy);
        pages.push_back(std::move(page));
        // The loop only ends cleanly when the last page ends exactly at the end of the span;
        // leftover bytes fail one of the length checks.
        offset += pageSize;
    }
    return pages;
}

} // namespace orvane::testsupport
