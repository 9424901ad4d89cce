/*
 * Checks the HTTP attempt allow-list in three parts: isAllowedHTTPAttemptMetadata judges one key
 * and value, sanitizeHTTPAttemptMetadata filters a whole field map, and isHTTPAttemptEventName
 * recognises attempt event names. The table fixes the accepted form of each key: lower-case UUIDs,
 * bounded decimals with no leading zero, sign or space, the literal "true", and fixed lower-case
 * vocabularies. The sanitizing test shows that a refused entry is dropped outright, with no
 * placeholder left behind.
 */
#include "orvane/diagnostics/trace/HTTPAttemptMetadataAllowList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

TEST(HTTPAttemptMetadataAllowList, EachKeyAdmitsOnlyItsForm) {
    struct Case {
        const char* key;
        const char* value;
        bool admitted;
    };
    // Each numeric key has an inclusive upper bound, shown by a pair of rows: for example 86400000
    // passes and 86400001 fails for http_dns_ms. http_upload_ms is refused even for a plain small
    // number.
    const std::vector<Case> cases = {
        {"http_attempt_id", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f", true},
        {"http_attempt_id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", false},
        {"http_attempt_id", "e621e1f8-c36c-495a-93fc-0c247a3e6e5g", false},
        {"http_dns_ms", "0", true},
        {"http_dns_ms", "86400000", true},
        {"http_dns_ms", "86400001", false},
        {"http_dns_ms", "007", false},
        {"http_dns_ms", "+5", false},
        {"http_dns_ms", "-1", false},
        {"http_dns_ms", " 5", false},
        {"http_dns_ms", "", false},
        {"http_send_progress_callbacks", "1000000", true},
        {"http_send_progress_callbacks", "1000001", false},
        {"http_send_body_bytes", "200000000", true},
        {"http_send_body_bytes", "200000001", false},
        {"http_send_expected_bytes", "1000000000", false},
        {"release_to_attempt_end_ms", "120000", true},
        {"release_to_attempt_end_ms", "120001", false},
        {"http_cellular", "true", true},
        {"http_cellular", "True", false},
        {"http_cellular", "1", false},
        {"http_network_protocol", "h3", true},
        {"http_network_protocol", "H3", false},
        {"http_network_protocol", "h3-29", false},
        {"http_network_protocol", "http/1.1", false},
        {"http_tls_phase", "end_only", true},
        {"http_launch_reason", "primary_unaccepted_response", true},
        {"http_error_class", "offline", true},
        {"http_error_class", "unplugged", false},
        {"http_upload_ms", "5", false},
    };
    for (const auto& c : cases) {
        // The trace carries key=value, so a failing row can be told apart from the others that
        // share its key.
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        EXPECT_EQ(isAllowedHTTPAttemptMetadata(c.key, c.value), c.admitted);
    }
}

TEST(HTTPAttemptMetadataAllowList, SanitizingKeepsExactlyTheAdmittedEntries) {
    // http_dns_ms is dropped for its leading zero, as in the table above, and "body" is dropped
    // too. Only the route survives, with its value unchanged.
    const DiagnosticFields metadata = {{"http_route", "hetzner_direct"}, {"http_dns_ms", "007"}, {"body", "text"}};
    EXPECT_EQ(sanitizeHTTPAttemptMetadata(metadata), (DiagnosticFields{{"http_route", "hetzner_direct"}}));
    // An empty input gives an empty map, not an error.
    EXPECT_TRUE(sanitizeHTTPAttemptMetadata({}).empty());
    // Only these three end-of-attempt outcomes count as attempt events, so a started event is
    // refused.
    for (const char* name : {"http_attempt_responded", "http_attempt_failed", "http_attempt_cancelled"}) {
        EXPECT_TRUE(isHTTPAttemptEventName(name)) << name;
    }
    EXPECT_FALSE(isHTTPAttemptEventName("http_attempt_started"));
}

} // namespace
} // namespace orvane
