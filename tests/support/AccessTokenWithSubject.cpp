/*
 * Builds unsigned test tokens: base64url segments without padding, joined by dots, with a fixed
 * header and signature placed around the payload.
 */
#include "tests/support/AccessTokenWithSubject.h"

namespace orvane::testsupport {

std::string accessTokenSegment(std::string_view bytes) {
    static constexpr char kAccessTokenAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string encoded;
    unsigned value = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        // Bits queue high end first and leave six at a time; only the pending low bits are ever
        // read, so bits shifted out of the top of `value` do not matter.
        value = (value << 8) | c;
        bits += 8;
        while (bits >= 6) {
            encoded.push_back(kAccessTokenAlphabet[(value >> (bits - 6)) & 63]);
            bits -= 6;
        }
    }
    // Leftover bits are padded with zeros, not '=': 'M' (0x4D) gives 010011 as 'T', then its last
    // two bits 01 become 010000, 'Q', so the segment is "TQ".
    if (bits > 0)
        encoded.push_back(kAccessTokenAlphabet[(value << (6 - bits)) & 63]);
    return encoded;
}

std::string accessTokenWithSubject(std::string_view subject) {
    const std::string payload = std::string(R"({"sub":")") + std::string(subject) + R"("})";
    return accessTokenSegment(R"({"alg":"none"})") + "." + accessTokenSegment(payload) + ".";
}

std::string accessTokenWithPayload(std::string_view payloadJson) {
    return accessTokenSegment(R"({"alg":"HS256","typ":"JWT"})") + "." + accessTokenSegment(payloadJson) +
           ".c2lnbmF0dXJl";
}

} // namespace orvane::testsupport
