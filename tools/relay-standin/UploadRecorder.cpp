/*
 * Records every audio upload a FakeRelay receives as one JSON line in a file, from a background
 * thread that polls the relay for requests it has not yet seen. The constructor empties the file
 * and starts the thread. watch alternates recordNewRequests with waits of up to 5 ms until the
 * destructor sets stopping_, then makes one last pass before the join. Each line's duration comes
 * from decodedAudioSeconds, which opens the uploaded bytes with FFmpeg through a custom I/O
 * context that reads from memory.
 */
#include "tools/relay-standin/UploadRecorder.h"

#include <nlohmann/json.hpp>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>

namespace orvane::relaystandin {

namespace {

using namespace std::chrono_literals;

constexpr int kReadBufferBytes = 4096;

struct MemoryReader {
    std::string_view bytes;
    std::size_t position = 0;
};

// Read callback for the AVIO context: copies up to `size` bytes from the current position and
// reports AVERROR_EOF once every byte is consumed.
int readFromMemory(void* opaque, std::uint8_t* buffer, int size) {
    auto& reader = *static_cast<MemoryReader*>(opaque);
    const auto left = reader.bytes.size() - reader.position;
    if (left == 0) {
        return AVERROR_EOF;
    }
    const auto count = std::min(left, static_cast<std::size_t>(size));
    std::memcpy(buffer, reader.bytes.data() + reader.position, count);
    reader.position += count;
    return static_cast<int>(count);
}

std::int64_t seekInMemory(void* opaque, std::int64_t offset, int whence) {
    auto& reader = *static_cast<MemoryReader*>(opaque);
    const auto size = static_cast<std::int64_t>(reader.bytes.size());
    // AVSEEK_SIZE asks for the total length without moving.
    if ((whence & AVSEEK_SIZE) != 0) {
        return size;
    }
    std::int64_t target = offset;
    // The AVSEEK_FORCE bit is masked off; it does not change where a seek in memory lands.
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
        break;
    case SEEK_CUR:
        target += static_cast<std::int64_t>(reader.position);
        break;
    case SEEK_END:
        target += size;
        break;
    default:
        return -1;
    }
    // A target equal to the size is allowed: it is the end of the data, where the next read
    // returns EOF.
    if (target < 0 || target > size) {
        return -1;
    }
    reader.position = static_cast<std::size_t>(target);
    return target;
}

struct IoContextDeleter {
    void operator()(AVIOContext* context) const {
        // The context's current buffer is freed, which may not be the one first handed to
        // avio_alloc_context.
        av_freep(&context->buffer);
        avio_context_free(&context);
    }
};

struct FormatContextDeleter {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};

// The audio a request carries: the form's file part, or the body of a raw upload.
std::optional<std::pair<std::string, std::string>> uploadedAudio(const testsupport::FakeRelayRequest& request) {
    // A form request yields its first part with a file name; a form with none yields nothing, even
    // on an upload path.
    if (request.parts) {
        for (const auto& part : *request.parts) {
            if (part.fileName) {
                return std::pair{part.value, part.contentType.value_or("")};
            }
        }
        return std::nullopt;
    }
    // A raw body counts only on a path ending in "/upload", and only when it is non-empty.
    if (request.path.ends_with("/upload") && !request.body.empty()) {
        return std::pair{request.body, request.headers.get("Content-Type").value_or("")};
    }
    return std::nullopt;
}

} // namespace

