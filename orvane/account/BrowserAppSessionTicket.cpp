/*
 * Turns the website's JSON reply into a ticket and refuses anything off with one uniform
 * unavailable error. decode requires an object and pulls three string members through
 * ticketString. It checks both tokens' shape and that the expiry parses and falls within (now, now
 * + kMaximumLifetime], and only then sets expiresAt.
 */
#include "orvane/account/BrowserAppSessionTicket.h"

#include "orvane/account/BackendDateTime.h"
#include "orvane/account/BrowserAppSessionBridgeError.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace orvane {
namespace {

constexpr std::size_t kTicketTokenLength = 43;

// Returns a reference into `reply`, so it is valid only while the reply lives. A missing member
// and a non-string one both throw unavailable, so the caller cannot tell which check failed.
const std::string& ticketString(const nlohmann::json& reply, const char* name) {
    const auto found = reply.find(name);
    if (found == reply.end() || !found->is_string()) {
        throw BrowserAppSessionBridgeError(BrowserAppSessionBridgeFailure::unavailable);
    }
    return found->get_ref<const std::string&>();
}

} // namespace

bool BrowserAppSessionTicket::isWellFormedToken(std::string_view text) {
    return text.size() == kTicketTokenLength && std::ranges::all_of(text, [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_';
           });
}

BrowserAppSessionTicket BrowserAppSessionTicket::decode(const nlohmann::json& reply,
                                                        std::chrono::system_clock::time_point now) {
    if (!reply.is_object()) {
        throw BrowserAppSessionBridgeError(BrowserAppSessionBridgeFailure::unavailable);
    }
    BrowserAppSessionTicket ticket;
    ticket.attemptID = ticketString(reply, "attempt_id");
    ticket.webCapability = ticketString(reply, "web_cap");
    const std::optional<std::chrono::system_clock::time_point> expiresAt =
        parseBackendDateTime(ticketString(reply, "expires_at"));
    // Example with now at 12:00:00: an expiry of 12:00:00 is refused because it is not later,
    // 12:05:10 is taken at exactly 310 s, and 12:05:11 is refused.
    if (!isWellFormedToken(ticket.attemptID) || !isWellFormedToken(ticket.webCapability) || !expiresAt ||
        *expiresAt <= now || *expiresAt > now + kMaximumLifetime) {
        throw BrowserAppSessionBridgeError(BrowserAppSessionBridgeFailure::unavailable);
    }
    ticket.expiresAt = *expiresAt;
    return ticket;
}

} // namespace orvane
