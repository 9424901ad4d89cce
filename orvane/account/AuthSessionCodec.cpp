/*
 * Reads session and user JSON within a size and depth limit, then walks the members through
 * helpers that throw AuthSessionDecodingError; the two public decoders catch it and return it as
 * the unexpected value. Encoding writes the same member names back, so a decoded session survives
 * a round trip through secure storage.
 */
#include "orvane/account/AuthSessionCodec.h"

#include "orvane/account/BackendDateTime.h"
#include "orvane/foundation/OutsideJson.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdint>

namespace orvane {
namespace {

using SessionJson = nlohmann::json;
using DecodingCode = AuthSessionDecodingErrorCode;
using SystemTime = std::chrono::system_clock::time_point;

// One mebibyte, passed with a depth of 32 to parseOutsideJson.
constexpr std::size_t kMaximumSessionBytes = 1024 * 1024;

// Absent and null are the same to the backend.
const SessionJson* sessionMember(const SessionJson& object, std::string_view name) {
    const auto found = object.find(name);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

// Absent, null or non-string gives missingField; an empty string with nonEmpty gives invalidValue.
// The reference points into the document, so callers copy it before the document goes away.
const std::string& requiredString(const SessionJson& object, std::string_view name, bool nonEmpty) {
    const SessionJson* value = sessionMember(object, name);
    if (value == nullptr || !value->is_string()) {
        throw AuthSessionDecodingError(DecodingCode::missingField, std::string(name));
    }
    const std::string& text = value->get_ref<const std::string&>();
    if (nonEmpty && text.empty()) {
        throw AuthSessionDecodingError(DecodingCode::invalidValue, std::string(name));
    }
    return text;
}

platform::Uuid requiredUuid(const SessionJson& object, std::string_view name) {
    // An empty id fails as invalidValue through requiredString, and so does one that does not
    // parse as a UUID.
    const std::optional<platform::Uuid> id = platform::Uuid::parse(requiredString(object, name, true));
    if (!id) {
        throw AuthSessionDecodingError(DecodingCode::invalidValue, std::string(name));
    }
    return *id;
}

// Nulls are dropped from arrays and objects rather than stored.
std::optional<platform::PropertyValue> propertyFromJson(const SessionJson& value) {
    switch (value.type()) {
    case SessionJson::value_t::boolean:
        return platform::PropertyValue(value.get<bool>());
    case SessionJson::value_t::number_integer:
        return platform::PropertyValue(value.get<std::int64_t>());
    case SessionJson::value_t::number_unsigned:
        // An unsigned count above INT64_MAX becomes a double: 2^63 is kept only as about 9.22e18,
        // losing exact digits.
        return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)
                   ? std::optional(platform::PropertyValue(static_cast<std::int64_t>(value.get<std::uint64_t>())))
                   : std::optional(platform::PropertyValue(value.get<double>()));
    case SessionJson::value_t::number_float:
        return platform::PropertyValue(value.get<double>());
    case SessionJson::value_t::string:
        return platform::PropertyValue(value.get<std::string>());
    case SessionJson::value_t::array: {
        platform::PropertyValue::Array items;
        for (const SessionJson& item : value) {
            if (auto converted = propertyFromJson(item)) {
                items.push_back(std::move(*converted));
            }
        }
        return platform::PropertyValue(std::move(items));
    }
    case SessionJson::value_t::object: {
        platform::PropertyValue::Dictionary members;
        for (const auto& [key, item] : value.items()) {
            if (auto converted = propertyFromJson(item)) {
                members.emplace(key, std::move(*converted));
            }
        }
        return platform::PropertyValue(std::move(members));
    }
    default:
        return std::nullopt; // null and binary carry nothing the session reads
    }
}

// Kinds are tried in this order; a value of none of them is written as null.
SessionJson jsonFromProperty(const platform::PropertyValue& value) {
    if (const auto* text = value.asString()) {
        return *text;
    }
    if (const auto* items = value.asArray()) {
        SessionJson array = SessionJson::array();
        for (const auto& item : *items) {
            array.push_back(jsonFromProperty(item));
        }
        return array;
    }
    if (const auto* members = value.asDictionary()) {
        SessionJson object = SessionJson::object();
        for (const auto& [key, item] : *members) {
            object[key] = jsonFromProperty(item);
        }
        return object;
    }
    if (const auto flag = value.asBool()) {
        return *flag;
    }
    if (const auto integer = value.asInteger()) {
        return *integer;
    }
    if (const auto real = value.asReal()) {
        return *real;
    }
    return nullptr;
}

AuthUserIdentity decodeIdentity(const SessionJson& identity) {
    if (!identity.is_object()) {
        throw AuthSessionDecodingError(DecodingCode::invalidValue, "identities");
    }
    // The provider may be empty here; only the user id must be a non-empty UUID.
    AuthUserIdentity decoded{requiredUuid(identity, "user_id"), requiredString(identity, "provider", false),
                             std::nullopt};
    if (const SessionJson* data = sessionMember(identity, "identity_data")) {
        if (!data->is_object()) {
            throw AuthSessionDecodingError(DecodingCode::invalidValue, "identity_data");
        }
        // An object always converts to a dictionary, so both dereferences hold.
        decoded.identityData = *propertyFromJson(*data)->asDictionary();
    }
    return decoded;
}

AuthUser decodeUser(const SessionJson& user) {
    if (!user.is_object()) {
        // A non-object user counts as missing, not invalid.
        throw AuthSessionDecodingError(DecodingCode::missingField, "user");
    }
    AuthUser decoded;
    decoded.id = requiredUuid(user, "id");
    if (sessionMember(user, "email")) {
        // A present email may be empty, but a non-string one fails as missingField.
        decoded.email = requiredString(user, "email", false);
    }
    if (sessionMember(user, "email_confirmed_at")) {
        // A present time must be a non-empty string the backend date parser accepts, else
        // invalidValue.
        decoded.emailConfirmedAt = parseBackendDateTime(requiredString(user, "email_confirmed_at", true));
        if (!decoded.emailConfirmedAt) {
            throw AuthSessionDecodingError(DecodingCode::invalidValue, "email_confirmed_at");
        }
    }
    if (const SessionJson* anonymous = sessionMember(user, "is_anonymous")) {
        if (!anonymous->is_boolean()) {
            throw AuthSessionDecodingError(DecodingCode::invalidValue, "is_anonymous");
        }
        decoded.isAnonymous = anonymous->get<bool>();
    }
    if (const SessionJson* identities = sessionMember(user, "identities")) {
        if (!identities->is_array()) {
            throw AuthSessionDecodingError(DecodingCode::invalidValue, "identities");
        }
        // An empty array yields an engaged but empty list, unlike an absent member; one bad
        // identity fails the whole user.
        decoded.identities.emplace();
        for (const SessionJson& identity : *identities) {
            decoded.identities->push_back(decodeIdentity(identity));
        }
    }
    return decoded;
}

std::string_view decodingCodeText(DecodingCode code) {
    switch (code) {
    case DecodingCode::malformed:
        return "malformed session";
    case DecodingCode::missingField:
        return "session member missing";
    case DecodingCode::invalidValue:
        return "session member invalid";
    }
    // Reached only for a value outside the enumeration.
    return "session invalid";
}

} // namespace

AuthSessionDecodingError::AuthSessionDecodingError(AuthSessionDecodingErrorCode code, std::string member)
    : CodedError(code, std::string(decodingCodeText(code)) + (member.empty() ? "" : ": " + member)) {}

std::optional<std::int64_t> sessionExpirySeconds(double seconds) {
    // The negated form also refuses NaN, whose comparisons are all false. 1.5 fails the truncation
    // test; 253402300800 is one past the limit and fails.
    if (!(seconds >= 0 && seconds <= static_cast<double>(kLatestSessionExpirySeconds)) ||
        std::trunc(seconds) != seconds) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(seconds);
}

std::expected<AuthSession, AuthSessionDecodingError> decodeAuthSession(std::string_view json) {
    auto document = parseOutsideJson(json, {kMaximumSessionBytes, 32});
    // Anything that fails the parse or is not an object is malformed, before any member is read.
    if (!document || !document->is_object()) {
        return std::unexpected(AuthSessionDecodingError(DecodingCode::malformed, ""));
    }
    try {
        AuthSession session;
        session.accessToken = requiredString(*document, "access_token", true);
        session.refreshToken = requiredString(*document, "refresh_token", true);
        const SessionJson* expiresAt = sessionMember(*document, "expires_at");
        // A float such as 1.7e9 is refused even when whole; only integer JSON numbers pass.
        if (expiresAt == nullptr || !expiresAt->is_number_integer()) {
            throw AuthSessionDecodingError(DecodingCode::missingField, "expires_at");
        }
        // Read as the double it is on the wire: a huge unsigned or negative count must not wrap into an instant.
        const std::optional<std::int64_t> expiry = sessionExpirySeconds(expiresAt->get<double>());
        if (!expiry) {
            throw AuthSessionDecodingError(DecodingCode::invalidValue, "expires_at");
        }
        session.expiresAt = *expiry;
        const SessionJson* user = sessionMember(*document, "user");
        // A null user counts as absent.
        if (user == nullptr) {
            throw AuthSessionDecodingError(DecodingCode::missingField, "user");
        }
        session.user = decodeUser(*user);
        return session;
    } catch (const AuthSessionDecodingError& error) {
        return std::unexpected(error);
    }
}

std::expected<AuthUser, AuthSessionDecodingError> decodeAuthUser(std::string_view json) {
    // The same limits as a session, since this document comes from the same backend.
    auto document = parseOutsideJson(json, {kMaximumSessionBytes, 32});
    if (!document || !document->is_object()) {
        return std::unexpected(AuthSessionDecodingError(DecodingCode::malformed, ""));
    }
    try {
        return decodeUser(*document);
    } catch (const AuthSessionDecodingError& error) {
        return std::unexpected(error);
    }
}

std::string encodeAuthSession(const AuthSession& session) {
    // is_anonymous is always written; the optional members are written only when present, so
    // decoding gives back the same absent or present state.
    SessionJson user{{"id", session.user.id.lowerString()}, {"is_anonymous", session.user.isAnonymous}};
    if (session.user.email) {
        user["email"] = *session.user.email;
    }
    if (session.user.emailConfirmedAt) {
        user["email_confirmed_at"] = formatBackendDateTime(*session.user.emailConfirmedAt);
    }
    if (session.user.identities) {
        // An empty list is written as [] and decodes back as an empty, present list.
        SessionJson identities = SessionJson::array();
        for (const AuthUserIdentity& identity : *session.user.identities) {
            SessionJson entry{{"user_id", identity.userID.lowerString()}, {"provider", identity.provider}};
            if (identity.identityData) {
                entry["identity_data"] = jsonFromProperty(platform::PropertyValue(*identity.identityData));
            }
            identities.push_back(std::move(entry));
        }
        user["identities"] = std::move(identities);
    }
    const SessionJson document{{"access_token", session.accessToken},
                               {"refresh_token", session.refreshToken},
                               {"expires_at", session.expiresAt},
                               {"user", std::move(user)}};
    // The tokens are written in the output; it goes only to the session item.
    return document.dump();
}

} // namespace orvane
