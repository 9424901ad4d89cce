/*
 * Turns an account subject into the directory name that partitions local history by account and
 * channel. Before hashing, a subject is trimmed and must parse as a UUID. A name read back from
 * disk only has its shape checked. Names from both paths are plain hex strings, so they compare
 * equal whenever they spell the same digest.
 */
#include "orvane/history/HistoryAccountNamespace.h"

#include "orvane/foundation/AccessTokenClaims.h"
#include "orvane/foundation/TextChecks.h"
#include "platform/Crypto.h"
#include "platform/Uuid.h"

namespace orvane {
namespace {

constexpr std::string_view kNamespacePrefix = "tavrin.local-history.v2.";

} // namespace

std::optional<HistoryAccountNamespace>
HistoryAccountNamespace::fromSubject(std::string_view subject, AppChannel channel, platform::Crypto& crypto) {
    const auto uuid = platform::Uuid::parse(trimmedWhitespaceAndNewlines(subject));
    if (!uuid) {
        return std::nullopt;
    }
    std::string hashed(kNamespacePrefix);
    hashed += rawValue(channel);
    // The separator keeps the channel text and the UUID text apart, so two different channel and
    // subject pairs cannot concatenate to the same hashed string.
    hashed.push_back('\0');
    // Lower case makes the upper- and lower-case spellings of one subject hash to the same name.
    hashed += uuid->lowerString();
    const auto digest = crypto.sha256(std::string_view(hashed));
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name;
    name.reserve(digest.size() * 2);
    for (const std::uint8_t byte : digest) {
        // High nibble first: a byte of 0xa7 becomes the two characters "a7", so the 32-byte digest
        // yields 64 characters.
        name.push_back(kHex[byte >> 4]);
        name.push_back(kHex[byte & 0x0f]);
    }
    return HistoryAccountNamespace(std::move(name));
}

std::optional<HistoryAccountNamespace>
HistoryAccountNamespace::fromAccessToken(std::string_view token, AppChannel channel, platform::Crypto& crypto) {
    const auto claims = AccessTokenClaims::read(token);
    if (!claims || !claims->subject) {
        return std::nullopt;
    }
    return fromSubject(*claims->subject, channel, crypto);
}

std::optional<HistoryAccountNamespace> HistoryAccountNamespace::fromDirectoryName(std::string_view directoryName) {
    if (directoryName.size() != 64 || directoryName.find_first_not_of("0123456789abcdef") != std::string_view::npos) {
        return std::nullopt;
    }
    return HistoryAccountNamespace(std::string(directoryName));
}

} // namespace orvane
