/*
 * Encodes a capture into M4A bytes in a fixed order. It checks the encoding limits, brings the
 * samples to 16 kHz, draws a random file name and creates a private temporary file. The platform
 * writer then codes into that file's descriptor, the file is read back up to kMaximumFileBytes,
 * and it is removed. Failures of file creation, writing and reading become AACm4aEncoderError
 * codes; a failed removal is only logged.
 */
#include "orvane/capture/AACm4aEncoder.h"

#include "orvane/capture/CaptureEncodingLimits.h"
#include "orvane/capture/PrivateTemporaryFile.h"

#include <cmath>
#include <cstring>
#include <new>

namespace orvane {

AACm4aEncoder::AACm4aEncoder(AudioResampler resampler, platform::AacFileWriter& writer,
                             platform::FileSystem& fileSystem, platform::Crypto& random, platform::Logger logger)
    : resampler_(resampler), writer_(&writer), fileSystem_(&fileSystem), random_(&random), logger_(std::move(logger)) {}

std::string AACm4aEncoder::temporaryFileName(const platform::Uuid& uuid) {
    return "dictation-" + uuid.upperString() + ".m4a";
}

std::vector<float> AACm4aEncoder::prepareSamples(std::span<const float> samples, double sampleRate) const {
    // Rates within the resampler's tolerance of 16000 are copied unchanged. Any other rate, such
    // as 44100, goes through the resampler, whose errors propagate as they are.
    if (std::abs(sampleRate - kSampleRate) < AudioResampler::kSameRateTolerance) {
        try {
            return {samples.begin(), samples.end()};
        } catch (const std::bad_alloc&) {
            // Only the plain copy can fail with bad_alloc here, and it is reported as
            // bufferAllocationFailed.
            throw AACm4aEncoderError::bufferAllocationFailed();
        }
    }
    return resampler_.resample(samples, sampleRate, kSampleRate);
}

std::vector<std::uint8_t> AACm4aEncoder::encode(std::span<const float> samples, double sampleRate) const {
    if (auto reason = CaptureEncodingLimits::refusal(samples, sampleRate)) {
        throw AACm4aEncoderError::invalidInput(*reason);
    }
    // Resampling comes first: when it fails, no file was ever created.
    const std::vector<float> prepared = prepareSamples(samples, sampleRate);
    const std::string name = temporaryFileName(random_->randomUuid());

    // Held in an optional so that creation can sit inside the try while the file stays usable
    // after it.
    std::optional<PrivateTemporaryFile> file;
    try {
        file.emplace(PrivateTemporaryFile::create(fileSystem_->temporaryDirectory(), name));
    } catch (const PrivateTemporaryFileError& error) {
        throw AACm4aEncoderError::writerUnavailable(error.message());
    }

    const platform::AacFileSettings settings{kSampleRate, kChannelCount, kBitRate};
    try {
        writer_->writeFile(file->descriptor(), prepared, settings);
    } catch (const platform::AacFileWriterError& error) {
        // Only writerUnavailable keeps its meaning; every other writer error is reported as
        // writeFailed.
        if (error.code() == platform::AacFileWriterErrorCode::writerUnavailable) {
            throw AACm4aEncoderError::writerUnavailable(error.message());
        }
        throw AACm4aEncoderError::writeFailed(error.message());
    }

    auto bytes = file->readAll(kMaximumFileBytes);
    if (!bytes) {
        // The read's error is an errno value, which strerror turns into the message text.
        throw AACm4aEncoderError::fileReadFailed(std::strerror(bytes.error()));
    }
    if (auto removed = file->remove(); !removed) {
        // The bytes are already in memory; a leftover file in the private folder is only worth a line.
        logger_.error("aac_m4a_temporary_remove_failed", {{"errno", removed.error(), platform::Privacy::publicValue}});
    }
    // Moving the bytes out avoids copying a buffer that can be megabytes long.
    return std::move(*bytes);
}

} // namespace orvane
