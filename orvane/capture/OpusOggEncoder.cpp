#include "orvane/capture/OpusOggEncoder.h"

#include "orvane/capture/CaptureEncodingLimits.h"
#include "orvane/capture/LittleEndian.h"
#include "orvane/capture/OggPageWriter.h"

#include <opus/opus.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace orvane {
namespace {

void configure(int result) {
    if (result != OPUS_OK) {
        throw OpusOggEncoderError::encoderCtlFailed(result);
    }
}

} // namespace

void OpusOggEncoder::EncoderDeleter::operator()(OpusEncoder* encoder) const noexcept {
    opus_encoder_destroy(encoder);
}

OpusOggEncoder::OpusOggEncoder(platform::Crypto& random, AudioResampler resampler)
    : random_(&random), resampler_(resampler) {
    int error = OPUS_OK;
    encoder_.reset(opus_encoder_create(kSampleRate, kChannelCount, kApplication, &error));
    if (!encoder_ || error != OPUS_OK) {
        throw OpusOggEncoderError::encoderCreateFailed(error != OPUS_OK ? error : OPUS_INTERNAL_ERROR);
    }
    OpusEncoder* encoder = encoder_.get();
    configure(opus_encoder_ctl(encoder, OPUS_SET_BITRATE(kBitRate)));
    configure(opus_encoder_ctl(encoder, OPUS_SET_VBR(0)));
    configure(opus_encoder_ctl(encoder, OPUS_SET_SIGNAL(kSignal)));
    configure(opus_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(kComplexity)));
    // A decoder drops exactly this many samples from the start, so the decoded audio lines up with the capture.
    opus_int32 lookahead = 0;
    configure(opus_encoder_ctl(encoder, OPUS_GET_LOOKAHEAD(&lookahead)));
    preSkip_ = static_cast<int>(lookahead);
}

OpusOggEncoder::~OpusOggEncoder() = default;

std::vector<std::uint8_t> OpusOggEncoder::identificationHeader(int preSkip) {
    std::vector<std::uint8_t> header{'O', 'p', 'u', 's', 'H', 'e', 'a', 'd'};
    header.push_back(1); // version
    header.push_back(static_cast<std::uint8_t>(kChannelCount));
    appendLittleEndian(header, static_cast<std::uint32_t>(preSkip), 2);
    appendLittleEndian(header, kSampleRate, 4);
    appendLittleEndian(header, 0, 2); // output gain
    header.push_back(0);              // channel mapping family
    return header;
}

std::vector<std::uint8_t> OpusOggEncoder::commentHeader() {
    std::vector<std::uint8_t> header{'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
    appendLittleEndian(header, static_cast<std::uint32_t>(kVendor.size()), 4);
    header.insert(header.end(), kVendor.begin(), kVendor.end());
    appendLittleEndian(header, 0, 4); // user comment count
    return header;
}

// The samples at 48 kHz, followed by silence that covers the lookahead (so the last captured sample still comes out
// of a decoder) and fills the last 20 ms packet. An empty capture still gets one packet of silence: an Ogg Opus stream
// needs at least one real packet (a zero-byte packet is malformed), and its end granule makes it decode to nothing.
OpusOggEncoder::PreparedSamples OpusOggEncoder::prepareSamples(std::span<const float> samples,
                                                               double sampleRate) const {
    PreparedSamples prepared;
    if (std::abs(sampleRate - kSampleRate) < AudioResampler::kSameRateTolerance) {
        prepared.audio = samples;
    } else {
        prepared.resampled = resampler_.resample(samples, sampleRate, kSampleRate);
        prepared.audio = prepared.resampled;
    }
    const std::size_t wholePackets = prepared.audio.size() / kFrameSize;
    const auto rest = prepared.audio.subspan(wholePackets * kFrameSize);
    const std::size_t needed = rest.size() + static_cast<std::size_t>(preSkip_);
    prepared.paddedTail.assign(rest.begin(), rest.end());
    prepared.paddedTail.resize((needed + kFrameSize - 1) / kFrameSize * kFrameSize, 0.0f);
    return prepared;
}

const float* OpusOggEncoder::PreparedSamples::packet(std::size_t index) const {
    const std::size_t wholePackets = audio.size() / kFrameSize;
    return index < wholePackets ? audio.data() + index * kFrameSize
                                : paddedTail.data() + (index - wholePackets) * kFrameSize;
}

std::uint32_t OpusOggEncoder::drawSerialNumber() {
    std::array<std::uint8_t, 4> bytes{};
    if (auto drawn = random_->randomBytes(bytes); !drawn) {
        throw drawn.error();
    }
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void OpusOggEncoder::writeAudioPages(const PreparedSamples& prepared, OggPageWriter& writer) {
    // Every file starts from a fresh codec state, so a second encode on this object is a file of its own.
    if (const int reset = opus_encoder_ctl(encoder_.get(), OPUS_RESET_STATE); reset != OPUS_OK) {
        throw OpusOggEncoderError::encodeFailed(reset);
    }
    const std::size_t packetCount = prepared.packetCount();
    // Granule positions count the pre-skip. The last page ends at the last captured sample, which tells a decoder to
    // drop the padding after it.
    const std::uint64_t endGranule = static_cast<std::uint64_t>(preSkip_) + prepared.audio.size();
    std::vector<std::uint8_t> buffer(kMaximumPacketBytes, 0);
    for (std::size_t index = 0; index < packetCount; ++index) {
        const opus_int32 length =
            opus_encode_float(encoder_.get(), prepared.packet(index), kFrameSize, buffer.data(), kMaximumPacketBytes);
        if (length < 0) {
            throw OpusOggEncoderError::encodeFailed(length);
        }
        const auto size = static_cast<std::size_t>(std::min<opus_int32>(length, kMaximumPacketBytes));
        const bool last = index + 1 == packetCount;
        const std::uint64_t granule = last ? endGranule : static_cast<std::uint64_t>(kFrameSize) * (index + 1);
        writer.writePage(std::span(buffer).first(size), last ? OggPageWriter::kEndOfStream : 0, granule);
    }
}

std::vector<std::uint8_t> OpusOggEncoder::encode(std::span<const float> samples, double sampleRate) {
    if (auto reason = CaptureEncodingLimits::refusal(samples, sampleRate)) {
        throw OpusOggEncoderError::invalidInput(*reason);
    }
    const PreparedSamples prepared = prepareSamples(samples, sampleRate);

    OggPageWriter writer(drawSerialNumber());
    writer.reserve(prepared.packetCount() * kTypicalPageBytes + 2 * kTypicalPageBytes);
    writer.writePage(identificationHeader(preSkip_), OggPageWriter::kBeginningOfStream, 0);
    writer.writePage(commentHeader(), 0, 0);
    writeAudioPages(prepared, writer);
    return writer.takeBytes();
}

} // namespace orvane
