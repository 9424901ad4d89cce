#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string_view>
#include <unordered_set>

namespace orvane {

// A fixed set of exact strings (case-sensitive, whole string). The members are views of string literals, so a list
// lives as long as the program and is never changed after it is built.
class AllowList {
public:
    AllowList(std::initializer_list<std::span<const std::string_view>> parts) {
        for (const auto part : parts) {
            members_.insert(part.begin(), part.end());
        }
    }

    bool contains(std::string_view text) const { return members_.contains(text); }
    std::size_t size() const { return members_.size(); }

private:
    std::unordered_set<std::string_view> members_;
};

} // namespace orvane
