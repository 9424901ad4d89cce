/*
 * Turns relay JSON into checked dictation snapshots and, once a snapshot is final, into the HTTP
 * answer the caller would have got from the server. Snapshot::decode and Health::decode parse text
 * into records. decodeSnapshot adds the schema and reference checks and throws on any failure.
 * completedResponse then takes the ready path or the failed path, or yields nothing while the job
 * is pending. Both paths build the response head through synthesisedResponse, which rejects any
 * status or header that could not have come over HTTP, so a bad snapshot surfaces as an
 * invalid-envelope failure instead of an answer.
 */
#include "orvane/foundation/Base64.h"
#include "orvane/transcription/CloudDictationWire.h"
#include "orvane/transcription/OutsideRecordDecoding.h"
#include "platform/network/HttpHeaders.h"

namespace orvane {

using recordjson::unwrap;

namespace {

// An object whose values are all strings.
std::map<std::string, std::string> stringMap(const JsonObjectReader& reader, std::string_view key) {
    // The key must hold an object, and each value that is not a string is reported through
    // reader.fail with the key named in the message.
    const Json& object = reader.object(key);
    std::map<std::string, std::string> values;
    for (const auto& [name, value] : object.items()) {
        if (!value.is_string()) {
            reader.fail("\"" + std::string(key) + "\" holds a value that is not a string");
        }
        values.emplace(name, value.get<std::string>());
    }
    return values;
}

std::optional<std::map<std::string, std::string>> optionalStringMap(const JsonObjectReader& reader,
                                                                    std::string_view key) {
    // An absent key yields nullopt; a present key is held to the same string-only rule as
    // stringMap.
    return reader.member(key) ? std::optional(stringMap(reader, key)) : std::nullopt;
}

// The head of an answer made from a snapshot. Header fields come from the relay, so they are checked like any header
// we would send: a field that could not travel over HTTP makes the snapshot unusable.
platform::HttpResponse synthesisedResponse(std::int64_t status, std::string_view url,
                                           const std::map<std::string, std::string>& headers,
                                           const std::optional<std::string>& contentType) {
    // Only statuses 100 through 599 are accepted; for example, 0 or 600 throws invalidEnvelope
    // before anything is built.
    if (status < 100 || status > 599) {
        throw CloudDictationWire::Failure::invalidEnvelope();
    }
    platform::HttpResponse response;
    response.statusCode = static_cast<int>(status);
    response.url = std::string(url);
    for (const auto& [name, value] : headers) {
        // Every header name must be a valid HTTP token and every value a valid header value; one
        // bad pair rejects the whole snapshot.
        if (!platform::isValidHttpToken(name) || !platform::isValidHttpHeaderValue(value)) {
            throw CloudDictationWire::Failure::invalidEnvelope();
        }
        response.headers.add(name, value);
    }
    // The content type is checked on its own and written last through set, whereas the map's
    // entries go through add.
    if (contentType) {
        if (!platform::isValidHttpHeaderValue(*contentType)) {
            throw CloudDictationWire::Failure::invalidEnvelope();
        }
        response.headers.set("Content-Type", *contentType);
    }
    return response;
}

CloudDictationWire::Completed readyAnswer(const CloudDictationWire::Snapshot& snapshot, std::string_view url) {
    using Failure = CloudDictationWire::Failure;
    // A ready snapshot needs a version for the receipt and a result. The base64 length is capped
    // before decoding, so an oversized body is refused without being decoded.
    if (!snapshot.version || !snapshot.result ||
        snapshot.result->bodyBase64.size() > CloudDictationWire::kMaximumResultBase64Bytes) {
        throw Failure::invalidEnvelope();
    }
    auto body = base64Decode(snapshot.result->bodyBase64);
    // Base64 that does not decode and a decoded body over kMaximumResultBodyBytes are both invalid
    // envelopes.
    if (!body || body->size() > CloudDictationWire::kMaximumResultBodyBytes) {
        throw Failure::invalidEnvelope();
    }
    CloudDictationWire::Completed completed;
    // A ready answer always carries status 200, whatever the relay stored.
    completed.response = synthesisedResponse(200, url, snapshot.result->headers, snapshot.result->contentType);
    completed.data = std::move(*body);
    // Only ready answers get a receipt, which pairs the snapshot's reference with the version that
    // was delivered.
    completed.receipt = CloudDictationReceipt{snapshot.reference(), *snapshot.version};
    return completed;
}

CloudDictationWire::Completed failedAnswer(const CloudDictationWire::Snapshot& snapshot, std::string_view url) {
    OrderedJson detail = OrderedJson::object();
    // The body is {"detail":{"code":...}} with ordered keys, and the code is "delivery_failed"
    // when the snapshot has no error. "revision" appears only when present; for example, error
    // "quota" with revision 4 gives {"detail":{"code":"quota","revision":4}}.
    detail["code"] = snapshot.error.value_or("delivery_failed");
    if (snapshot.errorRevision) {
        detail["revision"] = *snapshot.errorRevision;
    }
    OrderedJson document = OrderedJson::object();
    document["detail"] = std::move(detail);
    auto body = recordjson::writeDefault(document);
    // A write failure is thrown as its own error, not as invalidEnvelope.
    if (!body) {
        throw body.error();
    }
    CloudDictationWire::Completed completed;
    // A missing status defaults to 503 and missing headers to none. No content type is added, and
    // a failed answer carries no receipt.
    completed.response =
        synthesisedResponse(snapshot.errorStatus.value_or(503), url,
                            snapshot.errorHeaders.value_or(std::map<std::string, std::string>{}), std::nullopt);
    completed.data = std::move(*body);
    return completed;
}

} // namespace

std::string_view toString(CloudDictationWire::Failure::Case c) {
    switch (c) {
    case CloudDictationWire::Failure::Case::unavailable:
        return "unavailable";
    case CloudDictationWire::Failure::Case::invalidEnvelope:
        return "invalidEnvelope";
    case CloudDictationWire::Failure::Case::finished:
        return "finished";
    }
    // Reached only for a value outside the three named cases.
    return "unknown";
}

std::expected<CloudDictationWire::Health, RecordDecodeError> CloudDictationWire::Health::decode(std::string_view body) {
    return decodeOutsideRecord<Health>(body, "CloudDictationWire.Health", &Health::fromJson);
}

std::expected<CloudDictationWire::Health, RecordDecodeError> CloudDictationWire::Health::fromJson(const Json& json) {
    // The reads run inside recordjson::guarded, whose result is either the record or a
    // RecordDecodeError.
    return recordjson::guarded<Health>([&] {
        const JsonObjectReader reader(json, "CloudDictationWire.Health");
        Health health;
        // dictation_delivery may be absent; when present, both schema and epoch inside it are
        // required.
        if (const Json* capability = reader.member("dictation_delivery")) {
            const JsonObjectReader inner(*capability, "CloudDictationWire.Health.Capability");
            health.dictationDelivery = Capability{inner.integer("schema"), inner.uuid("epoch")};
        }
        return health;
    });
}

std::expected<CloudDictationWire::Snapshot, RecordDecodeError>
CloudDictationWire::Snapshot::decode(std::string_view body) {
    return decodeOutsideRecord<Snapshot>(body, "CloudDictationWire.Snapshot", &Snapshot::fromJson);
}

std::expected<CloudDictationWire::Snapshot, RecordDecodeError>
CloudDictationWire::Snapshot::fromJson(const Json& json) {
    return recordjson::guarded<Snapshot>([&] {
        const JsonObjectReader reader(json, "CloudDictationWire.Snapshot");
        Snapshot snapshot;
        // schema, epoch, operation_id and state are required, and every later field may be absent.
        snapshot.schema = reader.integer("schema");
        snapshot.epoch = reader.uuid("epoch");
        snapshot.operationID = reader.uuid("operation_id");
        snapshot.state = reader.string("state");
        snapshot.version = reader.optionalUuid("version");
        if (const Json* result = reader.member("result")) {
            const JsonObjectReader inner(*result, "CloudDictationWire.Snapshot.Result");
            // A present "result" needs body_base64, content_type and a headers object holding only
            // strings.
            snapshot.result =
                Result{inner.string("body_base64"), inner.string("content_type"), stringMap(inner, "headers")};
        }
        snapshot.error = reader.optionalString("error");
        snapshot.errorStatus = reader.optionalInteger("error_status");
        snapshot.errorHeaders = optionalStringMap(reader, "error_headers");
        snapshot.errorRevision = reader.optionalInteger("error_revision");
        snapshot.prepareMode = reader.optionalString("prepare_mode");
        snapshot.allocationRemainingMs = reader.optionalInteger("allocation_remaining_ms");
        snapshot.waitApplied = reader.optionalBoolean("wait_applied");
        return snapshot;
    });
}

CloudDictationWire::Snapshot
CloudDictationWire::decodeSnapshot(std::string_view body, const std::optional<CloudDictationReference>& expected) {
    Snapshot snapshot = unwrap(Snapshot::decode(body));
    // Only schema 1 is accepted. When the caller names the reference it expects, a snapshot for
    // any other reference is refused as an invalid envelope.
    if (snapshot.schema != 1 || (expected && snapshot.reference() != *expected)) {
        throw Failure::invalidEnvelope();
    }
    return snapshot;
}

std::optional<CloudDictationWire::Completed> CloudDictationWire::completedResponse(const Snapshot& snapshot,
                                                                                   std::string_view endpointURL) {
    // Ready and failed states produce an answer, and a pending state returns nullopt so the caller
    // keeps waiting. Any other state throws Failure::finished.
    if (snapshot.state == Snapshot::kReady) {
        return readyAnswer(snapshot, endpointURL);
    }
    if (snapshot.state == Snapshot::kFailed) {
        return failedAnswer(snapshot, endpointURL);
    }
    if (snapshot.isPending()) {
        return std::nullopt;
    }
    throw Failure::finished();
}

} // namespace orvane
