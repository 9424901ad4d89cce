#pragma once

#include "concurrency/Error.h"
#include "orvane/capture/AudioResampler.h"
#include "platform/Crypto.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct OpusEncoder;

namespace orvane {

class OggPageWriter;

enum class OpusOggEncoderErrorCode {
    encoderCreateFailed,
    encoderCtlFailed,
    encodeFailed,
    invalidInput, // the capture cannot be encoded at all (see CaptureEncodingLimits)
};

class OpusOggEncoderError : public CodedError<OpusOggEncoderErrorCode> {
public:
    static OpusOggEncoderError encoderCreateFailed(std::int32_t code) {
        return {OpusOggEncoderErrorCode::encoderCreateFailed,
                "Failed to create Opus encoder (libopus error " + std::to_string(code) + ").", code};
    }
    static OpusOggEncoderError encoderCtlFailed(std::int32_t code) {
        return {OpusOggEncoderErrorCode::encoderCtlFailed,
                "Failed to configure Opus encoder (libopus error " + std::to_string(code) + ").", code};
    }
    static OpusOggEncoderError encodeFailed(std::int32_t code) {
        return {OpusOggEncoderErrorCode::encodeFailed,
                "Opus frame encoding failed (libopus error " + std::to_string(code) + ").", code};
    }
    static OpusOggEncoderError invalidInput(const std::string& reason) {
        return {OpusOggEncoderErrorCode::invalidInput, "Unable to encode the captured audio as Opus: " + reason + ".",
                0};
    }

    // The libopus error code of the first three cases (negative); 0 for invalidInput.
    std::int32_t libopusError() const noexcept { return libopusError_; }

private:
    OpusOggEncoderError(OpusOggEncoderErrorCode code, std::string description, std::int32_t libopusError)
        : CodedError(code, std::move(description)), libopusError_(libopusError) {}

    std::int32_t libopusError_;
};

// Turns one finished capture (mono float samples at any rate) into a complete Ogg Opus file in memory: 48 kHz mono
// voice at a constant 32 kbit/s in 20 ms packets, one packet per Ogg page. Create one per request and call encode once.
class OpusOggEncoder {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kChannelCount = 1;
    static constexpr int kApplication = 2048; // OPUS_APPLICATION_VOIP
    static constexpr int kBitRate = 32000;
    static constexpr int kSignal = 3001; // OPUS_SIGNAL_VOICE
    static constexpr int kComplexity = 5;
    static constexpr int kFrameSize = 960;
    static constexpr int kMaximumPacketBytes = 4000;
    static constexpr std::string_view kVendor = "Orvane";
    // A 32 kbit/s packet of 20 ms is 80 bytes; with its page header about 110.
    static constexpr std::size_t kTypicalPageBytes = 112;

    // Creates and configures the libopus encoder. Throws OpusOggEncoderError (encoderCreateFailed, encoderCtlFailed).
    // `random` draws each file's serial number; `resampler` brings other rates to 48 kHz.
    OpusOggEncoder(platform::Crypto& random, AudioResampler resampler);
    ~OpusOggEncoder();
    OpusOggEncoder(const OpusOggEncoder&) = delete;
    OpusOggEncoder& operator=(const OpusOggEncoder&) = delete;

    // The bytes of the Ogg Opus file. Throws OpusOggEncoderError, AudioResamplerError from resampling, or CryptoError
    // when no serial number can be drawn. Nothing partial is ever returned.
    std::vector<std::uint8_t> encode(std::span<const float> samples, double sampleRate);

    // Samples a decoder drops at the start: the encoder's real lookahead, as written into the identification header.
    int preSkip() const noexcept { return preSkip_; }

    // The two header packets, as they appear in the stream.
    static std::vector<std::uint8_t> identificationHeader(int preSkip);
    static std::vector<std::uint8_t> commentHeader();

private:
    struct EncoderDeleter {
        void operator()(OpusEncoder* encoder) const noexcept;
    };

    // The capture at 48 kHz: its whole packets are read where they lie (the caller's samples, or the resampled copy),
    // and only the rest, padded with silence, is copied.
    struct PreparedSamples {
        std::vector<float> resampled;  // empty when the capture already is at 48 kHz
        std::span<const float> audio;  // the capture at 48 kHz
        std::vector<float> paddedTail; // what follows its last whole packet, padded to whole packets
        std::size_t packetCount() const { return audio.size() / kFrameSize + paddedTail.size() / kFrameSize; }
        const float* packet(std::size_t index) const;
    };

    PreparedSamples prepareSamples(std::span<const float> samples, double sampleRate) const;
    void writeAudioPages(const PreparedSamples& prepared, OggPageWriter& writer);
    std::uint32_t drawSerialNumber();

    std::unique_ptr<OpusEncoder, EncoderDeleter> encoder_;
    platform::Crypto* random_;
    AudioResampler resampler_;
    int preSkip_ = 0;
};

} // namespace orvane
