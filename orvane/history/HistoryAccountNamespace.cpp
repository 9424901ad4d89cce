#include "orvane/history/HistoryAccountNamespace.h"

#include "orvane/foundation/Base64.h"
#include "orvane/foundation/OutsideJson.h"
#include "orvane/foundation/TextChecks.h"
#include "platform/Crypto.h"
#include "platform/Uuid.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace orvane {
namespace {

constexpr std::string_view kNamespacePrefix = "tavrin.local-history.v2.";

std::vector<std::string_view> splitKeepingEmpty(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace

std::optional<HistoryAccountNamespace>
HistoryAccountNamespace::fromSubject(std::string_view subject, AppChannel channel, platform::Crypto& crypto) {
    const auto uuid = platform::Uuid::parse(trimmedWhitespaceAndNewlines(subject));
    if (!uuid) {
        return std::nullopt;
    }
    std::string hashed(kNamespacePrefix);
    hashed += rawValue(channel);
    hashed.push_back('\0');
    hashed += uuid->lowerString();
    const auto digest = crypto.sha256(std::string_view(hashed));
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name;
    name.reserve(digest.size() * 2);
    for (const std::uint8_t byte : digest) {
        name.push_back(kHex[byte >> 4]);
        name.push_back(kHex[byte & 0x0f]);
    }
    return HistoryAccountNamespace(std::move(name));
}

std::optional<HistoryAccountNamespace>
HistoryAccountNamespace::fromAccessToken(std::string_view token, AppChannel channel, platform::Crypto& crypto) {
    const auto pieces = splitKeepingEmpty(token, '.');
    if (pieces.size() != 3) {
        return std::nullopt;
    }
    std::string payload(pieces[1]);
    for (char& c : payload) {
        if (c == '-') {
            c = '+';
        } else if (c == '_') {
            c = '/';
        }
    }
    while (payload.size() % 4 != 0) {
        payload.push_back('=');
    }
    const auto decoded = base64Decode(payload);
    if (!decoded) {
        return std::nullopt;
    }
    const auto document = parseOutsideJson(*decoded);
    if (!document || !document->is_object()) {
        return std::nullopt;
    }
    const auto subject = document->find("sub");
    if (subject == document->end() || !subject->is_string()) {
        return std::nullopt;
    }
    return fromSubject(subject->get<std::string>(), channel, crypto);
}

std::optional<HistoryAccountNamespace> HistoryAccountNamespace::fromDirectoryName(std::string_view directoryName) {
    if (directoryName.size() != 64 || directoryName.find_first_not_of("0123456789abcdef") != std::string_view::npos) {
        return std::nullopt;
    }
    return HistoryAccountNamespace(std::string(directoryName));
}

} // namespace orvane
