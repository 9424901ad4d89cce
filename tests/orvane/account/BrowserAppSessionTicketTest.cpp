/*
 * Tests BrowserAppSessionTicket::decode, which turns the JSON reply of a create call into a ticket
 * checked against a given now. kTicketNow fixes that instant, and ticketReply builds a reply with
 * a 43-character attempt id, a 43-character capability and a chosen expiry text. Decoding accepts
 * whole or fractional seconds and a lifetime of exactly 310 seconds. Every refused reply must
 * throw BrowserAppSessionBridgeError with the code unavailable.
 */
#include "orvane/account/BrowserAppSessionTicket.h"

#include "orvane/account/BrowserAppSessionBridgeError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace orvane {
namespace {

using TicketClock = std::chrono::system_clock;

// 2026-12-14T08:00:00Z
const TicketClock::time_point kTicketNow = TicketClock::time_point(std::chrono::seconds(1797235200));
const std::string kTicketAttempt(43, 'a');
// Uses every URL-safe character class (upper, lower, digit, '-' and '_') and pads with 35 'Q' to
// 43 characters.
const std::string kTicketCapability = "AZaz09-_" + std::string(35, 'Q');

nlohmann::json ticketReply(std::string expiresAt) {
    return {{"attempt_id", kTicketAttempt}, {"web_cap", kTicketCapability}, {"expires_at", std::move(expiresAt)}};
}

TEST(BrowserAppSessionTicket, DecodesAReplyWithOrWithoutFractionalSeconds) {
    const BrowserAppSessionTicket whole =
        BrowserAppSessionTicket::decode(ticketReply("2026-12-14T08:05:00Z"), kTicketNow);
    EXPECT_EQ(whole.attemptID, kTicketAttempt);
    EXPECT_EQ(whole.webCapability, kTicketCapability);
    EXPECT_EQ(whole.expiresAt, kTicketNow + std::chrono::seconds(300));
    const BrowserAppSessionTicket fractional =
        BrowserAppSessionTicket::decode(ticketReply("2026-12-14T08:05:00.250Z"), kTicketNow);
    // A time 300 seconds and 250 ms after kTicketNow gives 300250 ms; the fraction is kept, not
    // rounded away.
    EXPECT_EQ(fractional.expiresAt, kTicketNow + std::chrono::milliseconds(300250));
}

struct TicketRefusal {
    const char* name;
    nlohmann::json reply;
};

TEST(BrowserAppSessionTicket, RefusesRepliesWithoutAUsableTicket) {
    auto with = [](const char* member, nlohmann::json value) {
        nlohmann::json reply = ticketReply("2026-12-14T08:05:00Z");
        reply[member] = std::move(value);
        return reply;
    };
    // 44 and 42 characters show the capability must be exactly 43. '+', '/' and '=' belong to
    // standard base64 but not to the URL-safe alphabet. The expiry must lie strictly after now and
    // at most 310 seconds ahead: 311 seconds, zero seconds and a past time are all refused, and so
    // are a non-date text and a number.
    const TicketRefusal cases[] = {
        {"not an object", nlohmann::json::array()},
        {"capability of 44 characters", with("web_cap", std::string(44, 'a'))},
        {"capability of 42 characters", with("web_cap", std::string(42, 'a'))},
        {"capability with plus", with("web_cap", "+" + std::string(42, 'a'))},
        {"capability with slash", with("web_cap", "/" + std::string(42, 'a'))},
        {"capability with padding", with("web_cap", std::string(42, 'a') + "=")},
        {"attempt not a string", with("attempt_id", 12)},
        {"attempt missing", nlohmann::json{{"web_cap", kTicketCapability}, {"expires_at", "2026-12-14T08:05:00Z"}}},
        {"expiry 311 seconds ahead", with("expires_at", "2026-12-14T08:05:11Z")},
        {"expiry now", with("expires_at", "2026-12-14T08:00:00Z")},
        {"expiry in the past", with("expires_at", "2026-12-14T07:59:00Z")},
        {"expiry not a date", with("expires_at", "soon")},
        {"expiry a number", with("expires_at", 1797235500)},
    };
    for (const TicketRefusal& refusal : cases) {
        SCOPED_TRACE(refusal.name);
        try {
            (void)BrowserAppSessionTicket::decode(refusal.reply, kTicketNow);
            ADD_FAILURE() << "accepted";
        } catch (const BrowserAppSessionBridgeError& error) {
            EXPECT_EQ(error.code(), BrowserAppSessionBridgeFailure::unavailable);
        }
    }
}

TEST(BrowserAppSessionTicket, AcceptsTheLongestLifetimeExactly) {
    // 310 seconds after kTicketNow is the longest lifetime accepted, one second under the refused
    // 311.
    EXPECT_NO_THROW((void)BrowserAppSessionTicket::decode(ticketReply("2026-12-14T08:05:10Z"), kTicketNow));
}

} // namespace
} // namespace orvane
