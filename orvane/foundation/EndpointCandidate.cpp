/*
 * Decodes a JSON list of endpoint candidates, writes candidates back as compact JSON and picks
 * candidates out of a list. parseCandidates trims the text, checks UTF-8 and hands it to
 * decodeList and decodeCandidate, which throw DecodeError on the first bad field. That error is
 * caught only in parseCandidates and turned into a ParseFailure. Once a list decodes, every URL
 * must also pass hasValidEndpointURL. The selectors (priority order, safe default, direct
 * candidate, managed proxy) and the version string work on an already decoded list.
 */
#include "orvane/foundation/EndpointCandidate.h"

#include "orvane/foundation/OutsideJson.h"
#include "orvane/foundation/TextChecks.h"
#include "platform/network/HttpUrl.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane {
namespace {

// The only path an endpoint URL may have; probeURL swaps it for the probe path.
constexpr std::string_view kTranscriptionsPath = "/v1/transcriptions";
constexpr std::string_view kProbeUploadPath = "/v1/probe-upload";
constexpr std::string_view kManagedProxyLabel = "cloud-run";

// A failed decode, described as a reader of the list would need it.
struct DecodeError {
    std::string description;
};

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether the text is a URL reference at all: printable ASCII without the characters a URL never holds unencoded,
// and only well-formed percent escapes. Whether it is a usable endpoint is the URL test's question.
bool isUrlText(std::string_view text) {
    // An empty reference is never URL text.
    if (text.empty()) {
        return false;
    }
    constexpr std::string_view kNever = " \"<>\\^`{|}";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Rejects space, control characters, DEL and every non-ASCII byte, so UTF-8 host names
        // fail here.
        if (c <= 0x20 || c >= 0x7F || kNever.find(static_cast<char>(c)) != std::string_view::npos) {
            return false;
        }
        if (c == '%') {
            // A '%' needs two hex digits after it, e.g. "%41" passes while a trailing "%4" fails.
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) {
                return false;
            }
        }
    }
    return true;
}

// Formats the location for messages, e.g. candidate 2: "url".
std::string at(std::size_t index, std::string_view key) {
    return "candidate " + std::to_string(index) + ": \"" + std::string(key) + "\"";
}

// A present but null key fails like a missing one, with its own wording.
const nlohmann::json& required(const nlohmann::json& object, std::size_t index, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end()) {
        throw DecodeError{at(index, key) + " is missing"};
    }
    if (found->is_null()) {
        throw DecodeError{at(index, key) + " is null"};
    }
    return *found;
}

// Priorities must be whole numbers in the signed 64-bit range. A float such as 10.0 becomes 10,
// while 2.5 fails. An unsigned value above the signed maximum fails too.
std::int64_t decodePriority(const nlohmann::json& value, std::size_t index) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw DecodeError{at(index, "priority") + " does not fit a 64-bit integer"};
        }
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The lower bound is included and the upper one excluded, because the upper bound is 2^63,
        // which would overflow the cast.
        if (std::trunc(number) == number && number >= -9.2233720368547758e18 && number < 9.2233720368547758e18) {
            return static_cast<std::int64_t>(number);
        }
        throw DecodeError{at(index, "priority") + " is not a whole number"};
    }
    throw DecodeError{at(index, "priority") + " is not a number"};
}

// Fields are checked in the order label, url, priority, can_be_safe_default, so the message names
// the first one that fails.
EndpointCandidate decodeCandidate(const nlohmann::json& object, std::size_t index) {
    if (!object.is_object()) {
        throw DecodeError{"candidate " + std::to_string(index) + " is not an object"};
    }
    EndpointCandidate candidate;
    const nlohmann::json& label = required(object, index, "label");
    if (!label.is_string()) {
        throw DecodeError{at(index, "label") + " is not a string"};
    }
    candidate.label = label.get<std::string>();
    const nlohmann::json& url = required(object, index, "url");
    // Only URL text is checked here; the endpoint shape is checked after the whole list decodes.
    if (!url.is_string() || !isUrlText(url.get_ref<const std::string&>())) {
        throw DecodeError{at(index, "url") + " is not a valid URL"};
    }
    candidate.url = url.get<std::string>();
    candidate.priority = decodePriority(required(object, index, "priority"), index);
    const nlohmann::json& safeDefault = required(object, index, "can_be_safe_default");
    if (!safeDefault.is_boolean()) {
        throw DecodeError{at(index, "can_be_safe_default") + " is not a boolean"};
    }
    candidate.canBeSafeDefault = safeDefault.get<bool>();
    // The role is optional, so an absent or null role leaves it empty while any other non-string
    // fails.
    if (const auto role = object.find("role"); role != object.end() && !role->is_null()) {
        if (!role->is_string()) {
            throw DecodeError{at(index, "role") + " is not a string"};
        }
        candidate.role = role->get<std::string>();
    }
    return candidate;
}

std::vector<EndpointCandidate> decodeList(std::string_view text) {
    const auto parsed = parseOutsideJson(text);
    if (!parsed) {
        throw DecodeError{"the list is not valid JSON: " + parsed.error().message()};
    }
    const nlohmann::json& document = *parsed;
    if (!document.is_array()) {
        throw DecodeError{"the list is not a JSON array of endpoint candidates"};
    }
    std::vector<EndpointCandidate> candidates;
    candidates.reserve(document.size());
    // The first bad element fails the whole list, and its index goes into the message.
    for (std::size_t i = 0; i < document.size(); ++i) {
        candidates.push_back(decodeCandidate(document[i], i));
    }
    return candidates;
}

