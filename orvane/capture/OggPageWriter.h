#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orvane {

// Writes one logical Ogg bitstream into memory, one packet per page. The caller decides header types and granule
// positions; the writer keeps the serial number and the page sequence and computes the checksum of every page.
class OggPageWriter {
public:
    // Header type flags of a page.
    static constexpr std::uint8_t kContinuedPacket = 0x01;
    static constexpr std::uint8_t kBeginningOfStream = 0x02;
    static constexpr std::uint8_t kEndOfStream = 0x04;

    // A page holds at most 255 lacing values, and a packet that ends on this page needs a final value below 255.
    static constexpr std::size_t kMaximumPacketBytes = 255 * 254 + 254;
    static constexpr std::size_t kHeaderBytes = 27;

    explicit OggPageWriter(std::uint32_t serialNumber) : serialNumber_(serialNumber) {}

    // Appends a page carrying exactly `packet` (which may be empty). Throws std::length_error when the packet does not
    // fit one page; the stream is unchanged then.
    void writePage(std::span<const std::uint8_t> packet, std::uint8_t headerType, std::uint64_t granulePosition);

    void reserve(std::size_t bytes) { bytes_.reserve(bytes); }

    std::uint32_t serialNumber() const noexcept { return serialNumber_; }
    std::uint32_t pagesWritten() const noexcept { return nextSequenceNumber_; }
    const std::vector<std::uint8_t>& bytes() const noexcept { return bytes_; }
    std::vector<std::uint8_t> takeBytes() noexcept { return std::move(bytes_); }

    // The Ogg CRC-32: polynomial 0x04C11DB7, initial value 0, no reflection, no final inversion.
    static std::uint32_t checksum(std::span<const std::uint8_t> data) noexcept;

private:
    std::uint32_t serialNumber_;
    std::uint32_t nextSequenceNumber_ = 0;
    std::vector<std::uint8_t> bytes_;
};

} // namespace orvane
