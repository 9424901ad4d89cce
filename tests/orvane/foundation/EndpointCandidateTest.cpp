/*
 * Exercises EndpointCandidate: parsing a JSON list into candidates, the URL test and probe URL of
 * a candidate, JSON encoding, an order-insensitive version string for a list, and the helpers that
 * pick candidates by role. parseCandidates returns an expected-like result whose error carries an
 * optional message. The tests pin which inputs give no message, which give a fixed text, and which
 * give some other non-empty description. Encoded lists are fed back into parseCandidates to show
 * that encoding and decoding agree.
 */
#include "orvane/foundation/EndpointCandidate.h"

#include "tests/support/HostileJson.h"

#include <gtest/gtest.h>

namespace {

using orvane::EndpointCandidate;

// Builds a one-element list where only the URL and the extra member text vary, so each refusal
// case changes one thing. For example, list("x", R"(,"role":5)") gives
// [{"label":"a","url":"x","priority":1,"can_be_safe_default":true,"role":5}].
std::string list(std::string_view url, std::string_view extra = "") {
    return R"([{"label":"a","url":")" + std::string(url) + R"(","priority":1,"can_be_safe_default":true)" +
           std::string(extra) + "}]";
}

TEST(EndpointCandidate, DecodesAListInDocumentOrderWithOptionalRoles) {
    // All of these are accepted: surrounding whitespace, an unknown member, a whole-number double
    // priority, a negative priority, a null role and an upper-case scheme. The result keeps
    // document order.
    const auto parsed = EndpointCandidate::parseCandidates(
        R"(  [{"label":"hetzner-direct","url":"https://d.example:8443/v1/transcriptions","priority":1,"can_be_safe_default":false,"extra":1},
              {"label":"cloud-run","url":"HTTPS://p.example/v1/transcriptions","priority":2.0,"can_be_safe_default":true,"role":null},
              {"label":"x","url":"https://x.example/v1/transcriptions","priority":-3,"can_be_safe_default":false,"role":"backup"}] )");
    // value_or keeps the failure message printable even when the error has no message.
    ASSERT_TRUE(parsed) << parsed.error().message.value_or("");
    ASSERT_EQ(parsed->size(), 3u);
    EXPECT_EQ((*parsed)[0], (EndpointCandidate{"hetzner-direct", "https://d.example:8443/v1/transcriptions", 1, false,
                                               std::nullopt}));
    EXPECT_EQ((*parsed)[1].priority, 2);
    EXPECT_EQ((*parsed)[1].role, std::nullopt);
    EXPECT_EQ((*parsed)[2].role, "backup");
    EXPECT_EQ((*parsed)[2].priority, -3);
}