// Ordered JSON keeps the keys in the decoder's order. The role is omitted when empty, which the
// decoder reads back as no role.
nlohmann::ordered_json toJson(const EndpointCandidate& candidate) {
    nlohmann::ordered_json object;
    object["label"] = candidate.label;
    object["url"] = candidate.url;
    object["priority"] = candidate.priority;
    object["can_be_safe_default"] = candidate.canBeSafeDefault;
    if (candidate.role) {
        object["role"] = *candidate.role;
    }
    return object;
}

} // namespace

std::expected<std::vector<EndpointCandidate>, EndpointCandidate::ParseFailure>
EndpointCandidate::parseCandidates(std::string_view text) {
    const std::string_view trimmed = trimmedWhitespaceAndNewlines(text);
    if (trimmed.empty()) {
        // Blank input fails with a ParseFailure that has no description.
        return std::unexpected(ParseFailure{});
    }
    if (!isValidUtf8(trimmed)) {
        return std::unexpected(ParseFailure{"not valid UTF-8"});
    }
    std::vector<EndpointCandidate> candidates;
    try {
        candidates = decodeList(trimmed);
    } catch (const DecodeError& error) {
        return std::unexpected(ParseFailure{error.description});
    }
    // A valid but empty array still fails.
    if (candidates.empty()) {
        return std::unexpected(ParseFailure{"empty array"});
    }
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!candidates[i].hasValidEndpointURL()) {
            return std::unexpected(ParseFailure{"candidate " + std::to_string(i) + " has an invalid endpoint URL"});
        }
    }
    return candidates;
}

bool EndpointCandidate::hasValidEndpointURL() const {
    const std::optional<platform::HttpUrl> parsed = platform::HttpUrl::parse(url);
    return parsed && parsed->scheme == "https" && !parsed->host.empty() && !parsed->userInfo &&
           parsed->path == kTranscriptionsPath && !parsed->query && !parsed->fragment;
}

std::optional<std::string> EndpointCandidate::probeURL() const {
    if (!platform::HttpUrl::parse(url)) {
        return std::nullopt;
    }
    // Rebuilt from the text, so scheme, user, host and port keep their spelling.
    const std::size_t authorityStart = url.find("//") + 2;
    // Taking the minimum with the size handles an authority with nothing after it, since
    // find_first_of then returns npos.
    const std::size_t authorityEnd = std::min(url.find_first_of("/?#", authorityStart), url.size());
    return url.substr(0, authorityEnd) + std::string(kProbeUploadPath);
}

std::string EndpointCandidate::jsonText() const {
    return toJson(*this).dump();
}

std::string EndpointCandidate::listJsonText(const std::vector<EndpointCandidate>& candidates) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const EndpointCandidate& candidate : candidates) {
        list.push_back(toJson(candidate));
    }
    return list.dump();
}

std::string EndpointCandidate::candidateListVersion(const std::vector<EndpointCandidate>& candidates) {
    std::vector<EndpointCandidate> sorted = candidates;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const EndpointCandidate& a, const EndpointCandidate& b) { return a.label < b.label; });
    std::string version;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i > 0) {
            version += '|';
        }
        const EndpointCandidate& c = sorted[i];
        version +=
            c.label + "@" + c.url + "#p" + std::to_string(c.priority) + "#sd" + (c.canBeSafeDefault ? "true" : "false");
    }
    return version;
}

std::vector<EndpointCandidate> EndpointCandidate::priorityOrder(const std::vector<EndpointCandidate>& candidates) {
    std::vector<EndpointCandidate> sorted = candidates;
    // The lowest number comes first, and equal priorities keep their input order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const EndpointCandidate& a, const EndpointCandidate& b) { return a.priority < b.priority; });
    return sorted;
}

std::optional<EndpointCandidate> EndpointCandidate::safeDefault(const std::vector<EndpointCandidate>& candidates) {
    // Takes the first safe default in input order, not in priority order.
    const auto found = std::find_if(candidates.begin(), candidates.end(),
                                    [](const EndpointCandidate& c) { return c.canBeSafeDefault; });
    return found == candidates.end() ? std::nullopt : std::optional(*found);
}

std::optional<EndpointCandidate> EndpointCandidate::directCandidate(const std::vector<EndpointCandidate>& candidates) {
    const std::vector<EndpointCandidate> ordered = priorityOrder(candidates);
    // The direct candidate is the lowest-numbered candidate that cannot be a safe default.
    const auto found =
        std::find_if(ordered.begin(), ordered.end(), [](const EndpointCandidate& c) { return !c.canBeSafeDefault; });
    return found == ordered.end() ? std::nullopt : std::optional(*found);
}

std::optional<EndpointCandidate> EndpointCandidate::managedProxy(const std::vector<EndpointCandidate>& candidates) {
    // Both the label and the safe-default flag must match; the first such candidate in input order
    // wins.
    const auto found = std::find_if(candidates.begin(), candidates.end(), [](const EndpointCandidate& c) {
        return c.label == kManagedProxyLabel && c.canBeSafeDefault;
    });
    return found == candidates.end() ? std::nullopt : std::optional(*found);
}

} // namespace orvane
