#pragma once

#include "platform/Crypto.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

using MultipartFields = std::map<std::string, std::string>;
using OptionalMultipartFields = std::map<std::string, std::optional<std::string>>;

// The body of a multipart form upload: the fixed fields in ascending name order, then the optional fields that have a
// non-empty value in ascending name order (a name in both maps is written twice, fixed first), then the file part
// and the closing delimiter. Names, the file name and the content type are inserted as given, without quoting or
// escaping. Cannot fail.
std::string writeMultipartBody(std::string_view boundary, const MultipartFields& fixedFields,
                               const OptionalMultipartFields& optionalFields, std::string_view fileFieldName,
                               std::string_view fileName, std::string_view contentType, std::string_view fileBytes);

// "Boundary-" and a fresh random UUID in upper case: new for every upload attempt. Throws CryptoError when the
// platform has no random bytes.
std::string makeMultipartBoundary(platform::Crypto& crypto);
// The request's Content-Type for a body written with `boundary`.
std::string multipartContentType(std::string_view boundary);

} // namespace orvane
