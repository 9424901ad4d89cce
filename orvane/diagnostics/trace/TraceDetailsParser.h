#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// Rebuilds the free-text details of a trace event ("key=value" tokens separated by white space, sometimes led by a
// bare injection method name) from the tokens that pass fixed rules: listed numeric keys with non-negative numbers,
// listed keys with values from closed vocabularies, and for memory events unsigned counters. Everything else is
// dropped, so nothing the caller wrote survives unchecked. Only the first 16,384 characters are read, at most 64
// tokens are kept and a token longer than 128 UTF-8 bytes is skipped. `eventName` is the name after the event
// allow-list; none for texts that belong to no event. Pure; never fails.
std::string operationalMetadataFromDetails(std::string_view details,
                                           std::optional<std::string_view> eventName = std::nullopt);

} // namespace orvane
