/*
 * Builds the table of access-token cases shared by tests; each case holds a name, a token string
 * and the outcomes the tests expect for it. A good token carries subject, role, expiry and issuer
 * claims. Each other case changes or drops one piece: the segment count, the payload's encoding,
 * or a single claim.
 */
#include "tests/support/AccessTokenCases.h"

#include "tests/support/AccessTokenWithSubject.h"

namespace orvane::testsupport {

namespace {

// Joins the subject's raw JSON text and the remaining claims into one object. The subject is
// placed as given, so caseClaims("42", role) yields {"sub":42,"role":"authenticated"}.
std::string caseClaims(std::string_view subjectJson, std::string_view rest) {
    return "{\"sub\":" + std::string(subjectJson) + std::string(rest) + "}";
}

// Adds quotes without escaping, so callers pass only text that needs none.
std::string quotedCaseText(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

} // namespace

// Subject lengths 0, 512 and 513 straddle a 512-character bound. The expiry 1e400 lies beyond a
// double's range.
std::vector<AccessTokenCase> accessTokenCases() {
    const std::string subject = quotedCaseText(kAccessTokenCaseSubject);
    // Each claim after the subject begins with a comma, so any subset of them can be concatenated.
    const std::string expiry = ",\"exp\":" + std::to_string(kAccessTokenCaseExpiry);
    const std::string role = ",\"role\":\"authenticated\"";
    const std::string issuer = ",\"iss\":\"" + std::string(kAccessTokenCaseIssuer) + "\"";
    // Only the good token and the role-missing case carry all the claims that case needs; the rest
    // drop or alter one.
    const std::string good = accessTokenWithPayload(caseClaims(subject, role + expiry + issuer));
    const std::string id(kAccessTokenCaseSubject);
    // Takes the payload as the text between the first and the last dot of the three-segment token.
    const std::string payloadOnly = good.substr(good.find('.') + 1, good.rfind('.') - good.find('.') - 1);

    // The two-segment case cuts the good token at its last dot, and the four-segment case appends
    // one more. The Base64 cases keep a fixed first segment and add non-Base64URL characters or
    // padding to the payload.
    return {
        {"good token", good, true, id, true, true, true},
        {"two segments", good.substr(0, good.rfind('.')), false, std::nullopt, false, false, false},
        {"four segments", good + ".c2ln", false, std::nullopt, false, false, false},
        {"payload in standard Base64", "eyJhbGciOiJIUzI1NiJ9." + payloadOnly + "+/.sig", false, std::nullopt, false,
         false, false},
        {"padded payload", "eyJhbGciOiJIUzI1NiJ9." + payloadOnly + "==.sig", false, std::nullopt, false, false, false},
        {"payload not Base64URL", "eyJhbGciOiJIUzI1NiJ9.*notbase64*.sig", false, std::nullopt, false, false, false},
        {"payload not an object", accessTokenWithPayload("[\"sub\"]"), false, std::nullopt, false, false, false},
        {"subject with spaces around it",
         accessTokenWithPayload(caseClaims(quotedCaseText(" " + id + " "), role + expiry + issuer)), true, id, false,
         false, true},
        {"subject of 0 characters", accessTokenWithPayload(caseClaims("\"\"", role + expiry)), true, std::nullopt,
         false, false, false},
        {"subject of 512 characters",
         accessTokenWithPayload(caseClaims(quotedCaseText(std::string(512, 'a')), role + expiry)), true,
         std::string(512, 'a'), false, false, false},
        {"subject of 513 characters",
         accessTokenWithPayload(caseClaims(quotedCaseText(std::string(513, 'a')), role + expiry)), true, std::nullopt,
         false, false, false},
        {"subject that is not a UUID", accessTokenWithPayload(caseClaims("\"anna\"", role + expiry)), true,
         std::string("anna"), false, false, false},
        {"subject that is a number", accessTokenWithPayload(caseClaims("42", role + expiry)), true, std::nullopt, false,
         false, false},
        {"role missing", accessTokenWithPayload(caseClaims(subject, expiry + issuer)), true, id, false, false, true},
        {"role in other letter case",
         accessTokenWithPayload(caseClaims(subject, ",\"role\":\"Authenticated\"" + expiry)), true, id, false, false,
         true},
        {"wrong issuer",
         accessTokenWithPayload(caseClaims(subject, role + expiry + ",\"iss\":\"https://elsewhere.test/auth/v1\"")),
         true, id, true, false, true},
        {"expiry 1e400", accessTokenWithPayload(caseClaims(subject, role + ",\"exp\":1e400")), false, std::nullopt,
         false, false, false},
        {"expiry as a string",
         accessTokenWithPayload(
             caseClaims(subject, role + ",\"exp\":\"" + std::to_string(kAccessTokenCaseExpiry) + "\"")),
         true, id, false, false, true},
        {"expiry missing", accessTokenWithPayload(caseClaims(subject, role)), true, id, false, false, true},
        {"expired", accessTokenWithPayload(caseClaims(subject, role + ",\"exp\":1000")), true, id, false, false, true},
    };
}

} // namespace orvane::testsupport
