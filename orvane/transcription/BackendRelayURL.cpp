/*
 * Builds backend relay URLs and guards them against outside speech-to-text hosts. A host is
 * lowercased and searched for each fragment in a fixed list. A relay URL is the parsed base with
 * its path replaced and its query and fragment dropped.
 */
#include "orvane/transcription/BackendRelayURL.h"

#include "platform/network/HttpUrl.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace orvane {
namespace {

// Hosts of outside speech-to-text APIs (two providers).
constexpr std::array<std::string_view, 3> kOutsideProviderHostFragments{"api.openai.com", "api.groq.com",
                                                                        "api.deepinfra.com"};

} // namespace

bool isOutsideProviderHost(std::string_view host) {
    std::string lower(host);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // This is a substring match, so any host containing a fragment is refused, including
    // subdomains; "EU.API.GROQ.COM" matches once lowercased.
    return std::ranges::any_of(kOutsideProviderHostFragments,
                               [&](std::string_view fragment) { return lower.find(fragment) != std::string::npos; });
}

std::optional<std::string> backendRelayURL(std::string_view base, std::string_view path) {
    auto url = platform::HttpUrl::parse(base);
    if (!url || isOutsideProviderHost(url->host)) {
        return std::nullopt;
    }
    // The given path replaces any path in the base entirely rather than being joined to it.
    url->path = std::string(path);
    url->query.reset();
    url->fragment.reset();
    return url->toString();
}

} // namespace orvane
