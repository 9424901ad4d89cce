#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

namespace orvane::testsupport {

// What a fake server remembers of the requests it received: every one by default, or only the latest `capacity` for a
// process that serves for a long time and must not grow with each request. Records keep their number in the order
// they were added (0, 1, ...) after older ones are forgotten.
template <class Record>
class KeptRecords {
public:
    explicit KeptRecords(std::optional<std::size_t> capacity = std::nullopt) : capacity_(capacity) {}

    void add(Record record) {
        if (capacity_ && *capacity_ == 0) {
            ++forgotten_;
            return;
        }
        if (capacity_ && kept_.size() == *capacity_) {
            kept_.pop_front();
            ++forgotten_;
        }
        kept_.push_back(std::move(record));
    }

    // How many were ever added, the forgotten ones included: the number the next one gets.
    std::size_t total() const { return forgotten_ + kept_.size(); }
    std::size_t kept() const { return kept_.size(); }

    std::vector<Record> all() const { return {kept_.begin(), kept_.end()}; }
    // The kept records numbered `first` or later.
    std::vector<Record> from(std::size_t first) const {
        const auto skip = first > forgotten_ ? std::min(first - forgotten_, kept_.size()) : std::size_t{0};
        return {kept_.begin() + static_cast<std::ptrdiff_t>(skip), kept_.end()};
    }

    auto begin() const { return kept_.begin(); }
    auto end() const { return kept_.end(); }

private:
    std::optional<std::size_t> capacity_;
    std::deque<Record> kept_;
    std::size_t forgotten_ = 0;
};

} // namespace orvane::testsupport
