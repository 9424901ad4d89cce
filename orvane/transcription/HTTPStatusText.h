#pragma once

#include <string>

namespace orvane {

// The platform's short lower-case text for an HTTP status code ("not found", "internal server error"), used when an
// error reply carries no message of its own. Unknown codes get the text of their class.
std::string localizedTextForStatusCode(int statusCode);

} // namespace orvane
