#pragma once

#include "concurrency/Task.h"

#include <functional>
#include <optional>
#include <string>

namespace orvane {

// Where a diagnostic upload goes and with which bearer: the URL of a backend resource on the active backend (its path,
// query and fragment are the uploader's to replace) and the signed-in account's access token.
struct DiagnosticsEndpoint {
    std::string url;
    std::string token;

    friend bool operator==(const DiagnosticsEndpoint&, const DiagnosticsEndpoint&) = default;
};

// Answers on the main thread; none when no endpoint or no credential can be had.
using DiagnosticsEndpointProvider = std::function<concurrency::Task<std::optional<DiagnosticsEndpoint>>()>;

} // namespace orvane
