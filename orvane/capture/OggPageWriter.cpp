/*
 * Builds Ogg pages in memory. writePage lays out the header, the lacing values and the packet,
 * then computes the CRC-32 over the whole page and stamps it into the header. The CRC uses a
 * 256-entry table computed at compile time, read once per byte in checksum. The sequence number
 * rises by one per written page, and the serial number is fixed at construction.
 */
#include "orvane/capture/OggPageWriter.h"

#include "orvane/capture/LittleEndian.h"

#include <array>
#include <stdexcept>
#include <string>

namespace orvane {
namespace {

constexpr std::uint32_t kCrcPolynomial = 0x04C11DB7u;
// The checksum's place in the header: 4 bytes of capture pattern + 1 version + 1 header type + 8
// granule + 4 serial + 4 sequence = 22.
constexpr std::size_t kChecksumOffset = 22;

// Each entry is the CRC register after one byte, placed in the top 8 bits, goes through eight
// MSB-first polynomial steps.
constexpr std::array<std::uint32_t, 256> makeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t index = 0; index < 256; ++index) {
        std::uint32_t value = index << 24;
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 0x80000000u) != 0 ? (value << 1) ^ kCrcPolynomial : value << 1;
        }
        table[index] = value;
    }
    return table;
}

// Built once, at compile time, and shared by every writer.
constexpr std::array<std::uint32_t, 256> kCrcTable = makeCrcTable();

} // namespace

std::uint32_t OggPageWriter::checksum(std::span<const std::uint8_t> data) noexcept {
    std::uint32_t crc = 0;
    for (std::uint8_t byte : data) {
        // The register's top byte combined with the next input byte picks the table entry; the
        // register shifts left by one byte.
        crc = (crc << 8) ^ kCrcTable[((crc >> 24) ^ byte) & 0xFFu];
    }
    return crc;
}

void OggPageWriter::writePage(std::span<const std::uint8_t> packet, std::uint8_t headerType,
                              std::uint64_t granulePosition) {
    if (packet.size() > kMaximumPacketBytes) {
        throw std::length_error("Ogg packet of " + std::to_string(packet.size()) + " bytes does not fit one page");
    }
    // One lacing value per full 255 bytes plus a final value below 255. A 300-byte packet gives 2
    // values (255, 45), a 510-byte one gives 3 (255, 255, 0), and an empty packet gives 1 (0); the
    // largest allowed packet, 65024 bytes, gives 255.
    const std::size_t segmentCount = packet.size() / 255 + 1;
    const std::size_t pageStart = bytes_.size();
    bytes_.reserve(pageStart + kHeaderBytes + segmentCount + packet.size());

    bytes_.insert(bytes_.end(), {'O', 'g', 'g', 'S'});
    bytes_.push_back(0); // stream structure version
    bytes_.push_back(headerType);
    appendLittleEndian(bytes_, granulePosition, 8);
    appendLittleEndian(bytes_, serialNumber_, 4);
    appendLittleEndian(bytes_, nextSequenceNumber_, 4);
    appendLittleEndian(bytes_, 0, 4); // checksum, filled in below
    bytes_.push_back(static_cast<std::uint8_t>(segmentCount));
    bytes_.insert(bytes_.end(), segmentCount - 1, std::uint8_t{255});
    bytes_.push_back(static_cast<std::uint8_t>(packet.size() % 255));
    bytes_.insert(bytes_.end(), packet.begin(), packet.end());

    // The checksum covers the whole page with its own field still zero, and is then written least
    // significant byte first at offset 22.
    const std::uint32_t crc = checksum(std::span(bytes_).subspan(pageStart));
    for (int i = 0; i < 4; ++i) {
        bytes_[pageStart + kChecksumOffset + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    }
    ++nextSequenceNumber_;
}

} // namespace orvane
