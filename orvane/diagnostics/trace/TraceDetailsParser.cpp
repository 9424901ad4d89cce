/*
 * Filters free-text trace details down to the tokens that pass fixed key and value rules, and
 * joins the survivors with single spaces. operationalMetadataFromDetails takes a byte-level split
 * for short pure-ASCII text. Any other text goes down a Unicode path that first cuts it to a
 * character budget and then splits it on Unicode white space. Either way the token views go to
 * rebuiltDetails. There a DetailsRebuilder, set up once from the event name, offers a bare leading
 * method word and then each token to its checks in a fixed order: memory counters, numbers, hotkey
 * refresh sources, then the closed-vocabulary rules.
 */
#include "orvane/diagnostics/trace/TraceDetailsParser.h"

#include "orvane/diagnostics/trace/NumberText.h"
#include "orvane/diagnostics/trace/OperationalTelemetryAllowLists.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace orvane {
namespace {

// The Unicode path counts user-perceived characters against this budget, while the ASCII path
// compares it with the byte count.
constexpr std::int32_t kCharacterLimit = 16'384;
// Both caps are checked in DetailsRebuilder::consider before any rule runs, so an over-long token
// or any token past the count is simply dropped.
constexpr std::size_t kTokenLimit = 64;
constexpr std::size_t kTokenByteLimit = 128;
constexpr std::size_t kMemoryCounterDigits = 20;
// Only for this event name can a source=... token be kept.
constexpr std::string_view kHotkeyRefreshEventName = "hotkey_monitor_refresh_requested";

// Numeric keys of the details besides allowedTraceNumericKeys.
constexpr std::array<std::string_view, 18> kParserFurtherNumericKeys = {
    "text_length",
    "transcript_chars",
    "chars",
    "audio_duration_sec",
    "sample_rate",
    "sample_count",
    "buffer_count",
    "non_silent_buffer_count",
    "peak_rms",
    "whole_capture_rms",
    "footprint_mib",
    "peak_mib",
    "hard_mib",
    "history_index_count",
    "ready_hold_count",
    "ready_hold_audio_bytes",
    "ready_pending_count",
    "ready_pending_audio_bytes",
};
// Built on the first call and shared by every later call; keepNumber consults it after
// allowedTraceNumericKeys.
const AllowList& furtherNumericKeys() {
    static const AllowList list{kParserFurtherNumericKeys};
    return list;
}

// The text up to its `limit`-th user-perceived character, as UTF-16. Ill-formed UTF-8 reads as U+FFFD, which no rule
// admits. The prefix is an owning copy: `text` ends with this call.
icu::UnicodeString characterPrefix(std::string_view details, std::int32_t limit) {
    // The whole input is decoded before cutting, so the count below runs over the UTF-16 units of
    // the full text.
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(details.data(), details.size()));
    if (text.length() <= limit) {
        return text; // never more characters than UTF-16 units
    }
    UErrorCode status = U_ZERO_ERROR;
    // Root-locale grapheme iterator: each next() lands on the boundary after one more
    // user-perceived character.
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        return icu::UnicodeString(text, 0, limit); // a safe over-approximation: fewer characters, never more
    }
    characters->setText(text);
    std::int32_t end = 0;
    // Advances `limit` boundaries. For example, limit 1 over "e" + U+0301 + "x" stops at offset 2,
    // keeping the accented letter whole. Running out of boundaries first means the text already
    // fits.
    for (std::int32_t counted = 0; counted < limit; ++counted) {
        const std::int32_t next = characters->next();
        if (next == icu::BreakIterator::DONE) {
            return text;
        }
        end = next;
    }
    return icu::UnicodeString(text, 0, end);
}

