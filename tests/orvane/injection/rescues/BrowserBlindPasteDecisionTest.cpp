/*
 * Tests the browser blind-paste rules, which decide from a snapshot taken at press time whether to
 * paste into a browser window whose accessibility tree showed no field. The fixture holds
 * simulated preferences for the switches and the web-chat hosts read from a simulated process's
 * Info values. Tests cover matching window titles to hosts, the host allow-list, title stems and
 * drift reasons, the dark-tree fallback and the cold-tab allow-listed rule. They also cover the
 * blocked-reason strings each rule reports, which name the first condition that fails.
 */
#include "orvane/injection/rescues/BrowserBlindPasteDecision.h"
#include "orvane/injection/targeting/InjectionFlags.h"

#include "platform/sim/SimPreferences.h"
#include "platform/sim/SimProcess.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvane {
namespace {

using platform::PropertyValue;
using NotRunReason = BrowserReprobeNotRunReason;

// The two Info keys each carry one host; the resulting list keeps the order com host, then ai
// host.
WebChatHosts blindPasteHosts() {
    platform::sim::SimProcess process;
    process.setInfoValue(std::string(WebChatHosts::kComHostInfoKey), PropertyValue("alpha.com"));
    process.setInfoValue(std::string(WebChatHosts::kAiHostInfoKey), PropertyValue("beta.ai"));
    return WebChatHosts::fromInfo(process);
}

// A dark Chrome press: only the window was seen, it stayed frontmost and stable, and the re-probe found no web area.
PressTimeSnapshot darkChromePress() {
    // Baseline snapshot that both rules accept: press and current titles match, so there is no
    // drift, and the verdict is exhausted with no web area seen.
    return {.pid = 7,
            .bundleID = std::string("com.google.Chrome"),
            .pressRole = std::string("AXWindow"),
            .windowTitle = std::string("Beta \u2014 Google Chrome"),
            .forcedPasteWindowStable = true,
            .isFrontmostAtPress = true,
            .browserReprobeVerdict = BrowserReprobeVerdict::exhausted({.sawWebArea = false}),
            .pressWindowTitle = std::string("Beta \u2014 Google Chrome")};
}

class BrowserBlindPasteDecisionTest : public ::testing::Test {
protected:
    // Switches are written into this suite; one not written keeps its default.
    platform::sim::SimPreferencesSuite defaults{"channel"};
    WebChatHosts hosts = blindPasteHosts();
    // ASSERT so a failed preference write stops the test rather than leaving a switch silently
    // unchanged.
    void setFlag(std::string_view key, bool on) { ASSERT_TRUE(defaults.set(key, PropertyValue(on))); }
};

// A title matches a host by whole word, not prefix, so "Alphabet" does not match "alpha.com";
// blank or missing titles match nothing.
TEST_F(BrowserBlindPasteDecisionTest, TheBakedHostsNameTheirServicesAndTheirSubdomains) {
    EXPECT_EQ(hosts.hosts, (std::vector<std::string>{"alpha.com", "beta.ai"}));
    EXPECT_EQ(webChatOriginFromWindowTitle(std::string("Beta \u2014 Google Chrome"), hosts), "beta.ai");
    EXPECT_EQ(webChatOriginFromWindowTitle(std::string("Inbox | Alpha - Google Chrome"), hosts), "alpha.com");
    EXPECT_EQ(webChatOriginFromWindowTitle(std::string("Alphabet - Chrome"), hosts), std::nullopt);
    EXPECT_EQ(webChatOriginFromWindowTitle(std::string("New Tab - Google Chrome"), hosts), std::nullopt);
    EXPECT_EQ(webChatOriginFromWindowTitle(std::string("   "), hosts), std::nullopt);
    EXPECT_EQ(webChatOriginFromWindowTitle(std::nullopt, hosts), std::nullopt);
    // Allow-listing ignores case and accepts subdomains, but the host must end at a label
    // boundary: "xbeta.ai" and a trailing extra label both fail.
    EXPECT_TRUE(isAllowlistedWebChatHost("eu.beta.ai", hosts));
    EXPECT_TRUE(isAllowlistedWebChatHost("Beta.AI", hosts));
    EXPECT_FALSE(isAllowlistedWebChatHost("xbeta.ai", hosts));
    EXPECT_FALSE(isAllowlistedWebChatHost("beta.ai.example", hosts));

    // Malformed Info values leave their entry out; the repository's placeholders are well formed.
    platform::sim::SimProcess process;
    // An uppercase host under the com key and a .com host under the ai key are each dropped,
    // leaving the list empty.
    process.setInfoValue(std::string(WebChatHosts::kComHostInfoKey), PropertyValue("Alpha.com"));
    process.setInfoValue(std::string(WebChatHosts::kAiHostInfoKey), PropertyValue("beta.com"));
    EXPECT_TRUE(WebChatHosts::fromInfo(process).hosts.empty());
}

// Only the browser-name suffix after a hyphen or em dash is removed; another browser's suffix
// stays part of the stem.
TEST_F(BrowserBlindPasteDecisionTest, TitleStemsDropOnlyAChromeSuffixAndTrimSpacesButNotNewlines) {
    EXPECT_EQ(browserWindowTitleStem("Inbox \u2014 Google Chrome"), "Inbox");
    EXPECT_EQ(browserWindowTitleStem("Inbox - Google Chrome"), "Inbox");
    EXPECT_EQ(browserWindowTitleStem("Inbox - Chrome"), "Inbox");
    // Tabs and non-breaking spaces are trimmed from both ends.
    EXPECT_EQ(browserWindowTitleStem("\t Inbox - Mozilla Firefox \u00a0"), "Inbox - Mozilla Firefox");
    // Leading and trailing newlines survive the trim, and the suffix is still removed after them.
    EXPECT_EQ(browserWindowTitleStem("\nInbox\n - Google Chrome"), "\nInbox\n");
    // Equal titles give no reason, differing titles give drift, and an empty or missing title on
    // either side gives unproven.
    EXPECT_EQ(windowTitleDriftReason(std::string("a"), std::string("a")), std::nullopt);
    EXPECT_EQ(windowTitleDriftReason(std::string("a"), std::string("b")), "title_drift");
    EXPECT_EQ(windowTitleDriftReason(std::string("a"), std::string("")), "title_unproven");
    EXPECT_EQ(windowTitleDriftReason(std::nullopt, std::string("a")), "title_unproven");
    EXPECT_TRUE(browserModalContainerRoles().contains("AXSheet"));
    EXPECT_FALSE(browserModalContainerRoles().contains("AXWindow"));
}

// The fallback decides with no switch written, so its own switch reads as on by default; turning
// on the inject-time rescue blocks it.
TEST_F(BrowserBlindPasteDecisionTest, TheDarkTreeFallbackDecidesOnlyBesideAnInactiveRescue) {
    const auto decision = BrowserBlindPasteDecision::darkTreeFallback(darkChromePress(), defaults, hosts);
    ASSERT_TRUE(decision);
    EXPECT_EQ(decision->mode, BrowserBlindPasteMode::darkTreeFallback);
    EXPECT_EQ(decision->origin, "beta.ai");
    // The decision carries back the snapshot it was made from.
    EXPECT_EQ(decision->pressTime, darkChromePress());

    // Another Chromium browser, a generic title and no URL: the origin is unproven, the paste still allowed.
    auto brave = darkChromePress();
    brave.bundleID = "com.brave.Browser";
    brave.windowTitle = "New Tab";
    EXPECT_EQ(BrowserBlindPasteDecision::darkTreeFallback(brave, defaults, hosts)->origin, "unproven");
    // The verdict's URL names the origin before the title does.
    auto withURL = darkChromePress().replacingVerdict(
        BrowserReprobeVerdict::exhausted({.sawWebArea = false, .focusedURL = "https://user@Chat.Alpha.com:8443/c?x"}));
    EXPECT_EQ(BrowserBlindPasteDecision::darkTreeFallback(withURL, defaults, hosts)->origin, "Chat.Alpha.com");

    setFlag(injection_flag_key::browserInjectTimeRescue, true);
    EXPECT_FALSE(BrowserBlindPasteDecision::darkTreeFallback(darkChromePress(), defaults, hosts));
    // The blocked reason names the active inject-time rescue as the cause.
    EXPECT_EQ(BrowserBlindPasteDecision::darkTreeBlockedReason(darkChromePress(), defaults), "blocked_b1_active");
    setFlag(injection_flag_key::browserInjectTimeRescue, false);
    setFlag(injection_flag_key::browserDarkTreeBlindPaste, false);
    EXPECT_FALSE(BrowserBlindPasteDecision::darkTreeFallback(darkChromePress(), defaults, hosts));
    // The reason does not read the switch: the caller records "off" itself.
    EXPECT_EQ(BrowserBlindPasteDecision::darkTreeBlockedReason(darkChromePress(), defaults), "eligible");
}

// Unlike the fallback, this rule is off until its switch is written true.
TEST_F(BrowserBlindPasteDecisionTest, TheColdTabRuleNeedsItsSwitchChromeAndAnAllowListedOrigin) {
    EXPECT_FALSE(BrowserBlindPasteDecision::coldTabAllowlisted(darkChromePress(), defaults, hosts));
    setFlag(injection_flag_key::browserColdTabBlindPaste, true);
    const auto decision = BrowserBlindPasteDecision::coldTabAllowlisted(darkChromePress(), defaults, hosts);
    ASSERT_TRUE(decision);
    EXPECT_EQ(decision->mode, BrowserBlindPasteMode::coldTabAllowlisted);
    EXPECT_EQ(decision->origin, "beta.ai");

    auto canary = darkChromePress();
    // The canary bundle is refused by exact bundle string, yet the dark-tree rule still accepts
    // it.
    canary.bundleID = "com.google.Chrome.canary";
    EXPECT_FALSE(BrowserBlindPasteDecision::coldTabAllowlisted(canary, defaults, hosts));
    EXPECT_EQ(BrowserBlindPasteDecision::coldTabBlockedReason(canary, hosts), "blocked_bundle");
    EXPECT_TRUE(BrowserBlindPasteDecision::darkTreeFallback(canary, defaults, hosts)); // the other rule may decide

    // A URL host outside the allow-list refuses the rule even though the title alone would name an
    // allow-listed host.
    auto elsewhere = darkChromePress().replacingVerdict(
        BrowserReprobeVerdict::exhausted({.sawWebArea = false, .focusedURL = "https://xbeta.ai/"}));
    EXPECT_FALSE(BrowserBlindPasteDecision::coldTabAllowlisted(elsewhere, defaults, hosts));
}

TEST_F(BrowserBlindPasteDecisionTest, BlockedReasonsNameTheFirstFailingCondition) {
    using Edit = std::function<void(PressTimeSnapshot&)>;
    struct Case {
        const char* name;
        Edit edit;
        const char* darkReason;
        const char* coldReason;
    };
    // Each case edits the baseline once; the two expected reasons show where the rules differ,
    // such as another browser or a generic title passing the fallback but not the cold-tab rule.
    const Case cases[] = {
        {"eligible", [](PressTimeSnapshot&) {}, "eligible", "eligible_beta.ai"},
        {"no bundle", [](PressTimeSnapshot& s) { s.bundleID.reset(); }, "blocked_bundle", "blocked_bundle"},
        {"an Edge window", [](PressTimeSnapshot& s) { s.bundleID = "com.microsoft.edgemac"; }, "eligible",
         "blocked_bundle"},
        {"press saw a field", [](PressTimeSnapshot& s) { s.pressRole = "AXTextArea"; }, "blocked_press_role",
         "blocked_press_role"},
        {"no press role", [](PressTimeSnapshot& s) { s.pressRole.reset(); }, "blocked_press_role",
         "blocked_press_role"},
        {"window changed", [](PressTimeSnapshot& s) { s.forcedPasteWindowStable = false; }, "blocked_window_unstable",
         "blocked_window_unstable"},
        {"not frontmost and secure",
         [](PressTimeSnapshot& s) {
             // Both faults at once report not-frontmost, so frontmost is tested before the secure
             // preflight.
             s.isFrontmostAtPress = false;
             s.securePreflightBlocked = true;
         },
         "blocked_not_frontmost", "blocked_not_frontmost"},
        {"press target resolved",
         [](PressTimeSnapshot& s) {
             // The same verdict faults get a different prefix in each rule's reason.
             s.browserReprobeVerdict = BrowserReprobeVerdict::notRun(NotRunReason::pressTargetResolved);
         },
         "blocked_verdict_notrun_pressTargetResolved", "blocked_b1_notrun_pressTargetResolved"},
        {"substituted", [](PressTimeSnapshot& s) { s.browserReprobeVerdict = BrowserReprobeVerdict::substituted({}); },
         "blocked_verdict_substituted", "blocked_b1_substituted"},
        {"a web area was seen",
         [](PressTimeSnapshot& s) { s.browserReprobeVerdict = BrowserReprobeVerdict::exhausted({.sawWebArea = true}); },
         "blocked_verdict_saw_webarea", "blocked_b1_saw_webarea"},
        {"secure preflight", [](PressTimeSnapshot& s) { s.securePreflightBlocked = true; }, "blocked_secure_preflight",
         "blocked_secure_preflight"},
        {"generic title", [](PressTimeSnapshot& s) { s.windowTitle = "Untitled - Google Chrome"; }, "eligible",
         "blocked_origin_unknown"},
        {"a page of another site",
         [](PressTimeSnapshot& s) {
             s.browserReprobeVerdict =
                 BrowserReprobeVerdict::exhausted({.sawWebArea = false, .focusedURL = "https://mail.example.com/"});
         },
         "eligible", "blocked_origin_not_allowlisted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto snapshot = darkChromePress();
        c.edit(snapshot);
        EXPECT_EQ(BrowserBlindPasteDecision::darkTreeBlockedReason(snapshot, defaults), c.darkReason);
        EXPECT_EQ(BrowserBlindPasteDecision::coldTabBlockedReason(snapshot, hosts), c.coldReason);
        // The cold-tab switch is turned on only around the decision calls and then back off, so
        // each case's reasons are read with it off and the next case starts the same way.
        setFlag(injection_flag_key::browserColdTabBlindPaste, true);
        // A decision is returned exactly when the reason is eligible; the cold-tab reason carries
        // the origin after its eligible prefix.
        EXPECT_EQ(BrowserBlindPasteDecision::darkTreeFallback(snapshot, defaults, hosts).has_value(),
                  std::string(c.darkReason) == "eligible");
        EXPECT_EQ(BrowserBlindPasteDecision::coldTabAllowlisted(snapshot, defaults, hosts).has_value(),
                  std::string(c.coldReason).starts_with("eligible"));
        setFlag(injection_flag_key::browserColdTabBlindPaste, false);
    }
}

} // namespace
} // namespace orvane