std::optional<double> decodedAudioSeconds(std::string_view bytes) {
    MemoryReader reader{bytes};
    auto* buffer = static_cast<unsigned char*>(av_malloc(kReadBufferBytes));
    if (buffer == nullptr) {
        return std::nullopt;
    }
    std::unique_ptr<AVIOContext, IoContextDeleter> io(
        avio_alloc_context(buffer, kReadBufferBytes, 0, &reader, readFromMemory, nullptr, seekInMemory));
    if (!io) {
        // No context took the buffer, so it is freed here.
        av_free(buffer);
        return std::nullopt;
    }
    AVFormatContext* opened = avformat_alloc_context();
    if (opened == nullptr) {
        return std::nullopt;
    }
    // With pb set before opening, FFmpeg reads through the memory callbacks instead of opening a
    // file, which is why the URL is null.
    opened->pb = io.get();
    if (avformat_open_input(&opened, nullptr, nullptr, nullptr) < 0) {
        return std::nullopt; // frees the context it was given
    }
    // Declared after io, so the input is closed before the I/O context it reads through is freed.
    std::unique_ptr<AVFormatContext, FormatContextDeleter> format(opened);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) {
        return std::nullopt;
    }
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream < 0) {
        return std::nullopt;
    }
    // Container duration is in AV_TIME_BASE units: 2,500,000 gives 2.5 seconds.
    if (format->duration > 0) {
        return static_cast<double>(format->duration) / AV_TIME_BASE;
    }
    const AVStream* audio = format->streams[stream];
    if (audio->duration > 0) {
        // Otherwise the stream's own duration in its time base is used: 96,000 ticks at 1/48,000
        // give 2 seconds. If neither is positive, the result is none.
        return static_cast<double>(audio->duration) * av_q2d(audio->time_base);
    }
    return std::nullopt;
}

UploadRecorder::UploadRecorder(const testsupport::FakeRelay& relay, std::filesystem::path file)
    : relay_(relay), file_(std::move(file)) {
    // Truncates any earlier recording before the thread starts appending.
    std::ofstream(file_, std::ios::binary | std::ios::trunc);
    thread_ = std::thread([this] { watch(); });
}

UploadRecorder::~UploadRecorder() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so the watcher's wait predicate cannot miss it.
        stopping_ = true;
    }
    stopRequested_.notify_all();
    thread_.join();
}

std::size_t UploadRecorder::recorded() const {
    std::lock_guard lock(mutex_);
    return recorded_;
}

void UploadRecorder::watch() {
    // The lock guards only stopping_ and the wait; it is released while recording so the
    // destructor and recorded() are not held up.
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        lock.unlock();
        recordNewRequests();
        lock.lock();
        stopRequested_.wait_for(lock, 5ms, [this] { return stopping_; });
    }
    lock.unlock();
    // One last pass after the stop catches requests that arrived since the previous poll.
    recordNewRequests();
}

void UploadRecorder::recordNewRequests() {
    // Only the new ones: a copy of every request the relay ever received, every few milliseconds and under its lock,
    // would slow a long run's relay down with each dictation.
    const auto [requests, next] = relay_.requestsFrom(seen_);
    // Opened in append mode on each pass, so lines from earlier passes stay.
    std::ofstream file(file_, std::ios::binary | std::ios::app);
    std::size_t written = 0;
    for (const auto& request : requests) {
        const auto audio = uploadedAudio(request);
        // Requests without audio are skipped but still count as seen, since seen_ moves to next
        // below.
        if (!audio) {
            continue;
        }
        nlohmann::json line{
            {"route", request.path},
            {"via", request.route == testsupport::FakeRelayRoute::primary ? "primary" : "relay"},
            {"request_id", request.headers.get("X-Request-ID").value_or("")},
            {"bytes", audio->first.size()},
            {"mime", audio->second},
            {"arrived_steady_ns",
             std::chrono::duration_cast<std::chrono::nanoseconds>(request.receivedAt.time_since_epoch()).count()},
        };
        const auto seconds = decodedAudioSeconds(audio->first);
        // Audio that FFmpeg cannot open or time is recorded with a null duration, not left out.
        line["duration_s"] = seconds ? nlohmann::json(*seconds) : nlohmann::json(nullptr);
        file << line.dump() << '\n';
        ++written;
    }
    file.flush();
    // seen_ and recorded_ change only after the lines are written and flushed, so recorded() never
    // counts a line not yet flushed.
    std::lock_guard lock(mutex_);
    seen_ = next;
    recorded_ += written;
}

} // namespace orvane::relaystandin