// Splits on any code point with the Unicode White_Space property, stepping by code points so a
// surrogate pair is never cut. `start` is -1 between tokens, so a run of white space ends at most
// one token.
std::vector<std::string> whitespaceSeparatedTokens(const icu::UnicodeString& text) {
    std::vector<std::string> tokens;
    std::int32_t start = -1;
    const auto flush = [&](std::int32_t end) {
        if (start >= 0) {
            std::string token;
            text.tempSubStringBetween(start, end).toUTF8String(token);
            tokens.push_back(std::move(token));
            start = -1;
        }
    };
    for (std::int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        if (u_hasBinaryProperty(text.char32At(i), UCHAR_WHITE_SPACE)) {
            flush(i);
        } else if (start < 0) {
            start = i;
        }
    }
    // Closes a token that runs to the end of the text.
    flush(text.length());
    return tokens;
}

// Plain ASCII details (nearly all of them) split without the detour through UTF-16: every byte is one character, so a
// text within the limit is whole, and the only white space is what Unicode counts as such among ASCII: tab, line
// feed, vertical tab, form feed, carriage return and space.
bool isAsciiWhiteSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The tokens are views into `details`.
std::optional<std::vector<std::string_view>> asciiTokens(std::string_view details) {
    // Longer text, or any byte of 0x80 or above, goes to the Unicode path, which also makes the
    // character cut. Returning nullopt rather than an empty list keeps that case apart from an
    // all-space input.
    if (details.size() > static_cast<std::size_t>(kCharacterLimit) ||
        std::any_of(details.begin(), details.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        return std::nullopt;
    }
    std::vector<std::string_view> tokens;
    std::size_t position = 0;
    // Each pass skips a run of white space and then takes the run of non-space bytes after it, so
    // trailing space yields no empty token.
    while (position < details.size()) {
        while (position < details.size() && isAsciiWhiteSpace(details[position])) {
            ++position;
        }
        const std::size_t start = position;
        while (position < details.size() && !isAsciiWhiteSpace(details[position])) {
            ++position;
        }
        if (position > start) {
            tokens.push_back(details.substr(start, position - start));
        }
    }
    return tokens;
}

bool isIn(const AllowList& list, std::string_view value) {
    return list.contains(value);
}

// One closed-vocabulary rule: which keys it decides for, which values pass, and the key a kept token is written with
// (empty: the token as written).
struct VocabularyRule {
    bool (*matchesKey)(std::string_view key);
    bool (*acceptsValue)(std::string_view value);
    std::string_view rewrittenKey;
};

// Rules are checked in order, and the first rule whose key matches decides alone: a listed key
// with an unlisted value drops the token without trying later rules. Keys method and
// injection_method both come out as injection_method, so "method=X" with X listed is written as
// "injection_method=X".
const std::vector<VocabularyRule>& vocabularyRules() {
    static const std::vector<VocabularyRule> rules = {
        {[](auto k) { return k == "startup_anomaly"; }, [](auto v) { return v == "true"; }, {}},
        {[](auto k) { return isIn(allowedBooleanDetailKeys(), k); }, numbertext::isBooleanWord, {}},
        {[](auto k) { return isIn(allowedProbeDelayKeys(), k); },
         [](auto v) { return v == "missed" || v == "not_scheduled"; },
         {}},
        {[](auto k) { return k == "capture_path"; }, [](auto v) { return isIn(allowedCapturePaths(), v); }, {}},
        {[](auto k) { return k == "selection_mode"; }, [](auto v) { return isIn(allowedSelectionModes(), v); }, {}},
        {[](auto k) { return k == "requested_device" || k == "default_input"; },
         [](auto v) { return isIn(allowedDeviceAvailabilities(), v); },
         {}},
        {[](auto k) { return k == "transport_class"; }, [](auto v) { return isIn(allowedTransportClasses(), v); }, {}},
        {[](auto k) { return k == "signal_class"; }, [](auto v) { return isIn(allowedSignalClasses(), v); }, {}},
        {[](auto k) { return k == "stop_reason"; }, [](auto v) { return isIn(allowedStopReasons(), v); }, {}},
        {[](auto k) { return k == "status"; }, [](auto v) { return isIn(allowedPermissionStatuses(), v); }, {}},
        {[](auto k) { return k == "memory_action"; }, [](auto v) { return isIn(allowedMemoryActions(), v); }, {}},
        {[](auto k) { return k == "admission_reason"; }, [](auto v) { return isIn(allowedAdmissionReasons(), v); }, {}},
        {[](auto k) { return k == "startup_mode"; }, [](auto v) { return isIn(allowedStartupModes(), v); }, {}},
        {[](auto k) { return k == "stop_stage"; }, [](auto v) { return isIn(allowedStopStages(), v); }, {}},
        {[](auto k) { return k == "thermal_state"; }, [](auto v) { return isIn(allowedThermalStates(), v); }, {}},
        {[](auto k) { return k == "method" || k == "injection_method"; },
         [](auto v) { return isIn(allowedInjectionMethodNames(), v); }, "injection_method"},
        {[](auto k) { return k == "outcome" || k == "injection_outcome"; },
         [](auto v) { return isIn(allowedInjectionOutcomeNames(), v); }, "injection_outcome"},
        {[](auto k) { return k == "error_category"; }, [](auto v) { return isIn(allowedErrorCategories(), v); }, {}},
        {[](auto k) { return k == "error_code"; }, [](auto v) { return isIn(allowedErrorCodes(), v); }, {}},
    };
    return rules;
}

// Writes the kept tokens straight into the result, one space between two.
class DetailsRebuilder {
public:
    // Both event flags are fixed here for the whole rebuild; without an event name, neither the
    // memory check nor the hotkey check can keep anything. expectedBytes is only a capacity hint,
    // since a renamed key can make a token longer.
    explicit DetailsRebuilder(std::optional<std::string_view> eventName, std::size_t expectedBytes)
        : memoryEvent_(eventName && memoryTraceEventNames().contains(*eventName)),
          hotkeyRefreshEvent_(eventName == std::optional<std::string_view>(kHotkeyRefreshEventName)) {
        result_.reserve(expectedBytes);
    }

    // Called once, on the first token only, and keeps a bare listed method name as written. That
    // same token then reaches consider, which drops it for lacking '=', so it is never written
    // twice.
    void keepLeadingMethod(std::string_view token) {
        if (token.find('=') == std::string_view::npos && allowedInjectionMethodNames().contains(token)) {
            keep(token);
        }
    }

    // A token kept by an earlier check is never seen by a later one. The split is at the first
    // '=', so "k=v=w" has the value "v=w", while "k", "=v" and "k=" are all dropped. Once
    // kTokenLimit tokens are kept, every later token is ignored.
    void consider(std::string_view token) {
        if (kept_ >= kTokenLimit || token.size() > kTokenByteLimit) {
            return;
        }
        const std::size_t equals = token.find('=');
        if (equals == std::string_view::npos || equals == 0 || equals + 1 == token.size()) {
            return;
        }
        const std::string_view key = token.substr(0, equals);
        const std::string_view value = token.substr(equals + 1);
        if (keepMemoryCounter(key, value, token) || keepNumber(key, value, token) ||
            keepHotkeyRefreshSource(key, value, token)) {
            return;
        }
        keepVocabularyWord(key, value, token);
    }

    std::string joined() && { return std::move(result_); }

private:
    void keep(std::string_view token) { keep(token, {}); }
    // `key` and `value` joined by "=" when `value` is given, else `key` as written.
    void keep(std::string_view key, std::optional<std::string_view> value) {
        // The space goes only between kept tokens, so the result has no leading or trailing space.
        if (kept_ > 0) {
            result_ += ' ';
        }
        result_ += key;
        if (value) {
            result_ += '=';
            result_ += *value;
        }
        ++kept_;
    }

    // Keeps the first valid occurrence of each memory key per rebuild. A repeat or a bad value
    // returns false and falls through to the number and vocabulary checks. vm_sample_valid is
    // further limited to 0 or 1.
    bool keepMemoryCounter(std::string_view key, std::string_view value, std::string_view token) {
        if (!memoryEvent_ || (!allowedMemoryByteKeys().contains(key) && !allowedMemoryCounterKeys().contains(key)) ||
            std::find(keptMemoryKeys_.begin(), keptMemoryKeys_.end(), key) != keptMemoryKeys_.end()) {
            return false;
        }
        // Digit cap is kMemoryCounterDigits, with the leadingZeros flag off.
        if (!numbertext::parseUnsignedDecimal(value, kMemoryCounterDigits, /*leadingZeros=*/false) ||
            (key == "vm_sample_valid" && value != "0" && value != "1")) {
            return false;
        }
        keep(token);
        keptMemoryKeys_.push_back(key);
        return true;
    }

    // The launch refreshes the hotkey monitor three times; the sources tell the refreshes apart and show their order.
    bool keepHotkeyRefreshSource(std::string_view key, std::string_view value, std::string_view token) {
        if (!hotkeyRefreshEvent_ || key != "source" || !allowedHotkeyRefreshSources().contains(value)) {
            return false;
        }
        keep(token);
        return true;
    }

    // Takes a key from either numeric list whose value isNonNegativeFiniteNumber accepts; repeated
    // keys are not merged. chars and transcript_chars are renamed, so "chars=42" becomes
    // "text_length=42".
    bool keepNumber(std::string_view key, std::string_view value, std::string_view token) {
        if (!allowedTraceNumericKeys().contains(key) && !furtherNumericKeys().contains(key)) {
            return false;
        }
        if (!numbertext::isNonNegativeFiniteNumber(value)) {
            return false;
        }
        if (key == "chars" || key == "transcript_chars") {
            keep("text_length", value);
        } else {
            keep(token);
        }
        return true;
    }

    // Only the first rule whose key matches is consulted; when no rule matches, the token is
    // dropped.
    void keepVocabularyWord(std::string_view key, std::string_view value, std::string_view token) {
        for (const auto& rule : vocabularyRules()) {
            if (!rule.matchesKey(key)) {
                continue;
            }
            if (rule.acceptsValue(value)) {
                if (rule.rewrittenKey.empty()) {
                    keep(token);
                } else {
                    keep(rule.rewrittenKey, value);
                }
            }
            return;
        }
    }

    // Set from the event name in the constructor; keepMemoryCounter needs it, and
    // keepHotkeyRefreshSource needs the flag below.
    bool memoryEvent_;
    bool hotkeyRefreshEvent_;
    std::string result_;
    // Counts the tokens written so far, including a leading method; it drives the separator and
    // the kTokenLimit check.
    std::size_t kept_ = 0;
    // Views into the tokens, which outlive the rebuilder; a handful at most.
    std::vector<std::string_view> keptMemoryKeys_;
};

// The details rebuilt from their tokens (views into text that outlives the call).
std::string rebuiltDetails(std::span<const std::string_view> tokens, std::optional<std::string_view> eventName,
                           std::size_t expectedBytes) {
    // No tokens, as with an all-space input, yields empty text.
    if (tokens.empty()) {
        return {};
    }
    DetailsRebuilder rebuilder(eventName, expectedBytes);
    rebuilder.keepLeadingMethod(tokens.front());
    for (const auto token : tokens) {
        rebuilder.consider(token);
    }
    return std::move(rebuilder).joined();
}

} // namespace

std::string operationalMetadataFromDetails(std::string_view details, std::optional<std::string_view> eventName) {
    if (details.empty()) {
        return {};
    }
    // These tokens are views into `details` itself, so the ASCII path copies nothing.
    if (const auto ascii = asciiTokens(details)) {
        return rebuiltDetails(*ascii, eventName, details.size());
    }
    // Unicode path: the tokens are owned strings because the cut UTF-16 prefix is a temporary.
    // `owned` outlives the views made next until rebuiltDetails returns.
    const std::vector<std::string> owned = whitespaceSeparatedTokens(characterPrefix(details, kCharacterLimit));
    const std::vector<std::string_view> tokens(owned.begin(), owned.end());
    // details.size() counts input bytes and serves only as the capacity hint.
    return rebuiltDetails(tokens, eventName, details.size());
}

} // namespace orvane
