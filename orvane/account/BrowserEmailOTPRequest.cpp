/*
 * Checks one raw loopback HTTP request from the browser sign-in page and turns it into a single
 * e-mail sign-in step, or into nothing. parse checks the request line, then the headers: unique
 * names, Host, Origin, no Transfer-Encoding and an exact Content-Length. It then picks a body
 * reader by mode: formStepFields for the hosted page's form post, jsonStepFields for the local
 * page's script. Both yield a name-to-value map that must hold exactly state and value. State is
 * compared with the secret through loopbackSecretsEqual, and value goes through the account e-mail
 * rules; every refusal is a plain nullopt.
 */
#include "orvane/account/BrowserEmailOTPRequest.h"

#include "orvane/account/AccountEmailRules.h"
#include "orvane/account/LoopbackHttpText.h"
#include "orvane/foundation/OutsideJson.h"
#include "orvane/foundation/TextChecks.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

namespace orvane {
namespace {

using StepFields = std::map<std::string, std::string, std::less<>>;

constexpr std::size_t kStepRequestLimitBytes = 4096;

// At least one character and only ASCII digits, so values such as "+5", " 5" or an empty one are
// refused before loopbackContentLength sees them.
bool isStepLengthDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Lowers only A to Z, so the media-type comparison ignores case without locale effects. Parameters
// such as "; charset=utf-8" are kept and so make the type unequal.
std::string stepAsciiLowered(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return lower;
}

// "state=...&value=..." as the hosted page's form posts it.
std::optional<StepFields> formStepFields(std::string_view body) {
    if (!isValidUtf8(body)) {
        return std::nullopt;
    }
    std::string query;
    // Rewrites each '+' as "%20" before loopbackQueryItems decodes, so a form-encoded space
    // becomes a space. A literal plus arrives as "%2B" and is left alone here.
    for (const char c : body) {
        query += c == '+' ? std::string_view("%20") : std::string_view(&c, 1);
    }
    const std::optional<LoopbackQueryItems> items = loopbackQueryItems(query);
    // Exactly two items with different names; "state=a&state=b" is refused here rather than
    // letting the map keep only one of them.
    if (!items || items->size() != 2 || (*items)[0].first == (*items)[1].first) {
        return std::nullopt;
    }
    StepFields fields;
    for (const auto& [name, value] : *items) {
        // An item whose value is absent refuses the whole body.
        if (!value) {
            return std::nullopt;
        }
        fields.emplace(name, *value);
    }
    return fields;
}

// {"state": "...", "value": "..."} as the local page's script sends it.
std::optional<StepFields> jsonStepFields(std::string_view body) {
    const auto document = parseOutsideJson(body, {kStepRequestLimitBytes, 4});
    if (!document || !document->is_object()) {
        return std::nullopt;
    }
    StepFields fields;
    // Every member must be a string; extra members pass here and are refused by parse's count
    // check.
    for (const auto& [name, value] : document->items()) {
        if (!value.is_string()) {
            return std::nullopt;
        }
        fields.emplace(name, value.get<std::string>());
    }
    return fields;
}

} // namespace

std::optional<BrowserEmailOTPRequest::Action>
BrowserEmailOTPRequest::parse(std::string_view request, std::uint16_t port, std::string_view secret,
                              const std::optional<std::string>& hostedOrigin) {
    // An empty secret is never accepted as the expected state, and an oversized request is refused
    // before any search.
    if (secret.empty() || request.size() > kStepRequestLimitBytes) {
        return std::nullopt;
    }
    const auto headerEnd = request.find("\r\n\r\n");
    if (headerEnd == std::string_view::npos || !isValidUtf8(request.substr(0, headerEnd))) {
        return std::nullopt;
    }
    const std::string_view body = request.substr(headerEnd + 4);
    const std::vector<std::string_view> lines = loopbackHeaderLines(request.substr(0, headerEnd));

    Action::Kind kind;
    // Only these three exact request lines are steps; any other method, path, query or version
    // ends here.
    if (lines.front() == "POST /email HTTP/1.1") {
        kind = Action::Kind::email;
    } else if (lines.front() == "POST /existing-email HTTP/1.1") {
        kind = Action::Kind::existingEmail;
    } else if (lines.front() == "POST /code HTTP/1.1") {
        kind = Action::Kind::code;
    } else {
        return std::nullopt;
    }

    std::map<std::string, std::string, std::less<>> headers;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::optional<LoopbackHeaderField> field = loopbackHeaderField(lines[i]);
        // emplace fails on a name already present, so a repeated Host or Origin cannot hide behind
        // a first one.
        if (!field || field->name.empty() || !headers.emplace(field->name, field->value).second) {
            return std::nullopt; // no name, or a repeated one
        }
    }
    const auto header = [&](std::string_view name) -> const std::string* {
        const auto found = headers.find(name);
        return found == headers.end() ? nullptr : &found->second;
    };
    const std::string ownOrigin = "http://127.0.0.1:" + std::to_string(port);
    const std::string* host = header("host");
    const std::string* origin = header("origin");
    const std::string* length = header("content-length");
    const std::string* type = header("content-type");
    if (host == nullptr || *host != "127.0.0.1:" + std::to_string(port) || origin == nullptr ||
        *origin != hostedOrigin.value_or(ownOrigin) || header("transfer-encoding") != nullptr || length == nullptr ||
        !isStepLengthDigits(*length) || type == nullptr) {
        return std::nullopt;
    }
    // The declared length must equal the bytes actually received after the header, so a short or
    // padded body is refused rather than cut.
    if (loopbackContentLength(*length) != body.size()) {
        return std::nullopt;
    }

    // The mode fixes the body format: the hosted page must post a form and the local page must
    // send JSON. The other type is refused even when well formed.
    const std::optional<StepFields> fields =
        hostedOrigin
            ? (stepAsciiLowered(*type) == "application/x-www-form-urlencoded" ? formStepFields(body) : std::nullopt)
            : (stepAsciiLowered(*type) == "application/json" ? jsonStepFields(body) : std::nullopt);
    // Size 2 plus both names means no other field is allowed. The state is compared through
    // loopbackSecretsEqual, not ==.
    if (!fields || fields->size() != 2 || !fields->contains("state") || !fields->contains("value") ||
        !loopbackSecretsEqual(fields->at("state"), secret)) {
        return std::nullopt;
    }
    const std::string& value = fields->at("value");
    try {
        switch (kind) {
        case Action::Kind::email:
            return Action::email(normalizeAccountEmail(value));
        case Action::Kind::existingEmail:
            return Action::existingEmail(normalizeAccountEmail(value));
        case Action::Kind::code:
            return Action::code(validateAccountEmailOTPCode(value));
        }
    } catch (const AccountEmailValidationError&) {
        return std::nullopt; // the page is told only that the step was refused
    }
    // Reached only if kind holds none of the three enumerators, since each case returns.
    return std::nullopt;
}

} // namespace orvane
