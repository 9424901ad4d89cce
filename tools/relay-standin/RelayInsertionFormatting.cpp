/*
 * Decides how a dictated transcript is inserted into a text field, from the labels of a JSON
 * snapshot of that field. formatForInsertion parses the snapshot through readLabels and lets
 * takesTextAsItIs pass code-like or selection targets through unchanged. Otherwise it picks a
 * capital first letter and a space on either side. The capital comes from decoding the first UTF-8
 * code point with ICU and re-encoding its upper-case form in front of the remaining bytes. The
 * separators come from matching the left and right labels against fixed label lists.
 */
#include "tools/relay-standin/RelayInsertionFormatting.h"

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>

namespace orvane::relaystandin {

namespace {

// The snapshot's labels the formatting reads; an absent or unreadable label reads as not known.
struct TargetLabels {
    std::string host;
    std::string left;
    std::string right;
    std::string semantic;
    std::string selection;
    bool verbatim = false;
    bool alwaysLowercase = false;
};

// Returns none for a missing snapshot or one that is not a JSON object; parse is called without
// exceptions, so malformed text yields a discarded value that fails is_object.
std::optional<TargetLabels> readLabels(const std::optional<std::string>& json) {
    if (!json) {
        return std::nullopt;
    }
    const auto document = nlohmann::json::parse(*json, nullptr, false);
    if (!document.is_object()) {
        return std::nullopt;
    }
    const auto text = [&](const char* key) {
        const auto found = document.find(key);
        // A non-string value reads as "unknown", which no label list below contains, so it adds
        // neither a capital nor a space.
        return found != document.end() && found->is_string() ? found->get<std::string>() : std::string("unknown");
    };
    const auto flag = [&](const char* key) {
        const auto found = document.find(key);
        // A flag is set only by a JSON true; a string "true" or a number reads as false.
        return found != document.end() && found->is_boolean() && found->get<bool>();
    };
    return TargetLabels{.host = text("host"),
                        .left = text("left"),
                        .right = text("right"),
                        .semantic = text("semantic"),
                        .selection = text("selection"),
                        .verbatim = flag("verbatim"),
                        .alwaysLowercase = flag("always_lowercase")};
}

template <std::size_t N>
bool isOneOf(const std::string& label, const std::array<std::string_view, N>& labels) {
    // Plain linear comparison; the lists hold at most three labels.
    for (const auto candidate : labels) {
        if (label == candidate) {
            return true;
        }
    }
    return false;
}

// Targets whose text is taken exactly as dictated: commands, code, a selection whose surroundings the snapshot does not
// describe, or nothing known at all.
bool takesTextAsItIs(const TargetLabels& target, std::string_view transcript) {
    // Any one of these wins, so a transcript "/help" stays as spoken even in a plain field at a
    // sentence's start.
    return target.host == "terminal" || target.host == "codeEditor" || target.verbatim || target.selection == "whole" ||
           target.selection == "partial" || transcript.starts_with("/") || transcript.starts_with("@");
}

struct CodePoint {
    UChar32 value = 0;
    std::int32_t end = 0; // the byte after it
};

std::optional<CodePoint> codePointAt(std::string_view text, std::int32_t at) {
    const auto length = static_cast<std::int32_t>(text.size());
    if (at >= length) {
        return std::nullopt;
    }
    UChar32 value = 0;
    // U8_NEXT moves `at` past the code point it reads and gives a negative value for an ill-formed
    // sequence, so `end` is the byte offset just after the first character.
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), at, length, value);
    if (value < 0) {
        return std::nullopt;
    }
    return CodePoint{value, at};
}

std::string withFirstLetter(std::string_view text, UChar32 letter, std::int32_t firstEnd) {
    // Large enough for any code point; if encoding still fails, the text is returned unchanged
    // rather than losing its first character.
    std::array<std::uint8_t, U8_MAX_LENGTH> bytes{};
    std::int32_t length = 0;
    UBool failed = false;
    U8_APPEND(bytes.data(), length, U8_MAX_LENGTH, letter, failed);
    if (failed) {
        return std::string(text);
    }
    // The upper-case form may differ in byte length from the original, so the rest is cut at
    // firstEnd, not at the new length: for "élan" firstEnd is 2 and "É" takes 2 bytes.
    return std::string(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(length)) +
           std::string(text.substr(static_cast<std::size_t>(firstEnd)));
}

std::string capitalised(std::string_view text) {
    const auto first = codePointAt(text, 0);
    // Only a lower-case first letter changes: "1st", "Hello" or text starting with an invalid byte
    // come back as given.
    if (!first || !u_islower(first->value)) {
        return std::string(text);
    }
    return withFirstLetter(text, u_toupper(first->value), first->end);
}

constexpr std::array<std::string_view, 3> kLeftNeedingSpace{"continuationChar", "sentenceTerminator",
                                                            "rightBindingPunctClose"};
constexpr std::array<std::string_view, 2> kRightNeedingSpace{"continuationChar", "rightBindingPunctOpen"};
constexpr std::array<std::string_view, 3> kSentenceStarts{"lineStart", "listMarker", "sentenceTerminator"};

} // namespace

std::optional<RelayInsertionFormatting> formatForInsertion(std::string_view transcript, bool clientTakesFormatting,
                                                           const std::optional<std::string>& snapshotJson) {
    // A client that does not take formatting gets no formatting object at all, not an unformatted
    // one.
    if (!clientTakesFormatting) {
        return std::nullopt;
    }
    RelayInsertionFormatting formatting{
        .leadingSeparator = "", .body = std::string(transcript), .trailingSeparator = ""};
    const auto target = readLabels(snapshotJson);
    // These cases return the transcript untrimmed with both separators empty.
    if (!target || transcript.empty() || takesTextAsItIs(*target, transcript)) {
        return formatting;
    }
    // Inside a sentence the case stays as recognised: a name keeps its capital.
    if (isOneOf(target->semantic, kSentenceStarts) && !target->alwaysLowercase) {
        formatting.body = capitalised(transcript);
    }
    // Example: left "continuationChar", right "rightBindingPunctOpen", semantic
    // "sentenceTerminator" and transcript "hello" give " ", "Hello", " ", so text() is " Hello ".
    formatting.leadingSeparator = isOneOf(target->left, kLeftNeedingSpace) ? " " : "";
    formatting.trailingSeparator = isOneOf(target->right, kRightNeedingSpace) ? " " : "";
    return formatting;
}

} // namespace orvane::relaystandin
