/*
 * Fits a transcript to its field from two snapshot labels only: fit trims the transcript, then
 * adds a leading space for three left labels and a trailing space only for a continuationChar on
 * the right.
 */
#include "tools/relay-standin/StandinInsertionFormatting.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace orvane::relaystandin {

namespace {

constexpr std::array<std::string_view, 3> kStandinSpaceAfterLeft = {"continuationChar", "sentenceTerminator",
                                                                    "rightBindingPunctClose"};

std::string standinLabel(const nlohmann::json& snapshot, const char* key) {
    const auto found = snapshot.find(key);
    // An absent or non-string label reads as an empty string, which matches nothing.
    return found != snapshot.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string_view standinTrimmed(std::string_view text) {
    // Trims spaces, tabs and newlines only; an all-blank transcript becomes empty and gets no
    // separators.
    const auto first = text.find_first_not_of(" \t\n");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

} // namespace

StandinInsertionFormatting StandinInsertionFormatting::fit(std::string_view transcript,
                                                           const std::optional<std::string>& snapshot) {
    StandinInsertionFormatting fitted{"", std::string(standinTrimmed(transcript)), ""};
    // Unlike formatForInsertion, no capital is ever added and no target is left verbatim.
    if (!snapshot || fitted.body.empty())
        return fitted;
    const auto labels = nlohmann::json::parse(*snapshot, nullptr, false);
    if (!labels.is_object())
        return fitted;
    if (std::ranges::find(kStandinSpaceAfterLeft, standinLabel(labels, "left")) != kStandinSpaceAfterLeft.end())
        fitted.leadingSeparator = " ";
    if (standinLabel(labels, "right") == "continuationChar")
        fitted.trailingSeparator = " ";
    return fitted;
}

} // namespace orvane::relaystandin
