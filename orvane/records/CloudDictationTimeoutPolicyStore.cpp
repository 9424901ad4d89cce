/*
 * Keeps one origin-tagged timeout policy as a small JSON blob in a preferences suite and decides
 * when a newly announced policy replaces it. Both policy() and recordHealth() take lock_ before
 * calling loadEntry, so reading, comparing and writing happen as one step. loadEntry treats
 * oversized, undecodable or invalid blobs as absent, which makes readers fall back to the default
 * policy. recordHealth parses and validates the health body before locking. It then writes when
 * the origin differs, when the revision rises, or when an equal revision adds a missing relay
 * delay with the same budget.
 */
#include "orvane/records/CloudDictationTimeoutPolicyStore.h"

namespace orvane {

OrderedJson CloudDictationTimeoutPolicyStore::Entry::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["origin"] = origin;
    json["policy"] = policy.toJson();
    return json;
}

std::expected<CloudDictationTimeoutPolicyStore::Entry, RecordDecodeError>
CloudDictationTimeoutPolicyStore::Entry::fromJson(const Json& json) {
    return recordjson::guarded<Entry>([&] {
        const JsonObjectReader reader(json, "CloudDictationTimeoutPolicyStore.Entry");
        auto policy = recordjson::unwrap(CloudDictationTimeoutPolicy::fromJson(reader.object("policy")));
        return Entry{reader.string("origin"), std::move(policy)};
    });
}

CloudDictationTimeoutPolicyStore::CloudDictationTimeoutPolicyStore(std::shared_ptr<platform::PreferencesSuite> defaults)
    : defaults_(std::move(defaults)) {}

std::string CloudDictationTimeoutPolicyStore::origin(const platform::HttpUrl& url) {
    std::string text = url.scheme + "://";
    text += url.isIpv6Literal() ? "[" + url.host + "]" : url.host;
    if (url.port) {
        text += ":" + std::to_string(*url.port);
    }
    return text;
}

std::string CloudDictationTimeoutPolicyStore::origin(std::string_view endpointUrl) {
    const auto url = platform::HttpUrl::parse(endpointUrl);
    // An unparseable URL maps to the empty origin, which is then stored and matched like any other
    // origin string.
    return url ? origin(*url) : std::string();
}

std::optional<CloudDictationTimeoutPolicyStore::Entry> CloudDictationTimeoutPolicyStore::loadEntry() const {
    const auto bytes = defaults_->data(kKey);
    // The size is checked before decoding, so a stored value larger than 1,024 bytes is never
    // parsed.
    if (!bytes || bytes->size() > kMaximumEntryBytes) {
        return std::nullopt;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    auto entry = recordjson::decodeBytes<Entry>(text, "CloudDictationTimeoutPolicyStore.Entry",
                                                [](const Json& json) { return Entry::fromJson(json); });
    // A decoded policy that fails isValid counts as no entry, so an out-of-range budget never
    // reaches callers.
    if (!entry || !entry->policy.isValid()) {
        return std::nullopt;
    }
    return std::move(*entry);
}

bool CloudDictationTimeoutPolicyStore::writeEntry(const Entry& entry) {
    const auto encoded = recordjson::writeDefault(entry.toJson());
    // Writes use the same 1,024-byte limit as loadEntry, so anything written can be read back.
    if (!encoded || encoded->size() > kMaximumEntryBytes) {
        return false;
    }
    platform::PropertyValue::Data bytes(encoded->begin(), encoded->end());
    // A write that could not be made durable still holds for this process, which is what readers see.
    (void)defaults_->set(kKey, platform::PropertyValue(std::move(bytes)));
    return true;
}

CloudDictationTimeoutPolicy CloudDictationTimeoutPolicyStore::policy(std::string_view endpointUrl) const {
    // The origin is computed outside the lock because only the load and the comparison touch
    // shared state.
    const std::string wanted = origin(endpointUrl);
    std::lock_guard guard(lock_);
    const auto entry = loadEntry();
    if (entry && entry->origin == wanted) {
        return entry->policy;
    }
    return CloudDictationTimeoutPolicy::defaultPolicy();
}

bool CloudDictationTimeoutPolicyStore::recordHealth(std::string_view healthBody, std::string_view endpointUrl) {
    // The length is checked before parsing, and the parser is given the same cap.
    if (healthBody.size() > kMaximumHealthBodyBytes) {
        return false;
    }
    auto parsed = parseOutsideJson(healthBody, {.maxBytes = kMaximumHealthBodyBytes});
    if (!parsed) {
        return false;
    }
    Json& body = *parsed;
    if (!body.is_object() || !body.contains("dictation_timeout_policy")) {
        return false;
    }
    const auto received = CloudDictationTimeoutPolicy::fromJson(body["dictation_timeout_policy"]);
    if (!received || !received->isValid()) {
        return false;
    }

    std::lock_guard guard(lock_);
    Entry next{origin(endpointUrl), *received};
    const auto current = loadEntry();
    // With no stored entry or a different origin, the received policy replaces the entry whatever
    // its revision.
    if (!current || current->origin != next.origin) {
        return writeEntry(next);
    }
    const CloudDictationTimeoutPolicy& stored = current->policy;
    // A higher revision wins and inherits the stored relay delay when it brings none. For example,
    // stored revision 3 with a 500 ms delay, then received revision 4 without a delay, stores
    // revision 4 with 500 ms.
    if (received->revision > stored.revision) {
        if (!next.policy.relayDelayMilliseconds) {
            next.policy.relayDelayMilliseconds = stored.relayDelayMilliseconds;
        }
        return writeEntry(next);
    }
    // An equal revision is accepted only when it fills in a missing relay delay and leaves the
    // budget unchanged. A lower revision, or any other change, returns false and writes nothing.
    const bool addsRelayDelay = received->revision == stored.revision && !stored.relayDelayMilliseconds &&
                                received->relayDelayMilliseconds &&
                                received->totalBudgetMilliseconds == stored.totalBudgetMilliseconds;
    return addsRelayDelay && writeEntry(next);
}

} // namespace orvane
