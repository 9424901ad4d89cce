#pragma once

#include "orvane/diagnostics/trace/DiagnosticFields.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvane {

// A store for many small field maps that share their keys: each map packs into one string (an interned key's number
// and its value, length-prefixed), so a map of twenty fields costs a few hundred bytes instead of a tree of twenty
// nodes with their strings. The keys are the code's own names, a few dozen at most; each is kept once.
class DiagnosticFieldPacker {
public:
    // The fields as one string, in ascending key order; `unpack` gives them back as they were.
    std::string pack(const DiagnosticFields& fields);
    std::map<std::string, std::string> unpack(std::string_view packed) const;

    std::size_t keyCount() const { return keys_.size(); }

private:
    std::uint32_t keyNumber(const std::string& key);

    std::vector<std::string> keys_;
    std::unordered_map<std::string, std::uint32_t> numbers_;
};

} // namespace orvane
