#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::platform {

// Header fields of a request or response in their original order. Names compare case-insensitively; values are kept
// exactly as given. Nothing is validated here: a request is checked as a whole before it is sent
// (`validateHttpRequest`), so that a value with a line break is refused instead of splitting the header block.
class HttpHeaders {
public:
    using Field = std::pair<std::string, std::string>;

    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<Field> fields);

    // Replaces every field of that name by one field (kept at the position of the first one).
    void set(std::string name, std::string value);
    void add(std::string name, std::string value);
    void remove(std::string_view name);

    // The first value of that name.
    std::optional<std::string> get(std::string_view name) const;
    std::vector<std::string> all(std::string_view name) const;
    bool contains(std::string_view name) const;

    const std::vector<Field>& fields() const { return fields_; }
    bool empty() const { return fields_.empty(); }
    std::size_t size() const { return fields_.size(); }

    friend bool operator==(const HttpHeaders&, const HttpHeaders&) = default;

private:
    std::vector<Field> fields_;
};

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);
// An RFC 9110 token: visible ASCII without separators.
bool isValidHttpToken(std::string_view text);
// A field value may not contain CR, LF or NUL (they would end or split the header block) nor other control
// characters except horizontal tab.
bool isValidHttpHeaderValue(std::string_view value);

} // namespace orvane::platform
