#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// One endpoint of the backend relay: a label (unique within a list; the endpoint selector keys its active endpoint,
// persisted last good endpoint and probe history by it), the endpoint's full transcription URL, a priority (smaller is
// preferred), whether it may serve as the safe default (the managed proxy), and a descriptive role that no decision
// reads. A list is baked into the build as a JSON array of objects with the keys "label", "url", "priority",
// "can_be_safe_default" and the optional "role".
struct EndpointCandidate {
    std::string label;
    std::string url; // the URL as written in the list
    std::int64_t priority = 0;
    bool canBeSafeDefault = false;
    std::optional<std::string> role;

    friend bool operator==(const EndpointCandidate&, const EndpointCandidate&) = default;

    // Why a list was refused; no message for a blank list.
    struct ParseFailure {
        std::optional<std::string> message;
        friend bool operator==(const ParseFailure&, const ParseFailure&) = default;
    };

    // Decodes a list: blank text fails without a message; otherwise "not valid UTF-8", a description of the decoding
    // problem, "empty array", or "candidate N has an invalid endpoint URL" for the first candidate failing the URL
    // test. Never throws. Unique labels and a safe default are the configuration loader's rules, not checked here.
    [[nodiscard]] static std::expected<std::vector<EndpointCandidate>, ParseFailure>
    parseCandidates(std::string_view text);

    // An https URL with a host, no user or password, the path exactly "/v1/transcriptions" as written, and neither
    // query nor fragment (an empty one counts as present). A port is allowed.
    bool hasValidEndpointURL() const;
    // The endpoint's probe upload address: the same scheme, user, host and port, the path "/v1/probe-upload", no
    // query or fragment. None when the URL does not break into components.
    std::optional<std::string> probeURL() const;

    // The candidate's JSON object, keys in field order, "role" only when present.
    std::string jsonText() const;
    static std::string listJsonText(const std::vector<EndpointCandidate>& candidates);

    // A fingerprint of a list for equality tests (never parsed back): candidates sorted by label, each written as
    // label@url#p<priority>#sd<true|false>, joined with "|". The role takes no part; order in the list does not matter.
    static std::string candidateListVersion(const std::vector<EndpointCandidate>& candidates);

    // Stable sort by ascending priority: equal priorities keep their list order.
    static std::vector<EndpointCandidate> priorityOrder(const std::vector<EndpointCandidate>& candidates);
    // The first candidate in list order that may be the safe default.
    static std::optional<EndpointCandidate> safeDefault(const std::vector<EndpointCandidate>& candidates);
    // The first candidate in priority order that may not be the safe default.
    static std::optional<EndpointCandidate> directCandidate(const std::vector<EndpointCandidate>& candidates);
    // The candidate labelled "cloud-run" that may be the safe default.
    static std::optional<EndpointCandidate> managedProxy(const std::vector<EndpointCandidate>& candidates);
};

} // namespace orvane
