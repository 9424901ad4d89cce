#pragma once

#include <string>
#include <string_view>

namespace orvane {
namespace platform {
class Crypto;
}

// The sign-in page the loopback e-mail sign-in server shows at "/": one Russian HTML document with one inline style
// and one inline script, and a content-security policy that admits exactly those two (by their SHA-256 hashes) and
// nothing else: no framing, no loading from elsewhere, no form navigation, requests only to its own origin. The
// script takes the server's secret from the address fragment, removes it from the address bar and history, and
// drives the "/email" and "/code" steps with JSON.
struct BrowserSignInPage {
    static std::string_view styleText();
    static std::string_view scriptText();
    // The document with the style and the script inserted byte for byte.
    static std::string document();
    // "sha256-" hash source of `text`: standard Base64 (with padding) of its SHA-256.
    static std::string hashSource(platform::Crypto& crypto, std::string_view text);
    // The whole HTTP response: status line, the headers (policy included) and the document, built anew each time.
    static std::string response(platform::Crypto& crypto);
};

} // namespace orvane
