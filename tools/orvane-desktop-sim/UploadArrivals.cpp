#include "tools/orvane-desktop-sim/UploadArrivals.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <fstream>

namespace orvane::desktopsim {

namespace {

// Only ASCII letters change.
std::string upperCased(std::string text) {
    for (auto& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

} // namespace

void UploadArrivals::refresh() {
    std::ifstream file(records_, std::ios::binary);
    if (!file) {
        return;
    }
    file.seekg(readUpTo_);
    for (std::string line; std::getline(file, line);) {
        // Getline reaching the end means the line had no newline. Its bytes are not counted, so
        // the next refresh reads it again whole.
        if (file.eof()) {
            // No newline yet: the stand-in is still writing it.
            break;
        }
        // One more byte for the newline that getline removed.
        readUpTo_ += static_cast<std::streamoff>(line.size()) + 1;
        // Parsing does not throw. A line that is not a JSON object is skipped, but its bytes stay
        // consumed.
        const auto record = nlohmann::json::parse(line, nullptr, false);
        if (!record.is_object()) {
            continue;
        }
        const auto id = record.find("request_id");
        if (id != record.end() && id->is_string()) {
            const auto requestID = id->get<std::string>();
            if (const auto uuid = platform::Uuid::parse(requestID)) {
                ++byUuid_[*uuid];
            } else {
                ++byOtherID_[upperCased(requestID)];
            }
        }
        const auto arrived = record.find("arrived_steady_ns");
        if (arrived != record.end() && arrived->is_number_integer()) {
            // The nanoseconds are taken as a count from the steady clock's epoch.
            const std::chrono::steady_clock::time_point at{std::chrono::nanoseconds(arrived->get<std::int64_t>())};
            latestArrival_ = latestArrival_ ? std::max(*latestArrival_, at) : at;
        }
    }
}

std::size_t UploadArrivals::count(const std::string& requestID) const {
    if (const auto uuid = platform::Uuid::parse(requestID)) {
        const auto found = byUuid_.find(*uuid);
        return found == byUuid_.end() ? 0 : found->second;
    }
    const auto found = byOtherID_.find(upperCased(requestID));
    return found == byOtherID_.end() ? 0 : found->second;
}

bool UploadArrivals::holdsAll(const std::map<std::string, std::size_t>& uploadsByRequestID) const {
    // Every requested ID must have at least as many arrivals as expected. An empty map holds.
    return std::ranges::all_of(uploadsByRequestID,
                               [this](const auto& expected) { return count(expected.first) >= expected.second; });
}

} // namespace orvane::desktopsim
