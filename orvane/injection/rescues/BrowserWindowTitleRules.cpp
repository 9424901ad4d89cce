/*
 * Reduces a browser window title to a stem by removing one trailing browser-name suffix and the
 * surrounding spaces, then matches the stem's whole words against web chat hosts read from the
 * process info. It also checks hosts against that list and compares the press-time title with the
 * live one. WebChatHosts::fromInfo builds the list that webChatOriginFromWindowTitle and
 * isAllowlistedWebChatHost read.
 */
#include "orvane/injection/rescues/BrowserWindowTitleRules.h"

#include "orvane/records/UnicodeText.h"
#include "platform/Process.h"

#include <array>

namespace orvane {
namespace {

constexpr std::array<std::string_view, 4> kChromeWindowTitleSuffixes = {" \u2014 Google Chrome", " - Google Chrome",
                                                                        " - Chrome", " \u2014 Chrome"};
constexpr std::array<std::string_view, 3> kGenericBrowserWindowTitles = {"New Tab", "Google Chrome", "Untitled"};

// Unicode space separators (general category Zs) and the tab; newlines are not trimmed.
bool isTitleTrimmable(char32_t c) {
    return c == U'\t' || c == U' ' || c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string trimTitleSpaces(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!isTitleTrimmable(unicode::decodeScalar(text, next))) {
            break;
        }
        begin = next;
    }
    std::size_t end = begin;
    std::size_t index = begin;
    while (index < text.size()) {
        if (!isTitleTrimmable(unicode::decodeScalar(text, index))) {
            end = index;
        }
    }
    return std::string(text.substr(begin, end - begin));
}

// Runs of alphanumeric scalars become words and any other scalar ends a word; the set drops
// duplicates, so "mail - mail 2" gives {"2", "mail"}.
std::set<std::string, std::less<>> titleWords(std::string_view lowered) {
    std::set<std::string, std::less<>> words;
    std::string word;
    std::size_t index = 0;
    while (index < lowered.size()) {
        const auto start = index;
        const auto scalar = unicode::decodeScalar(lowered, index);
        if (unicode::isAlphanumeric(scalar)) {
            word.append(lowered.substr(start, index - start));
        } else if (!word.empty()) {
            words.insert(std::move(word));
            word.clear();
        }
    }
    if (!word.empty()) {
        words.insert(std::move(word));
    }
    return words;
}

std::string removingAll(std::string text, std::string_view part) {
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part)) {
        text.erase(at, part.size());
    }
    return text;
}

// A host name as a build may carry it: lower-case labels of letters, digits and hyphens, ending in `suffix`.
std::optional<std::string> checkedWebChatHost(std::optional<std::string> host, std::string_view suffix) {
    // Refuses a host that is missing, no longer than the suffix, without the suffix, or starting
    // with a dot; the loop then allows only lower-case letters, digits, hyphens and dots, so
    // "Example.com" is refused.
    if (!host || host->size() <= suffix.size() || !host->ends_with(suffix) || host->front() == '.') {
        return std::nullopt;
    }
    for (const char c : *host) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.')) {
            return std::nullopt;
        }
    }
    return host;
}

} // namespace

WebChatHosts WebChatHosts::fromInfo(const platform::Process& process) {
    WebChatHosts result;
    // When both hosts are valid, the .com host is listed before the .ai host.
    if (auto com = checkedWebChatHost(process.infoString(kComHostInfoKey), ".com")) {
        result.hosts.push_back(std::move(*com));
    }
    if (auto ai = checkedWebChatHost(process.infoString(kAiHostInfoKey), ".ai")) {
        result.hosts.push_back(std::move(*ai));
    }
    return result;
}

std::string browserWindowTitleStem(std::string_view title) {
    // The break means only the first matching suffix is removed.
    for (const auto suffix : kChromeWindowTitleSuffixes) {
        if (title.ends_with(suffix)) {
            title.remove_suffix(suffix.size());
            break;
        }
    }
    return trimTitleSpaces(title);
}

std::optional<std::string> webChatOriginFromWindowTitle(const std::optional<std::string>& title,
                                                        const WebChatHosts& hosts) {
    if (!title || title->empty()) {
        return std::nullopt;
    }
    const auto stem = browserWindowTitleStem(*title);
    if (stem.empty()) {
        return std::nullopt;
    }
    // A stem that is exactly a generic title carries no site name, so it matches no host.
    for (const auto generic : kGenericBrowserWindowTitles) {
        if (stem == generic) {
            return std::nullopt;
        }
    }
    const auto words = titleWords(unicode::lowercased(stem));
    for (const auto& host : hosts.hosts) {
        // Both ".com" and ".ai" are removed from the host, and what is left must equal one whole
        // title word: host "example.com" with title "Example - Google Chrome" gives the word
        // "example" and returns "example.com".
        if (words.contains(removingAll(removingAll(host, ".com"), ".ai"))) {
            return host;
        }
    }
    return std::nullopt;
}

bool isAllowlistedWebChatHost(std::string_view host, const WebChatHosts& hosts) {
    const auto lowered = unicode::lowercased(host);
    for (const auto& entry : hosts.hosts) {
        if (lowered == entry || lowered.ends_with("." + entry)) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> windowTitleDriftReason(const std::optional<std::string>& pressTitle,
                                                  const std::optional<std::string>& liveTitle) {
    // A missing or empty title on either side cannot prove the window unchanged; otherwise the
    // titles are compared exactly.
    if (!pressTitle || !liveTitle || pressTitle->empty() || liveTitle->empty()) {
        return "title_unproven";
    }
    if (*pressTitle == *liveTitle) {
        return std::nullopt;
    }
    return "title_drift";
}

const std::set<std::string, std::less<>>& browserModalContainerRoles() {
    static const std::set<std::string, std::less<>> kRoles = {"AXSheet", "AXDialog", "AXSystemDialog", "AXDrawer",
                                                              "AXPopover"};
    return kRoles;
}

} // namespace orvane
