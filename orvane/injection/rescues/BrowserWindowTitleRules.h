#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {
class Process;
}

namespace orvane {

// The web hosts of the two AI chat services whose browser tabs may receive a cold-tab blind paste: the first a
// ".com" host, the second an ".ai" host. They are baked into the build's Info values; a missing or malformed value
// leaves that entry out, so the allow-list only ever shrinks.
struct WebChatHosts {
    std::vector<std::string> hosts;

    static constexpr std::string_view kComHostInfoKey = "OVWebChatHostCom";
    static constexpr std::string_view kAiHostInfoKey = "OVWebChatHostAi";
    static WebChatHosts fromInfo(const platform::Process& process);
};

// A Chrome window title without its browser suffix (" — Google Chrome", " - Google Chrome", " - Chrome",
// " — Chrome"), trimmed of spaces and tabs (newlines stay).
std::string browserWindowTitleStem(std::string_view title);
// The allow-listed host whose bare service name is a word of the title's stem; none for a generic title ("New Tab",
// "Google Chrome", "Untitled").
std::optional<std::string> webChatOriginFromWindowTitle(const std::optional<std::string>& title,
                                                        const WebChatHosts& hosts);
// The host (any case) is an allow-listed host or a subdomain of one.
bool isAllowlistedWebChatHost(std::string_view host, const WebChatHosts& hosts);
// None when both titles are present, non-empty and equal; "title_unproven" when either is missing or empty;
// "title_drift" otherwise.
std::optional<std::string> windowTitleDriftReason(const std::optional<std::string>& pressTitle,
                                                  const std::optional<std::string>& liveTitle);
// Window roles before which a blind paste stops: sheets, dialogs, drawers and popovers.
const std::set<std::string, std::less<>>& browserModalContainerRoles();

} // namespace orvane
