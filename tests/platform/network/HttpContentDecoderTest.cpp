#include "platform/linux/network/HttpContentDecoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

using orvane::platform::linux_host::HttpContentDecoder;

namespace {

std::string gzipOfContentDecoderTest(const std::string& plain) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&stream, plain.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    stream.avail_in = static_cast<uInt>(plain.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A body of a few tens of kilobytes that inflates to 16 MiB comes out in pieces of the size asked for, never all at
// once: what the transport holds at a time is one piece, whatever the ratio.
TEST(HttpContentDecoder, AHighlyCompressedBodyInflatesOnePieceAtATime) {
    constexpr std::size_t kInflated = 16u << 20;
    constexpr std::size_t kPiece = 64u << 10;
    const std::string wire = gzipOfContentDecoderTest(std::string(kInflated, 'a'));
    ASSERT_LT(wire.size(), kPiece);
    auto decoder = HttpContentDecoder::forEncoding("gzip");
    ASSERT_TRUE(decoder);
    ASSERT_TRUE(decoder->feed(wire));
    std::string piece;
    std::size_t total = 0;
    std::size_t largest = 0;
    for (;;) {
        ASSERT_TRUE(decoder->next(piece, kPiece));
        if (piece.empty())
            break;
        ASSERT_EQ(piece.find_first_not_of('a'), std::string::npos);
        largest = std::max(largest, piece.size());
        total += piece.size();
    }
    EXPECT_EQ(total, kInflated);
    EXPECT_EQ(largest, kPiece);
    EXPECT_TRUE(decoder->isComplete());
}

TEST(HttpContentDecoder, DataThatIsNotInTheCodingFails) {
    auto decoder = HttpContentDecoder::forEncoding("gzip");
    ASSERT_TRUE(decoder);
    const std::string garbage = "this is not gzip at all";
    std::string piece;
    EXPECT_FALSE(decoder->feed(garbage) && decoder->next(piece, 1024));
}

} // namespace
