/*
 * Converts a feedback principal to and from the queue's JSON form, mapping each of the two enum
 * kinds to a fixed kind string. Writing emits "kind" and then "identifier" into an ordered object.
 * Reading goes through a guarded reader whose failures come back as a decode error instead of a
 * principal.
 */
#include "orvane/feedback/FeedbackPrincipalJson.h"

#include <string_view>

namespace orvane {
namespace {

constexpr std::string_view kPrincipalAuthenticatedKind = "authenticatedSubject";
constexpr std::string_view kPrincipalLegacyKind = "legacyStatic";

} // namespace

OrderedJson feedbackPrincipalJson(const FeedbackPrincipal& principal) {
    OrderedJson json = OrderedJson::object();
    json["kind"] = principal.kind == FeedbackPrincipal::Kind::authenticatedSubject ? kPrincipalAuthenticatedKind
                                                                                   : kPrincipalLegacyKind;
    json["identifier"] = principal.identifier;
    return json;
}

std::expected<FeedbackPrincipal, RecordDecodeError> feedbackPrincipalFromJson(const Json& json) {
    return recordjson::guarded<FeedbackPrincipal>([&] {
        const JsonObjectReader reader(json, "FeedbackPrincipal");
        const std::string kind = reader.string("kind");
        FeedbackPrincipal principal;
        if (kind == kPrincipalAuthenticatedKind) {
            principal.kind = FeedbackPrincipal::Kind::authenticatedSubject;
        } else if (kind == kPrincipalLegacyKind) {
            principal.kind = FeedbackPrincipal::Kind::legacyStatic;
        } else {
            // A kind string other than the two constants is reported as a failure; it never falls
            // back to a default kind.
            reader.fail("unknown kind");
        }
        principal.identifier = reader.string("identifier");
        return principal;
    });
}

} // namespace orvane
