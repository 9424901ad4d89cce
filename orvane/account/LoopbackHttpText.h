#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {

// Pieces of the small HTTP/1.1 dialect our loopback servers accept. They read bytes from any local process, so every
// reader here is strict and bounded.

// The header block's lines (split at CR LF), the request line first.
std::vector<std::string_view> loopbackHeaderLines(std::string_view header);

// One header line: the name before the first ":" lower-cased (not trimmed), the rest trimmed of spaces and tabs.
// None for a line without ":".
struct LoopbackHeaderField {
    std::string name;
    std::string value;
};
std::optional<LoopbackHeaderField> loopbackHeaderField(std::string_view line);

// A Content-Length as the reader takes it: an optional sign and decimal digits. None when it is not such a number,
// when it is below zero, or when it does not fit: a length is never added to anything before it has been compared.
std::optional<std::size_t> loopbackContentLength(std::string_view text);

// The items of a query ("a=1&b=%20"), percent-decoded; an item without "=" has no value. None when an escape is
// malformed or a decoded name or value is not UTF-8.
using LoopbackQueryItems = std::vector<std::pair<std::string, std::optional<std::string>>>;
std::optional<LoopbackQueryItems> loopbackQueryItems(std::string_view query);

// Compares two secrets in time that depends only on their lengths.
bool loopbackSecretsEqual(std::string_view a, std::string_view b);

} // namespace orvane
