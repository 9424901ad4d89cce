#pragma once

#include "concurrency/Task.h"
#include "platform/network/HttpAsync.h"

#include <cstddef>
#include <string>

namespace orvane {

// Reads a reply body to its end into one buffer (the smaller of `limit` and 64 KiB reserved up front). A body of
// exactly `limit` bytes is accepted; one byte more throws TranscriptionClientError::invalidResponse without reading
// further. Stream errors are thrown unchanged. The caller stops the transfer.
concurrency::Task<std::string> readBoundedBody(platform::HttpByteStream& stream, std::size_t limit);

} // namespace orvane
