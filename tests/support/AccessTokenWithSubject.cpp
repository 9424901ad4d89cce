#include "tests/support/AccessTokenWithSubject.h"

namespace orvane::testsupport {

namespace {

// Base64url without padding, as the token's parts are written.
std::string accessTokenBase64Url(std::string_view bytes) {
    static constexpr char kAccessTokenAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string encoded;
    unsigned value = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        value = (value << 8) | c;
        bits += 8;
        while (bits >= 6) {
            encoded.push_back(kAccessTokenAlphabet[(value >> (bits - 6)) & 63]);
            bits -= 6;
        }
    }
    if (bits > 0)
        encoded.push_back(kAccessTokenAlphabet[(value << (6 - bits)) & 63]);
    return encoded;
}

} // namespace

std::string accessTokenWithSubject(std::string_view subject) {
    const std::string payload = std::string(R"({"sub":")") + std::string(subject) + R"("})";
    return accessTokenBase64Url(R"({"alg":"none"})") + "." + accessTokenBase64Url(payload) + ".";
}

} // namespace orvane::testsupport
