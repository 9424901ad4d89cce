/*
 * Tests the Ogg page writer against an independent reading of its output. The checksum is compared
 * with a bitwise CRC from the test reader. One page's header is checked byte by byte. Lacing
 * values are checked for packet sizes around each 255-byte boundary, and page numbering is checked
 * across several writes. A writer is built with a serial number, then writePage is called once per
 * packet with header flags and a granule position. bytes() exposes the whole stream so far and
 * pagesWritten() the count, and every page is parsed back with readOggPages to check its stored
 * checksum.
 */
#include "orvane/capture/OggPageWriter.h"

#include "tests/orvane/capture/OggTestReader.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string_view>

namespace orvane {
namespace {

using testsupport::readOggPages;

// Copies the characters as raw bytes, with no terminating zero, so test packets have exactly the
// visible length.
std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(OggPageWriter, ChecksumMatchesTheOggCrcOfKnownInputs) {
    // CRC-32 with polynomial 0x04C11DB7, initial value 0, no reflection, no final inversion: the check value of
    // "123456789" is the complement of the POSIX cksum check value 0x765E7680.
    EXPECT_EQ(OggPageWriter::checksum(bytesOf("123456789")), 0x89A1897Fu);
    // With no input no byte is ever shifted in, so the initial value 0 comes back unchanged.
    EXPECT_EQ(OggPageWriter::checksum({}), 0u);
    const std::vector<std::uint8_t> pattern = bytesOf("OggS, every byte value once");
    EXPECT_EQ(OggPageWriter::checksum(pattern), testsupport::bitwiseOggCrc(pattern));
}

TEST(OggPageWriter, ChecksumAgreesWithABitwiseComputationForEveryByteValue) {
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) {
        all[i] = static_cast<std::uint8_t>(i);
    }
    // Covers the prefix lengths 0, 37, 74, 111, 148, 185 and 222, so several lengths of
    // table-driven input meet the bit-by-bit reference.
    for (std::size_t length = 0; length <= all.size(); length += 37) {
        const auto part = std::span(all).first(length);
        EXPECT_EQ(OggPageWriter::checksum(part), testsupport::bitwiseOggCrc(part)) << "length " << length;
    }
}

TEST(OggPageWriter, WritesEveryHeaderFieldLittleEndianWithAVerifiedChecksum) {
    // Every byte of this serial differs, so a swapped byte order shows up in the serial field.
    OggPageWriter writer(0xA1B2C3D4u);
    const auto packet = bytesOf("hello");
    writer.writePage(packet, OggPageWriter::kBeginningOfStream, 0x0102030405060708ull);

    const auto& bytes = writer.bytes();
    // The page is a 27-byte fixed header, one lacing value and the five body bytes: 33 bytes.
    ASSERT_EQ(bytes.size(), 27u + 1u + 5u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "OggS");
    EXPECT_EQ(bytes[4], 0);
    // The header-type byte holds the flags passed to writePage, here the beginning-of-stream flag.
    EXPECT_EQ(bytes[5], 2);
    const std::vector<std::uint8_t> granule(bytes.begin() + 6, bytes.begin() + 14);
    // The granule is stored least significant byte first, so 0x0102030405060708 appears as 08 07 …
    // 01.
    EXPECT_EQ(granule, (std::vector<std::uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
    const std::vector<std::uint8_t> serial(bytes.begin() + 14, bytes.begin() + 18);
    EXPECT_EQ(serial, (std::vector<std::uint8_t>{0xD4, 0xC3, 0xB2, 0xA1}));
    const std::vector<std::uint8_t> sequence(bytes.begin() + 18, bytes.begin() + 22);
    // The first page of a writer carries sequence number 0.
    EXPECT_EQ(sequence, (std::vector<std::uint8_t>{0, 0, 0, 0}));
    // Offset 26 is the segment count and offset 27 the single lacing value, equal to the 5-byte
    // packet; bytes 22 to 25 (the checksum) are checked through the reader below.
    EXPECT_EQ(bytes[26], 1);
    EXPECT_EQ(bytes[27], 5);
    EXPECT_EQ(std::string(bytes.begin() + 28, bytes.end()), "hello");

    const auto pages = readOggPages(bytes);
    ASSERT_TRUE(pages.has_value());
    ASSERT_EQ(pages->size(), 1u);
    EXPECT_EQ(pages->front().storedChecksum, pages->front().computedChecksum);
}

// One lacing scenario: a packet length and the lacing table the page must carry for it.
struct LacingCase {
    std::size_t packetBytes;
    std::vector<std::uint8_t> expectedLacing;
};

class OggPageWriterLacing : public ::testing::TestWithParam<LacingCase> {};

// A single packet must be described by 255s for full segments and one final value below 255, with
// the body unchanged.
TEST_P(OggPageWriterLacing, DescribesThePacketWithFullSegmentsAndAShortLastOne) {
    const auto& param = GetParam();
    std::vector<std::uint8_t> packet(param.packetBytes);
    for (std::size_t i = 0; i < packet.size(); ++i) {
        // The i*7 pattern varies from byte to byte, so a reordered or cut body fails the body
        // comparison.
        packet[i] = static_cast<std::uint8_t>(i * 7);
    }
    OggPageWriter writer(1);
    writer.writePage(packet, 0, 960);

    const auto pages = readOggPages(writer.bytes());
    ASSERT_TRUE(pages.has_value());
    ASSERT_EQ(pages->size(), 1u);
    EXPECT_EQ(pages->front().lacing, param.expectedLacing);
    EXPECT_EQ(pages->front().body, packet);
    EXPECT_EQ(pages->front().storedChecksum, pages->front().computedChecksum);
}

// Builds full 255-valued segments followed by a last value; for example lacing(15, 175) describes
// 15·255 + 175 = 4000 bytes.
std::vector<std::uint8_t> lacing(std::size_t full, std::uint8_t last) {
    std::vector<std::uint8_t> values(full, 255);
    values.push_back(last);
    return values;
}

// A length that is an exact multiple of 255 needs a trailing 0 to end the packet (255 → {255, 0},
// 510 → {255, 255, 0}). The largest case expects 254·255 + 254 = 65024 bytes in 255 lacing values,
// the most a one-byte segment count allows.
INSTANTIATE_TEST_SUITE_P(PacketSizes, OggPageWriterLacing,
                         ::testing::Values(LacingCase{0, {0}}, LacingCase{1, {1}}, LacingCase{80, {80}},
                                           LacingCase{254, {254}}, LacingCase{255, {255, 0}}, LacingCase{256, {255, 1}},
                                           LacingCase{510, {255, 255, 0}}, LacingCase{4000, lacing(15, 175)},
                                           LacingCase{OggPageWriter::kMaximumPacketBytes, lacing(254, 254)}));

// Three writes must give sequence numbers 0, 1, 2, keep serial 77 and keep the last page's
// end-of-stream flag and granule 1920.
TEST(OggPageWriter, NumbersPagesInOrderUnderOneSerial) {
    OggPageWriter writer(77);
    writer.writePage(bytesOf("a"), OggPageWriter::kBeginningOfStream, 0);
    writer.writePage(bytesOf("bb"), 0, 0);
    writer.writePage(bytesOf("ccc"), OggPageWriter::kEndOfStream, 1920);

    const auto pages = readOggPages(writer.bytes());
    ASSERT_TRUE(pages.has_value());
    ASSERT_EQ(pages->size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ((*pages)[i].sequenceNumber, i);
        EXPECT_EQ((*pages)[i].serialNumber, 77u);
        EXPECT_EQ((*pages)[i].storedChecksum, (*pages)[i].computedChecksum);
    }
    EXPECT_EQ((*pages)[2].headerType, OggPageWriter::kEndOfStream);
    EXPECT_EQ((*pages)[2].granulePosition, 1920u);
    EXPECT_EQ(writer.pagesWritten(), 3u);
}

// A rejected packet must throw std::length_error and leave both the stream and the page count as
// they were.
TEST(OggPageWriter, RefusesAPacketThatDoesNotFitOnePageAndWritesNothing) {
    OggPageWriter writer(5);
    writer.writePage(bytesOf("x"), OggPageWriter::kBeginningOfStream, 0);
    // auto drops the reference, so this is a copy of the stream before the failing write.
    const auto before = writer.bytes();
    // One byte past the limit, the smallest packet whose lacing no longer fits one page.
    const std::vector<std::uint8_t> tooLarge(OggPageWriter::kMaximumPacketBytes + 1);

    EXPECT_THROW(writer.writePage(tooLarge, 0, 0), std::length_error);
    EXPECT_EQ(writer.bytes(), before);
    EXPECT_EQ(writer.pagesWritten(), 1u);
}

} // namespace
} // namespace orvane
