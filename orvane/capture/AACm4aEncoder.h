#pragma once

#include "concurrency/Error.h"
#include "orvane/capture/AudioResampler.h"
#include "platform/Crypto.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/audio/AacFileWriter.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orvane {

enum class AACm4aEncoderErrorCode {
    writerUnavailable,
    writeFailed,
    fileReadFailed,
    bufferAllocationFailed,
    invalidInput, // the capture cannot be encoded at all (see CaptureEncodingLimits)
};

class AACm4aEncoderError : public CodedError<AACm4aEncoderErrorCode> {
public:
    static AACm4aEncoderError writerUnavailable(const std::string& message) {
        return {AACm4aEncoderErrorCode::writerUnavailable, "Failed to create AAC/M4A writer: " + message};
    }
    static AACm4aEncoderError writeFailed(const std::string& message) {
        return {AACm4aEncoderErrorCode::writeFailed, "AAC encoding failed: " + message};
    }
    static AACm4aEncoderError fileReadFailed(const std::string& message) {
        return {AACm4aEncoderErrorCode::fileReadFailed, "Failed to read the encoded AAC/M4A file: " + message};
    }
    static AACm4aEncoderError bufferAllocationFailed() {
        return {AACm4aEncoderErrorCode::bufferAllocationFailed, "Failed to allocate PCM buffer for AAC encoding."};
    }
    static AACm4aEncoderError invalidInput(const std::string& reason) {
        return {AACm4aEncoderErrorCode::invalidInput, "Unable to encode the captured audio as AAC: " + reason + "."};
    }

private:
    AACm4aEncoderError(AACm4aEncoderErrorCode code, std::string description)
        : CodedError(code, std::move(description)) {}
};

// Turns one finished capture into the bytes of an M4A file (AAC-LC, 16 kHz mono, 32 kbit/s). The platform's writer
// codes into a uniquely named private temporary file that exists only during one encode and is removed on every path.
class AACm4aEncoder {
public:
    static constexpr double kSampleRate = 16000.0;
    static constexpr int kChannelCount = 1;
    static constexpr int kBitRate = 32000;
    // Far above any real file (660 s at 32 kbit/s is under 3 MB); a larger one is refused instead of read.
    static constexpr std::size_t kMaximumFileBytes = 64u * 1024 * 1024;

    AACm4aEncoder(AudioResampler resampler, platform::AacFileWriter& writer, platform::FileSystem& fileSystem,
                  platform::Crypto& random, platform::Logger logger);

    // Throws AACm4aEncoderError, AudioResamplerError from resampling, or CryptoError when no file name can be drawn.
    // Safe to call from several threads at once: every call has its own file.
    std::vector<std::uint8_t> encode(std::span<const float> samples, double sampleRate) const;
    // Has the writer load what it needs ahead of the first encode (see AacFileWriter::prepare). Blocks; never throws.
    void prepare() const { writer_->prepare(); }

    // "dictation-" + the UUID in upper case + ".m4a".
    static std::string temporaryFileName(const platform::Uuid& uuid);

private:
    std::vector<float> prepareSamples(std::span<const float> samples, double sampleRate) const;

    AudioResampler resampler_;
    platform::AacFileWriter* writer_;
    platform::FileSystem* fileSystem_;
    platform::Crypto* random_;
    platform::Logger logger_;
};

} // namespace orvane
