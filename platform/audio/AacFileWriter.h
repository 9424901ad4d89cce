#pragma once

#include "concurrency/Error.h"

#include <span>
#include <string>

namespace orvane::platform {

// What the file holds: AAC-LC in an MPEG-4 audio container.
struct AacFileSettings {
    double sampleRate = 16000.0;
    int channelCount = 1;
    int bitRate = 32000;
};

enum class AacFileWriterErrorCode {
    writerUnavailable, // the encoder or container could not be set up with these settings
    writeFailed,       // encoding, writing or finalising the container failed
};

class AacFileWriterError : public CodedError<AacFileWriterErrorCode> {
public:
    using CodedError::CodedError;
};

// The platform's AAC-in-M4A file writer. Safe to call from several threads at once.
class AacFileWriter {
public:
    virtual ~AacFileWriter() = default;

    // Writes a complete, finalised M4A file with `samples` (mono, 32-bit float at settings.sampleRate) into the open,
    // empty, seekable file `descriptor`, which stays open and owned by the caller. An empty `samples` gives a valid
    // file that holds no audio frames. Throws AacFileWriterError; the file's content is unspecified then.
    virtual void writeFile(int descriptor, std::span<const float> samples, const AacFileSettings& settings) = 0;
    // Loads what writing needs, so that the first file costs no more than any later one. May block for tens of
    // milliseconds: call it off the main thread, ahead of the first write. Never throws; a writer that cannot be set up
    // reports that from writeFile.
    virtual void prepare() {}
};

} // namespace orvane::platform
