#pragma once

#include <optional>
#include <string>

namespace orvane {

// The published progress of the e-mail code flow; the sign-in sheet and the browser page show it.
struct AccountEmailOTPState {
    enum class Phase { sending, codeSent, verifying, verified, failed, idle };

    Phase phase = Phase::idle;
    // The address concerned; absent for idle and for failures that are not about a particular address.
    std::optional<std::string> email;
    // The user-facing text of a failure; empty otherwise.
    std::string message;

    static AccountEmailOTPState idle() { return {}; }
    static AccountEmailOTPState sending(std::string email) { return {Phase::sending, std::move(email), {}}; }
    static AccountEmailOTPState codeSent(std::string email) { return {Phase::codeSent, std::move(email), {}}; }
    static AccountEmailOTPState verifying(std::string email) { return {Phase::verifying, std::move(email), {}}; }
    static AccountEmailOTPState verified(std::string email) { return {Phase::verified, std::move(email), {}}; }
    static AccountEmailOTPState failed(std::optional<std::string> email, std::string message) {
        return {Phase::failed, std::move(email), std::move(message)};
    }

    friend bool operator==(const AccountEmailOTPState&, const AccountEmailOTPState&) = default;
};

} // namespace orvane
