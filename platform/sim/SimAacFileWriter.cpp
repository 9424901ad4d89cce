/*
 * Writes a small fixed-layout file in place of AAC encoding: a six-byte tag, then the sample
 * count, sample rate, channel count and bit rate in little-endian form. Every call is recorded
 * under a mutex together with the path the descriptor pointed to. One failure queued by failNext
 * is used up by the next writeFile. A writeFailed failure leaves half the bytes on the descriptor
 * before it throws, while any other code throws before writing anything. prepare only counts how
 * often it is called.
 */
#include "platform/sim/SimAacFileWriter.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>

namespace orvane::platform::sim {
namespace {

// Reads the descriptor's procfs link. It returns an empty path when the link cannot be read.
std::filesystem::path descriptorPath(int descriptor) {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(descriptor), error);
    return error ? std::filesystem::path() : path;
}

// Writes the low byteCount bytes, least significant first. For example, 0x0102 with a count of 4
// gives 02 01 00 00.
void appendLittleEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int byteCount) {
    for (int i = 0; i < byteCount; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// Loops because write may accept only part of the buffer. It retries on EINTR and turns any other
// error into an AacFileWriterError with code writeFailed.
void writeAll(int descriptor, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw AacFileWriterError(AacFileWriterErrorCode::writeFailed, std::strerror(errno));
        }
        done += static_cast<std::size_t>(written);
    }
}

} // namespace

void SimAacFileWriter::writeFile(int descriptor, std::span<const float> samples, const AacFileSettings& settings) {
    std::optional<Failure> failure;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back({descriptorPath(descriptor), samples.size(), settings});
        // The exchange uses up the queued failure, so only the one call after failNext fails.
        failure = std::exchange(nextFailure_, std::nullopt);
    }
    std::vector<std::uint8_t> bytes{'S', 'I', 'M', 'A', 'A', 'C'};
    appendLittleEndian(bytes, samples.size(), 8);
    appendLittleEndian(bytes, static_cast<std::uint64_t>(settings.sampleRate), 4);
    appendLittleEndian(bytes, static_cast<std::uint32_t>(settings.channelCount), 4);
    appendLittleEndian(bytes, static_cast<std::uint32_t>(settings.bitRate), 4);
    // The header is 6 + 8 + 4 + 4 + 4 = 26 bytes, so a writeFailed failure writes the first 13
    // bytes before it throws.
    if (failure && failure->code == AacFileWriterErrorCode::writeFailed) {
        bytes.resize(bytes.size() / 2);
        writeAll(descriptor, bytes);
    }
    if (failure) {
        throw AacFileWriterError(failure->code, failure->message);
    }
    writeAll(descriptor, bytes);
}

void SimAacFileWriter::failNext(AacFileWriterErrorCode code, std::string message) {
    std::lock_guard lock(mutex_);
    nextFailure_ = Failure{code, std::move(message)};
}

void SimAacFileWriter::prepare() {
    std::lock_guard lock(mutex_);
    ++preparations_;
}

int SimAacFileWriter::preparations() const {
    std::lock_guard lock(mutex_);
    return preparations_;
}

std::vector<SimAacFileWriter::Call> SimAacFileWriter::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

} // namespace orvane::platform::sim
