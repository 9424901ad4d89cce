#pragma once

#include "platform/network/HttpSession.h"

#include <string>

namespace orvane {

// Decides the redirections of one request to a custom endpoint: followed only to https on the endpoint's own host
// and port (an absent port is 443), so neither the audio nor the key can be sent elsewhere or in the clear. A refused
// redirection is delivered as the answer itself.
class CustomASRRedirectDelegate {
public:
    explicit CustomASRRedirectDelegate(std::string endpoint) : endpoint_(std::move(endpoint)) {}

    bool allows(const platform::HttpRequest& proposed) const;
    // The per-task handler that asks `allows`.
    platform::HttpRedirectHandler handler() const;

private:
    std::string endpoint_;
};

} // namespace orvane
