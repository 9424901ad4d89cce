#pragma once

#include "orvane/diagnostics/trace/AllowList.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace orvane {

// The fixed vocabulary of support fields (keys beginning with "support_"): every such field that is stored or sent is
// an enumerated word, a flag, a bounded number or a digest listed here. Built once, on first use; read from any
// thread. The field checks that apply them are sanitizedSupportFields and isAllowedSupportField.

// Enumerated keys and the exact values each may take (24 keys).
const std::unordered_map<std::string_view, AllowList>& supportFieldAllowedValues();
// Keys whose value must be "true" or "false" (20 keys).
const AllowList& supportBooleanFieldKeys();
// Keys whose value must be an unsigned decimal number (14 keys).
const AllowList& supportNumericFieldKeys();
// The largest value of some numeric keys.
const std::unordered_map<std::string_view, std::uint64_t>& supportNumericFieldBounds();
// Keys whose value must be 64 lower-case hexadecimal digits: a pseudonymous digest, never the identifier itself.
const AllowList& supportDigestFieldKeys();

} // namespace orvane
