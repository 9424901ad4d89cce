#pragma once

#include "platform/audio/AacFileWriter.h"

#include <memory>
#include <mutex>

namespace orvane::platform::linux_host {

struct LibavFunctions;

// libavcodec's native AAC-LC encoder and libavformat's M4A muxer, writing through the caller's descriptor (never
// reopening a path, so the caller alone decides how the file is created). The libraries are loaded by the first write,
// not at process start (see LibavFunctions); a write while they cannot be loaded fails as writerUnavailable.
class LibavAacFileWriter final : public AacFileWriter {
public:
    LibavAacFileWriter();
    ~LibavAacFileWriter() override;
    LibavAacFileWriter(const LibavAacFileWriter&) = delete;
    LibavAacFileWriter& operator=(const LibavAacFileWriter&) = delete;

    void writeFile(int descriptor, std::span<const float> samples, const AacFileSettings& settings) override;
    // Opens libav now.
    void prepare() override;

private:
    const LibavFunctions& libav();

    std::mutex loadMutex_;
    std::unique_ptr<const LibavFunctions> functions_;
};

} // namespace orvane::platform::linux_host
