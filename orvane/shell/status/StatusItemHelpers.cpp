/*
 * Stateless helpers for the status item: whether it may be hidden, the stored wish to show it, the
 * menu's entry order, the pick of a transcript and the item's image spec. Each reads only its
 * arguments and the objects passed in.
 */
#include "orvane/shell/status/StatusItemHelpers.h"

#include "orvane/foundation/TextChecks.h"
#include "platform/Preferences.h"
#include "platform/Process.h"

namespace orvane {

namespace {

// Used only by the letter fallback in makeStatusItemImage; a named symbol ignores them.
constexpr double kStatusItemImageSide = 18;
constexpr double kStatusItemLetterPointSize = 16;
constexpr const char* kProductInitial = "T";

} // namespace

bool canHideStatusItem(const platform::Process& info, platform::ActivationPolicy activationPolicy) {
    // The optional is compared with true, so an absent key, a false value or a value that is not a
    // Bool all fall through to the activation-policy check.
    if (const auto agent = info.infoValue("LSUIElement"); agent && agent->asBool() == true)
        return false;
    return activationPolicy == platform::ActivationPolicy::regular;
}

bool readShowInMenuBar(const platform::PreferencesSuite& defaults) {
    const auto stored = defaults.object(kShowInMenuBarKey);
    if (!stored)
        return true;
    // A stored value of another type yields no Bool, so value_or keeps the item shown; only a
    // stored false hides it.
    return stored->asBool().value_or(true);
}

std::vector<TavrinStatusMenuEntry> makeStatusMenuEntries(bool feedbackEnabled) {
    using Entry = TavrinStatusMenuEntry;
    // Feedback off gives 8 entries: open, copy, history, separator, settings, updates, separator,
    // quit. Feedback on inserts latest feedback fourth, for 9.
    std::vector<Entry> entries{Entry::openTavrin, Entry::copyLastTranscript, Entry::history};
    if (feedbackEnabled)
        entries.push_back(Entry::latestFeedback);
    entries.insert(entries.end(),
                   {Entry::separator, Entry::settings, Entry::checkForUpdates, Entry::separator, Entry::quit});
    return entries;
}

std::optional<std::string> firstNonBlank(const std::optional<std::string>& first,
                                         const std::optional<std::string>& second,
                                         const std::optional<std::string>& third) {
    // Candidates are tried in argument order, so an earlier non-blank wins. For example, first "
    // \n" and second " hi " give "hi", and the third is never read.
    for (const auto* candidate : {&first, &second, &third}) {
        if (!*candidate)
            continue;
        const std::string_view trimmed = trimmedWhitespaceAndNewlines(**candidate);
        if (!trimmed.empty())
            return std::string(trimmed);
    }
    return std::nullopt;
}

StatusItemImageSpec makeStatusItemImage(const std::optional<std::string>& symbolName,
                                        std::string accessibilityDescription) {
    StatusItemImageSpec spec;
    spec.accessibilityDescription = std::move(accessibilityDescription);
    // With a symbol, the letter, size and semibold fields stay at their defaults.
    if (symbolName) {
        spec.symbolName = symbolName;
        return spec;
    }
    spec.letter = kProductInitial;
    spec.pointSize = kStatusItemLetterPointSize;
    spec.semibold = true;
    spec.width = kStatusItemImageSide;
    spec.height = kStatusItemImageSide;
    return spec;
}

} // namespace orvane
