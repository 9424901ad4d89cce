#pragma once

#include <string>

namespace orvane {

// A request of the browser sign-in page, as far as the account service acts on it.
struct BrowserEmailOTPRequest {
    // One step of the e-mail sign-in: send a code to an address (linking it to the account signed in now, or signing
    // in to its owner), send a code for another existing account, or enter the code. `text` is the normalised address
    // or the cleaned code.
    struct Action {
        enum class Kind { email, existingEmail, code };

        Kind kind = Kind::email;
        std::string text;

        static Action email(std::string address) { return {Kind::email, std::move(address)}; }
        static Action existingEmail(std::string address) { return {Kind::existingEmail, std::move(address)}; }
        static Action code(std::string code) { return {Kind::code, std::move(code)}; }

        friend bool operator==(const Action&, const Action&) = default;
    };
};

} // namespace orvane