TEST(EndpointCandidate, RefusalsCarryTheirMessage) {
    struct Case {
        std::string text;
        std::optional<std::string> message; // exact, or empty string for "some description"
    };
    // Blank text gives no message at all. Invalid UTF-8 and an empty array get fixed texts.
    // Structural and type errors only need some non-empty message. These include a fractional
    // priority, an out-of-range priority, a quoted priority, and a non-Boolean or null
    // safe-default flag. A bad URL is reported with the candidate's zero-based index.
    const Case cases[] = {
        {"", std::nullopt},
        {" \n\t ", std::nullopt},
        {"\xFF[]", "not valid UTF-8"},
        {"[]", "empty array"},
        {R"({"label":"a"})", ""},
        {"[1,", ""},
        {R"([{"url":"https://a/v1/transcriptions","priority":1,"can_be_safe_default":true}])", ""},
        {R"([{"label":"a","url":"https://a/v1/transcriptions","priority":"1","can_be_safe_default":true}])", ""},
        {R"([{"label":"a","url":"https://a/v1/transcriptions","priority":1.5,"can_be_safe_default":true}])", ""},
        {R"([{"label":"a","url":"https://a/v1/transcriptions","priority":1,"can_be_safe_default":1}])", ""},
        {R"([{"label":"a","url":"https://a/v1/transcriptions","priority":1,"can_be_safe_default":null}])", ""},
        {R"([{"label":7,"url":"https://a/v1/transcriptions","priority":1,"can_be_safe_default":true}])", ""},
        {R"([{"label":"a","url":"https://a/v1/transcriptions","priority":1e300,"can_be_safe_default":true}])", ""},
        {R"(["not an object"])", ""},
        {list("has space"), ""},
        {list("https://a/v1/transcriptions", R"(,"role":5)"), ""},
        {list("http://a/v1/transcriptions"), "candidate 0 has an invalid endpoint URL"},
    };
    for (const Case& c : cases) {
        const auto parsed = EndpointCandidate::parseCandidates(c.text);
        ASSERT_FALSE(parsed) << c.text;
        // For these cases the message must be absent, not an empty string.
        if (!c.message) {
            EXPECT_EQ(parsed.error().message, std::nullopt) << c.text;
        } else if (c.message->empty()) {
            ASSERT_TRUE(parsed.error().message) << c.text;
            // Keeps a structural error from being reported with the empty-array text.
            EXPECT_NE(*parsed.error().message, "empty array") << c.text;
            EXPECT_FALSE(parsed.error().message->empty()) << c.text;
        } else {
            EXPECT_EQ(parsed.error().message, c.message) << c.text;
        }
    }
}

TEST(EndpointCandidate, HostileListsAreRefusedWithAMessageNeverAnException) {
    const std::string wellFormed =
        R"([{"label":"hetzner-direct","url":"https://d.example:8443/v1/transcriptions","priority":1,)"
        R"("can_be_safe_default":false,"role":"direct"},)"
        R"({"label":"cloud-run","url":"https://p.example/v1/transcriptions","priority":2,"can_be_safe_default":true}])";
    // The base list must parse, so every refusal below comes from what the hostile helper changed
    // in it.
    ASSERT_TRUE(EndpointCandidate::parseCandidates(wellFormed));
    // ASSERT inside the lambda only returns from that call, so the remaining hostile variants
    // still run. Each variant must fail with either the UTF-8 text or a message that starts with
    // the JSON-syntax prefix.
    orvane::testsupport::forEachHostileJson(wellFormed, [](std::string_view name, std::string_view text) {
        const auto parsed = EndpointCandidate::parseCandidates(text);
        ASSERT_FALSE(parsed) << name;
        ASSERT_TRUE(parsed.error().message) << name;
        const std::string& message = *parsed.error().message;
        EXPECT_TRUE(message == "not valid UTF-8" || message.starts_with("the list is not valid JSON: "))
            << name << ": " << message;
    });
}

// Candidates b and c both fail the URL test, but the message names only index 1, the first failure
// in document order.
TEST(EndpointCandidate, TheFirstCandidateFailingTheUrlTestIsNamed) {
    const auto parsed = EndpointCandidate::parseCandidates(
        R"([{"label":"a","url":"https://a/v1/transcriptions","priority":1,"can_be_safe_default":true},
            {"label":"b","url":"http://b/v1/transcriptions","priority":2,"can_be_safe_default":false},
            {"label":"c","url":"ftp://c/","priority":3,"can_be_safe_default":false}])");
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().message, "candidate 1 has an invalid endpoint URL");
}

TEST(EndpointCandidate, UrlTestWantsHttpsAHostAndTheExactPath) {
    // Only these pass: an https scheme in any case, a non-empty host, an optional port, and the
    // path exactly /v1/transcriptions. A trailing slash, an empty query or fragment, user info, a
    // percent-encoded letter or a differently cased path segment each make the URL fail.
    const std::pair<const char*, bool> cases[] = {
        {"https://a.example/v1/transcriptions", true},
        {"HTTPS://a.example/v1/transcriptions", true},
        {"https://a.example:8443/v1/transcriptions", true},
        {"https://a.example/v1/transcriptions/", false},
        {"https://a.example/v1/transcriptions?", false},
        {"https://a.example/v1/transcriptions#", false},
        {"https://user@a.example/v1/transcriptions", false},
        {"https://user:pw@a.example/v1/transcriptions", false},
        {"https://a.example/v1/transcription%73", false},
        {"https://a.example/V1/transcriptions", false},
        {"http://a.example/v1/transcriptions", false},
        {"https:///v1/transcriptions", false},
        {"/v1/transcriptions", false},
    };
    for (const auto& [url, valid] : cases) {
        EXPECT_EQ((EndpointCandidate{"l", url, 1, true, std::nullopt}.hasValidEndpointURL()), valid) << url;
    }
}

TEST(EndpointCandidate, ProbeUrlKeepsTheAuthorityAndReplacesPathQueryAndFragment) {
    // The probe URL keeps the scheme, the host's case and the port, and replaces everything after
    // them with /v1/probe-upload. Text that does not parse as a URL gives nullopt.
    EXPECT_EQ((EndpointCandidate{"d", "https://d.example:8443/v1/transcriptions", 1, false, {}}.probeURL()),
              "https://d.example:8443/v1/probe-upload");
    EXPECT_EQ((EndpointCandidate{"d", "https://D.Example/v1/transcriptions?x=1#f", 1, false, {}}.probeURL()),
              "https://D.Example/v1/probe-upload");
    EXPECT_EQ((EndpointCandidate{"d", "not a url", 1, false, {}}.probeURL()), std::nullopt);
}

TEST(EndpointCandidate, EncodingWritesTheRoleOnlyWhenPresentAndRoundTrips) {
    const EndpointCandidate plain{"cloud-run", "https://p.example/v1/transcriptions", 2, true, std::nullopt};
    // With no role, the role member is left out rather than written as null. The other members
    // come in the order label, url, priority, can_be_safe_default.
    EXPECT_EQ(
        plain.jsonText(),
        R"({"label":"cloud-run","url":"https://p.example/v1/transcriptions","priority":2,"can_be_safe_default":true})");
    const EndpointCandidate withRole{"x", "https://x.example/v1/transcriptions", 5, false, "backup"};
    // The round trip through listJsonText shows that a present role is written and read back
    // unchanged.
    const auto decoded = EndpointCandidate::parseCandidates(EndpointCandidate::listJsonText({plain, withRole}));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, (std::vector<EndpointCandidate>{plain, withRole}));
}

TEST(EndpointCandidate, ListVersionIgnoresOrderAndRoleButNothingElse) {
    const EndpointCandidate a{"hetzner-direct", "https://d.example:8443/v1/transcriptions", 1, false, {}};
    const EndpointCandidate b{"cloud-run", "https://p.example/v1/transcriptions", -2, true, {}};
    // Each entry is label@url#p<priority>#sd<flag>. Entries are sorted, so cloud-run precedes
    // hetzner-direct, and joined with |. Role is not part of an entry, so changing it keeps the
    // version, while changing priority or the flag alters it. An empty list gives an empty string.
    const std::string version = EndpointCandidate::candidateListVersion({a, b});
    EXPECT_EQ(version, "cloud-run@https://p.example/v1/transcriptions#p-2#sdtrue|"
                       "hetzner-direct@https://d.example:8443/v1/transcriptions#p1#sdfalse");
    EXPECT_EQ(EndpointCandidate::candidateListVersion({b, a}), version);
    EndpointCandidate roled = a;
    roled.role = "direct";
    EXPECT_EQ(EndpointCandidate::candidateListVersion({roled, b}), version);
    EndpointCandidate changed = a;
    changed.priority = 3;
    EXPECT_NE(EndpointCandidate::candidateListVersion({changed, b}), version);
    changed = a;
    changed.canBeSafeDefault = true;
    EXPECT_NE(EndpointCandidate::candidateListVersion({changed, b}), version);
    EXPECT_EQ(EndpointCandidate::candidateListVersion({}), "");
}

TEST(EndpointCandidate, RolesFollowPriorityAndSafeDefaultFlags) {
    const EndpointCandidate direct{"hetzner-direct", "https://d/v1/transcriptions", 1, false, {}};
    const EndpointCandidate proxy{"cloud-run", "https://p/v1/transcriptions", 2, true, {}};
    // The flagged proxy (priority 2) is both the safe default and the managed proxy. The unflagged
    // direct candidate (priority 1) is the direct candidate.
    EXPECT_EQ(EndpointCandidate::safeDefault({direct, proxy}), proxy);
    EXPECT_EQ(EndpointCandidate::managedProxy({direct, proxy}), proxy);
    EXPECT_EQ(EndpointCandidate::directCandidate({direct, proxy}), direct);

    EndpointCandidate slowDirect = direct;
    slowDirect.priority = 5;
    EndpointCandidate fastProxy = proxy;
    fastProxy.priority = 1;
    // A flagged candidate is not picked as direct even when its priority is lower than every
    // other.
    EXPECT_EQ(EndpointCandidate::directCandidate({fastProxy, slowDirect}), slowDirect);
    const EndpointCandidate other{"other", "https://o/v1/transcriptions", 3, false, {}};
    // Of two unflagged candidates, the test expects other (priority 3) over slowDirect (priority
    // 5).
    EXPECT_EQ(EndpointCandidate::directCandidate({slowDirect, other}), other);
    // A list holding only a flagged candidate has no direct candidate.
    EXPECT_EQ(EndpointCandidate::directCandidate({proxy}), std::nullopt);

    const EndpointCandidate first{"first", "https://f/v1/transcriptions", 1, false, {}};
    const EndpointCandidate second{"second", "https://s/v1/transcriptions", 1, false, {}};
    // first and second share priority 1 and keep their input order, and other (priority 3) goes
    // last.
    const auto ordered = EndpointCandidate::priorityOrder({other, first, second});
    EXPECT_EQ(ordered, (std::vector<EndpointCandidate>{first, second, other}));
}

} // namespace
