#pragma once

#include "tests/support/FakeRelay.h"

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace orvane::relaystandin {

// The length of an audio file as libav reads it from memory, or none when libav cannot read it.
std::optional<double> decodedAudioSeconds(std::string_view bytes);

// Watches the relay's requests and appends one JSON line per upload (a request carrying audio) to a file, for whoever
// drives the stand-in: {"route", "via", "request_id", "bytes", "mime", "arrived_steady_ns", "duration_s"}; the
// arrival is on the machine-wide steady clock, since the line itself is written a little later. Lines are written whole
// and flushed, in the order the relay received the requests.
class UploadRecorder {
public:
    static constexpr std::string_view kFileName = "relay-standin-uploads.jsonl";

    UploadRecorder(const testsupport::FakeRelay& relay, std::filesystem::path file);
    ~UploadRecorder();
    UploadRecorder(const UploadRecorder&) = delete;
    UploadRecorder& operator=(const UploadRecorder&) = delete;

    std::size_t recorded() const;

private:
    void watch();
    void recordNewRequests();

    const testsupport::FakeRelay& relay_;
    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::condition_variable stopRequested_;
    bool stopping_ = false;
    std::size_t seen_ = 0;
    std::size_t recorded_ = 0;
    std::thread thread_;
};

} // namespace orvane::relaystandin
