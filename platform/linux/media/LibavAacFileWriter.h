#pragma once

#include "platform/audio/AacFileWriter.h"

namespace orvane::platform::linux_host {

// libavcodec's native AAC-LC encoder and libavformat's M4A muxer, writing through the caller's descriptor (never
// reopening a path, so the caller alone decides how the file is created).
class LibavAacFileWriter final : public AacFileWriter {
public:
    void writeFile(int descriptor, std::span<const float> samples, const AacFileSettings& settings) override;
};

} // namespace orvane::platform::linux_host
