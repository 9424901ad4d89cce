/*
 * Converts a queued feedback item to and from its JSON file form. encoded writes the keys in a
 * fixed order and omits unset optionals. decode rejects malformed JSON up front and then reads
 * each key with its expected type.
 */
#include "orvane/feedback/QueuedFeedback.h"

#include "orvane/feedback/FeedbackPrincipalJson.h"
#include "orvane/foundation/PrivateFileBoundary.h"

namespace orvane {

std::expected<std::string, JsonWriteError> QueuedFeedback::encoded() const {
    // An ordered object keeps insertion order, so keys come out as submission, audioFilePath,
    // ownerPrincipal, createdAt, authBlock.
    OrderedJson json = OrderedJson::object();
    json["submission"] = submission.toJson();
    if (audioFilePath) {
        json["audioFilePath"] = *audioFilePath;
    }
    if (ownerPrincipal) {
        json["ownerPrincipal"] = feedbackPrincipalJson(*ownerPrincipal);
    }
    if (createdAt) {
        json["createdAt"] = createdAt->secondsSinceReferenceDate;
    }
    if (authBlock) {
        OrderedJson block = OrderedJson::object();
        block["statusCode"] = authBlock->statusCode;
        // Without a fingerprint the key is left out, so such a block encodes only statusCode and
        // blockedAt.
        if (authBlock->credentialFingerprint) {
            block["credentialFingerprint"] = *authBlock->credentialFingerprint;
        }
        block["blockedAt"] = authBlock->blockedAt.secondsSinceReferenceDate;
        json["authBlock"] = std::move(block);
    }
    return JsonWriter(JsonWriterOptions::defaultEncoder()).write(json);
}

std::expected<QueuedFeedback, RecordDecodeError> QueuedFeedback::decode(std::string_view bytes) {
    // Files are read whole, up to the ceiling of an unbounded private read.
    const auto document =
        parseOutsideJson(bytes, OutsideJsonLimits{.maxBytes = PrivateFileBoundary::kUnboundedReadCeiling});
    if (!document) {
        return std::unexpected(RecordDecodeError("QueuedFeedback", "not JSON: " + document.error().message()));
    }
    // Inside this closure, a missing or mistyped required key, or a failed nested decode, fails
    // the whole item; nothing is filled with a default.
    return recordjson::guarded<QueuedFeedback>([&] {
        const JsonObjectReader reader(*document, "QueuedFeedback");
        QueuedFeedback item{.submission = recordjson::unwrap(FeedbackSubmission::fromJson(reader.object("submission"))),
                            .audioFilePath = reader.optionalString("audioFilePath"),
                            .ownerPrincipal = std::nullopt,
                            .createdAt = std::nullopt,
                            .authBlock = std::nullopt};
        // An "ownerPrincipal" key that is present but not a valid principal fails the item rather
        // than being ignored.
        if (const Json* owner = reader.member("ownerPrincipal")) {
            item.ownerPrincipal = recordjson::unwrap(feedbackPrincipalFromJson(*owner));
        }
        if (const auto created = reader.optionalReal("createdAt")) {
            item.createdAt = ReferenceDate{*created};
        }
        if (const Json* block = reader.member("authBlock")) {
            const JsonObjectReader blockReader(*block, "FeedbackAuthBlock");
            // Inside a present block, statusCode and blockedAt are required while the fingerprint
            // is optional.
            item.authBlock =
                FeedbackAuthBlock{.statusCode = blockReader.integer("statusCode"),
                                  .credentialFingerprint = blockReader.optionalString("credentialFingerprint"),
                                  .blockedAt = ReferenceDate{blockReader.real("blockedAt")}};
        }
        return item;
    });
}

} // namespace orvane
