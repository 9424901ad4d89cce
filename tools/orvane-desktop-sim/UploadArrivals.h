#pragma once

#include "platform/Uuid.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace orvane::desktopsim {

// The uploads that have reached the stand-in, read from the records it appends as each one arrives. Reads only what
// was added since the last refresh; a line still being written waits for the next one.
class UploadArrivals {
public:
    explicit UploadArrivals(std::filesystem::path records) : records_(std::move(records)) {}

    void refresh();
    // How many uploads that name `requestID` have arrived so far (as of the last refresh).
    std::size_t count(const std::string& requestID) const;
    // Whether at least the given number of uploads has arrived for every request named (any letter case).
    bool holdsAll(const std::map<std::string, std::size_t>& uploadsByRequestID) const;
    // When the latest upload read so far reached the stand-in (its steady clock is the machine's), if any said so.
    std::optional<std::chrono::steady_clock::time_point> latestArrival() const { return latestArrival_; }

private:
    std::filesystem::path records_;
    std::streamoff readUpTo_ = 0;
    // Uploads by request: the UUIDs the application names its requests with in their sixteen bytes (a soak makes
    // a thousand of them), any other ID upper-cased.
    std::map<platform::Uuid, std::size_t> byUuid_;
    std::map<std::string, std::size_t> byOtherID_;
    std::optional<std::chrono::steady_clock::time_point> latestArrival_;
};

} // namespace orvane::desktopsim
