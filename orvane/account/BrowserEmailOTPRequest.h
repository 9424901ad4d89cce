#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

    // The step a complete request of the loopback page server asks for, or none. Taken only when: the request line
    // is exactly "POST /email", "POST /existing-email" or "POST /code" with "HTTP/1.1"; every header line has a name,
    // no name repeats; Host is "127.0.0.1:<port>"; Origin is `hostedOrigin` (the hosted page's) or, without one,
    // "http://127.0.0.1:<port>"; there is no Transfer-Encoding; Content-Length is plain digits equal to the body's
    // length; the body is a form ("application/x-www-form-urlencoded", hosted page) or a JSON object of strings
    // ("application/json", local page) with exactly "state" (equal to `secret`) and "value"; and the value is an
    // address (normalised) or a code (cleaned) by the account e-mail rules.
    static std::optional<Action> parse(std::string_view request, std::uint16_t port, std::string_view secret,
                                       const std::optional<std::string>& hostedOrigin);
};

} // namespace orvane
