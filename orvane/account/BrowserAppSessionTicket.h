#pragma once

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <string>
#include <string_view>

namespace orvane {

// The short-lived ticket with which the website's account page takes over the signed-in session: the attempt and
// the web capability the website issued, each 43 characters of the URL-safe Base64 alphabet, and when it expires
// (at most 310 seconds after it was issued). The capability is a secret: never log or show it.
struct BrowserAppSessionTicket {
    static constexpr std::chrono::seconds kMaximumLifetime{310};

    std::string attemptID;
    std::string webCapability;
    std::chrono::system_clock::time_point expiresAt;

    // Exactly 43 characters, each a letter, a digit, "-" or "_".
    static bool isWellFormedToken(std::string_view text);

    // The ticket in the website's reply ("attempt_id", "web_cap", "expires_at" as an internet date and time with or
    // without fractional seconds, later than `now` and at most 310 seconds after it). Throws
    // BrowserAppSessionBridgeError(unavailable) otherwise.
    static BrowserAppSessionTicket decode(const nlohmann::json& reply, std::chrono::system_clock::time_point now);

    friend bool operator==(const BrowserAppSessionTicket&, const BrowserAppSessionTicket&) = default;
};

} // namespace orvane
