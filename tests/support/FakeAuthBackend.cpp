/*
 * Serves a fake authentication HTTP API over TLS on loopback for tests. The constructor routes
 * seven method-and-path pairs under /auth/v1 to handle, which consumes any scripted answer for the
 * path, checks the apikey header and dispatches to one handler per endpoint. Users, refresh
 * tokens, pending email changes, mailed codes and logged-out access tokens live in members guarded
 * by mutex_; methods ending in Locked expect that mutex held, and handle holds it for a whole
 * request. One counter, issued_, numbers user IDs, session IDs, refresh tokens, signatures and
 * mail codes, so each is distinct within an instance.
 */
#include "tests/support/FakeAuthBackend.h"

#include "platform/linux/Base64.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <span>

namespace orvane::testsupport {
namespace {

using AuthDocument = nlohmann::json;

constexpr std::string_view kFakeAuthPrefix = "/auth/v1";

// Standard base64 turned into the URL alphabet with its padding stripped, as JWT segments use;
// bearerUser undoes both steps before decoding.
std::string fakeAuthBase64Url(std::string_view bytes) {
    std::string text = platform::linux_host::base64Encode(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    for (char& c : text) {
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    }
    while (text.ends_with('=')) {
        text.pop_back();
    }
    return text;
}

// Every JSON answer goes through here, so its body and Content-Type header match.
TestResponse fakeAuthJson(int status, const AuthDocument& body) {
    TestResponse response;
    response.status = status;
    response.headers.emplace_back("Content-Type", "application/json");
    response.body = body.dump();
    return response;
}

// Error bodies carry the HTTP status as code, a machine-readable error_code and a human-readable
// msg.
TestResponse fakeAuthError(int status, std::string_view code, std::string_view message) {
    return fakeAuthJson(status, AuthDocument{{"code", status}, {"error_code", code}, {"msg", message}});
}

// Returns the undecoded value of the first name=value pair in the query. For
// "/auth/v1/token?grant_type=refresh_token" and grant_type it gives "refresh_token". A bare name
// without '=' gives an empty string; no '?' or no match gives nullopt.
std::optional<std::string> fakeAuthQueryValue(std::string_view target, std::string_view name) {
    const auto mark = target.find('?');
    if (mark == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view rest = target.substr(mark + 1);
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string_view item = rest.substr(0, amp);
        const auto equals = item.find('=');
        if (item.substr(0, equals) == name) {
            return std::string(equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1));
        }
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    }
    return std::nullopt;
}

// ASCII-only lowering, used for every case-insensitive comparison of email addresses.
std::string fakeAuthLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return lower;
}

// Gives nullopt for a body that is not an object, for a missing member, or for a member of another
// JSON type, so handlers need only one check.
std::optional<std::string> fakeAuthStringMember(const AuthDocument& body, const char* name) {
    if (!body.is_object() || !body.contains(name) || !body[name].is_string()) {
        return std::nullopt;
    }
    return body[name].get<std::string>();
}

TestResponse fakeAuthInvalidCode() {
    return fakeAuthError(403, "otp_expired", "Token has expired or is invalid");
}

// Packs the counter into a UUID of version-4 shape: the high 32 bits fill the first group and the
// low 48 bits the last, so 1 becomes 00000000-0000-4000-8000-000000000001.
platform::Uuid fakeAuthIdentifier(std::uint64_t number) {
    char text[40];
    std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012llx", static_cast<unsigned>(number >> 32),
                  static_cast<unsigned long long>(number & 0xffffffffffffULL));
    return *platform::Uuid::parse(text);
}

} // namespace

// The issuer defaults to the server's own base URL plus /auth/v1, and the clock to the system
// clock; setIssuer and setClock replace them later.
FakeAuthBackend::FakeAuthBackend(const TestCertificateAuthority& authority, std::string anonKey,
                                 std::optional<std::size_t> keptRequests)
    : anonKey_(std::move(anonKey)), clock_([] { return std::chrono::system_clock::now(); }) {
    LoopbackHttpServerOptions options;
    options.tls = authority.issueServerCertificate();
    options.keptRequests = keptRequests;
    server_ = std::make_unique<LoopbackHttpServer>(std::move(options));
    issuer_ = baseURL() + std::string(kFakeAuthPrefix);
    // Every route shares one handler that captures this; the destructor stops the server before
    // the members go.
    const auto handler = [this](const RecordedRequest& request) { return handle(request); };
    for (const char* path : {"/signup", "/token", "/logout", "/otp", "/verify"}) {
        server_->route("POST", std::string(kFakeAuthPrefix) + path, handler);
    }
    server_->route("GET", std::string(kFakeAuthPrefix) + "/user", handler);
    server_->route("PUT", std::string(kFakeAuthPrefix) + "/user", handler);
}

FakeAuthBackend::~FakeAuthBackend() {
    server_->stop();
}

std::string FakeAuthBackend::baseURL() const {
    return server_->url("");
}

// Changes the iss claim of access tokens issued from now on; tokens already handed out keep
// theirs.
void FakeAuthBackend::setIssuer(std::string issuer) {
    std::lock_guard lock(mutex_);
    issuer_ = std::move(issuer);
}

// The clock drives iat, exp and expires_at, the expiry check in bearerUser, and the age of mailed
// codes.
void FakeAuthBackend::setClock(WallClock clock) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
}

void FakeAuthBackend::setAccessTokenLifetime(std::chrono::seconds lifetime) {
    std::lock_guard lock(mutex_);
    accessTokenLifetime_ = lifetime;
}

// Scripts for one path queue up in order, and handle uses the front one until its uses run out.
// The key must match the request path including /auth/v1.
void FakeAuthBackend::script(std::string path, FakeAuthScript script) {
    std::lock_guard lock(mutex_);
    scripts_[std::move(path)].push_back(std::move(script));
}

void FakeAuthBackend::clearScripts() {
    std::lock_guard lock(mutex_);
    scripts_.clear();
}

// Marks every refresh token issued so far, of any user, as revoked, so handleToken answers
// refresh_token_not_found for them. Tokens issued afterwards are unaffected.
void FakeAuthBackend::revokeRefreshTokens() {
    std::lock_guard lock(mutex_);
    for (auto& [token, issued] : refreshTokens_) {
        issued.revoked = true;
    }
}

// The user's refresh tokens stay in the map, but handleToken answers user_not_found for them, and
// bearerUser rejects the user's access tokens.
void FakeAuthBackend::deleteUser(const platform::Uuid& id) {
    std::lock_guard lock(mutex_);
    users_.erase(id);
    emailChanges_.erase(id);
}

void FakeAuthBackend::setEmailCodeLifetime(std::chrono::seconds lifetime) {
    std::lock_guard lock(mutex_);
    emailCodeLifetime_ = lifetime;
}

void FakeAuthBackend::setSecureEmailChange(bool secure) {
    std::lock_guard lock(mutex_);
    secureEmailChange_ = secure;
}

// A user added here counts as confirmed unless it is anonymous.
FakeAuthUser FakeAuthBackend::addUser(bool anonymous, std::optional<std::string> email) {
    std::lock_guard lock(mutex_);
    FakeAuthUser user{fakeAuthIdentifier(++issued_), anonymous, std::move(email), !anonymous};
    users_[user.id] = user;
    return user;
}

// try_emplace keeps an existing record under the same id, so the session is built from the
// argument while the stored user stays as it was.
std::string FakeAuthBackend::issueSessionJson(const FakeAuthUser& user) {
    std::lock_guard lock(mutex_);
    users_.try_emplace(user.id, user);
    return sessionJsonLocked(user);
}

// An empty path keeps every recorded request; otherwise only exact path matches are kept. It reads
// the server's record, not the backend's maps, and takes no lock.
std::vector<RecordedRequest> FakeAuthBackend::requests(std::string_view path) const {
    std::vector<RecordedRequest> found;
    for (RecordedRequest& request : server_->requests()) {
        if (path.empty() || request.path == path) {
            found.push_back(std::move(request));
        }
    }
    return found;
}

std::size_t FakeAuthBackend::requestCount(std::string_view path) const {
    return requests(path).size();
}

std::size_t FakeAuthBackend::userCount() const {
    std::lock_guard lock(mutex_);
    return users_.size();
}

std::optional<FakeAuthUser> FakeAuthBackend::user(const platform::Uuid& id) const {
    std::lock_guard lock(mutex_);
    const auto found = users_.find(id);
    return found == users_.end() ? std::nullopt : std::optional(found->second);
}

// The match is case-insensitive; with several matches, the first in map order wins.
std::optional<FakeAuthUser> FakeAuthBackend::userWithEmail(std::string_view email) const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, user] : users_) {
        if (user.email && fakeAuthLower(*user.email) == fakeAuthLower(email)) {
            return user;
        }
    }
    return std::nullopt;
}

std::vector<FakeAuthMail> FakeAuthBackend::mails() const {
    std::lock_guard lock(mutex_);
    return mails_;
}

// Walks the mails newest first, so a later code sent to the same address with the same type
// shadows earlier ones. Addresses compare case-insensitively, types exactly.
std::optional<std::string> FakeAuthBackend::lastCodeMailedTo(std::string_view address, std::string_view type) const {
    std::lock_guard lock(mutex_);
    for (auto mail = mails_.rbegin(); mail != mails_.rend(); ++mail) {
        if (fakeAuthLower(mail->to) == fakeAuthLower(address) && mail->type == type) {
            return mail->code;
        }
    }
    return std::nullopt;
}

// Counts requests whose apikey header was missing or differed from the anon key.
std::size_t FakeAuthBackend::keyViolations() const {
    std::lock_guard lock(mutex_);
    return keyViolations_;
}

// ---- Answers.

std::int64_t FakeAuthBackend::nowSecondsLocked() const {
    // Whole seconds since the epoch, read from the replaceable clock; every expiry comparison uses
    // this.
    return std::chrono::duration_cast<std::chrono::seconds>(clock_().time_since_epoch()).count();
}

// Builds a three-part token whose header and claims are real base64url JSON, but whose third part
// is only a numbered text, not a signature; bearerUser reads only the claims. The third part
// reuses the counter value just drawn for session_id.
std::string FakeAuthBackend::accessTokenLocked(const FakeAuthUser& user, std::int64_t expiresAt) {
    const AuthDocument header{{"alg", "HS256"}, {"typ", "JWT"}};
    const AuthDocument claims{
        {"aud", "authenticated"},         {"exp", expiresAt},
        {"iat", nowSecondsLocked()},      {"iss", issuer_},
        {"sub", user.id.lowerString()},   {"role", "authenticated"},
        {"is_anonymous", user.anonymous}, {"session_id", fakeAuthIdentifier(++issued_).lowerString()}};
    return fakeAuthBase64Url(header.dump()) + "." + fakeAuthBase64Url(claims.dump()) + "." +
           fakeAuthBase64Url("fake-signature-" + std::to_string(issued_));
}

std::string FakeAuthBackend::userJsonLocked(const FakeAuthUser& user) const {
    AuthDocument document{{"id", user.id.lowerString()},
                          {"aud", "authenticated"},
                          {"role", "authenticated"},
                          {"email", user.email.value_or("")},
                          {"phone", ""},
                          {"is_anonymous", user.anonymous},
                          {"app_metadata", AuthDocument::object()},
                          {"user_metadata", AuthDocument::object()},
                          {"identities", AuthDocument::array()}};
    // Only a user with a confirmed email gets a confirmation time and an email identity; an
    // anonymous or unconfirmed user keeps an empty identities array.
    if (user.email && user.emailConfirmed) {
        document["email_confirmed_at"] = "2026-01-02T03:04:05.123456Z";
        document["identities"].push_back(
            {{"user_id", user.id.lowerString()}, {"provider", "email"}, {"identity_data", {{"email", *user.email}}}});
    }
    return document.dump();
}

std::string FakeAuthBackend::sessionJsonLocked(const FakeAuthUser& user) {
    // expires_at is now plus the lifetime: at second 1000 with a 3600 s lifetime it is 4600.
    const std::int64_t expiresAt = nowSecondsLocked() + accessTokenLifetime_.count();
    const std::string refreshToken = "refresh-" + std::to_string(++issued_);
    // Each session registers a new refresh token for the user, which handleToken accepts once.
    refreshTokens_[refreshToken] = IssuedRefresh{user.id};
    // The user object is parsed back from userJsonLocked, so session answers and /user answers
    // describe a user the same way.
    const AuthDocument document{{"access_token", accessTokenLocked(user, expiresAt)},
                                {"token_type", "bearer"},
                                {"expires_in", accessTokenLifetime_.count()},
                                {"expires_at", expiresAt},
                                {"refresh_token", refreshToken},
                                {"user", AuthDocument::parse(userJsonLocked(user))}};
    return document.dump();
}

// Resolves a bearer access token to a stored user. The token must not have been logged out, and
// its claims segment must decode and hold sub and an exp later than now. sub must also name a user
// still present.
std::optional<platform::Uuid> FakeAuthBackend::bearerUser(const RecordedRequest& request) const {
    const std::optional<std::string> authorization = request.headers.get("Authorization");
    if (!authorization || !authorization->starts_with("Bearer ")) {
        return std::nullopt;
    }
    const std::string token = authorization->substr(7);
    if (loggedOutAccessTokens_.contains(token)) {
        return std::nullopt;
    }
    const auto firstDot = token.find('.');
    const auto secondDot = token.find('.', firstDot + 1);
    if (firstDot == std::string::npos || secondDot == std::string::npos) {
        return std::nullopt;
    }
    std::string payload = token.substr(firstDot + 1, secondDot - firstDot - 1);
    for (char& c : payload) {
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    }
    // Restores the padding stripped on encoding: a 10-character segment gets (4 - 2) % 4 = 2 '='
    // signs.
    payload.append((4 - payload.size() % 4) % 4, '=');
    const auto bytes = platform::linux_host::base64Decode(payload);
    if (!bytes) {
        return std::nullopt;
    }
    // Parsed without exceptions, so bad JSON becomes a discarded value and fails the is_object
    // check.
    const AuthDocument claims = AuthDocument::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (!claims.is_object() || !claims.contains("sub") || !claims.contains("exp") ||
        claims["exp"].get<std::int64_t>() <= nowSecondsLocked()) {
        return std::nullopt;
    }
    const std::optional<platform::Uuid> id = platform::Uuid::parse(claims["sub"].get<std::string>());
    if (!id || !users_.contains(*id)) {
        return std::nullopt;
    }
    return id;
}

// A queued script for the path runs first. Its delay applies to the handler's answer, and a
// scripted replacement is returned as it stands, before the apikey check and without touching any
// state.
TestResponse FakeAuthBackend::handle(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    std::chrono::milliseconds delay{0};
    if (auto found = scripts_.find(request.path); found != scripts_.end() && !found->second.empty()) {
        FakeAuthScript& next = found->second.front();
        const std::optional<TestResponse> replacement = next.replacement;
        delay = next.delay;
        // times counts the remaining uses, and the script is dropped once it reaches zero, so a
        // script given 1 or less affects a single request.
        if (--next.times <= 0) {
            found->second.erase(found->second.begin());
        }
        if (replacement) {
            return *replacement;
        }
    }
    TestResponse response;
    // The key check comes before routing, so a wrong key answers 401 on every endpoint and is
    // counted.
    if (request.headers.get("apikey") != anonKey_) {
        ++keyViolations_;
        response = fakeAuthJson(401, AuthDocument{{"message", "No API key found in request"}});
    } else if (request.path == "/auth/v1/signup") {
        response = handleSignUp(request);
    } else if (request.path == "/auth/v1/token") {
        response = handleToken(request);
    } else if (request.path == "/auth/v1/user") {
        response = request.method == "PUT" ? handleUserUpdate(request) : handleUser(request);
    } else if (request.path == "/auth/v1/otp") {
        response = handleOtp(request);
    } else if (request.path == "/auth/v1/verify") {
        response = handleVerify(request);
    } else {
        // Of the routed paths, only /logout is left.
        response = handleLogout(request);
    }
    response.headDelay = delay;
    return response;
}

// Only anonymous sign-ups exist here. A body with email or password is refused with 422; any other
// object creates an anonymous user with no email and returns a session.
TestResponse FakeAuthBackend::handleSignUp(const RecordedRequest& request) {
    const AuthDocument body = AuthDocument::parse(request.body, nullptr, false);
    if (!body.is_object() || body.contains("email") || body.contains("password")) {
        return fakeAuthError(422, "validation_failed", "only anonymous sign-ups are served here");
    }
    FakeAuthUser user{fakeAuthIdentifier(++issued_), true, std::nullopt, false};
    users_[user.id] = user;
    TestResponse response;
    response.status = 200;
    response.headers.emplace_back("Content-Type", "application/json");
    response.body = sessionJsonLocked(user);
    return response;
}

// Only the refresh_token grant, chosen in the query, is served. A revoked or unknown token is
// reported as not found before reuse is checked.
TestResponse FakeAuthBackend::handleToken(const RecordedRequest& request) {
    if (fakeAuthQueryValue(request.target, "grant_type") != "refresh_token") {
        return fakeAuthError(400, "unsupported_grant_type", "unsupported grant type");
    }
    const AuthDocument body = AuthDocument::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("refresh_token") || !body["refresh_token"].is_string()) {
        return fakeAuthError(400, "validation_failed", "refresh token required");
    }
    const auto found = refreshTokens_.find(body["refresh_token"].get<std::string>());
    if (found == refreshTokens_.end() || found->second.revoked) {
        return fakeAuthError(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
    }
    if (found->second.used) {
        return fakeAuthError(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
    }
    const auto user = users_.find(found->second.userID);
    if (user == users_.end()) {
        return fakeAuthError(403, "user_not_found", "User from sub claim in JWT does not exist");
    }
    // The token is marked used only once every check has passed, so a failing refresh leaves it
    // usable.
    found->second.used = true;
    TestResponse response;
    response.status = 200;
    response.headers.emplace_back("Content-Type", "application/json");
    response.body = sessionJsonLocked(user->second);
    return response;
}

TestResponse FakeAuthBackend::handleUser(const RecordedRequest& request) {
    const std::optional<platform::Uuid> id = bearerUser(request);
    if (!id) {
        return fakeAuthError(401, "bad_jwt", "invalid JWT");
    }
    TestResponse response;
    response.status = 200;
    response.headers.emplace_back("Content-Type", "application/json");
    // at cannot miss here, since bearerUser returns only ids present in users_.
    response.body = userJsonLocked(users_.at(*id));
    return response;
}

FakeAuthUser* FakeAuthBackend::userWithEmailLocked(std::string_view email) {
    for (auto& [id, user] : users_) {
        if (user.email && fakeAuthLower(*user.email) == fakeAuthLower(email)) {
            return &user;
        }
    }
    return nullptr;
}

// Codes are six digits derived from the counter: serial 1 gives 100000 + 7919 % 900000 = 107919,
// and the modulus keeps every code between 100000 and 999999. The send time is kept for the
// lifetime check.
FakeAuthBackend::MailedCode FakeAuthBackend::mailLocked(const std::string& to, std::string type) {
    const std::uint64_t serial = ++issued_;
    MailedCode mailed{std::to_string(100000 + (serial * 7919) % 900000), nowSecondsLocked()};
    mails_.push_back(FakeAuthMail{to, mailed.code, std::move(type)});
    return mailed;
}

// Age is compared inclusively: with a 60 s lifetime, a code sent at second 1000 still passes at
// 1060 and fails at 1061.
bool FakeAuthBackend::acceptsCodeLocked(const std::optional<MailedCode>& mailed, std::string_view token) const {
    return mailed && mailed->code == token && nowSecondsLocked() - mailed->sentAt <= emailCodeLifetime_.count();
}

TestResponse FakeAuthBackend::sessionAnswerLocked(const FakeAuthUser& user) {
    TestResponse response;
    response.status = 200;
    response.headers.emplace_back("Content-Type", "application/json");
    response.body = sessionJsonLocked(user);
    return response;
}

// Changing to an address another user holds is refused. Asking for one's own current address
// returns the user unchanged, with no pending change and no mail.
TestResponse FakeAuthBackend::handleUserUpdate(const RecordedRequest& request) {
    const std::optional<platform::Uuid> id = bearerUser(request);
    if (!id) {
        return fakeAuthError(401, "bad_jwt", "invalid JWT");
    }
    const std::optional<std::string> email =
        fakeAuthStringMember(AuthDocument::parse(request.body, nullptr, false), "email");
    if (!email || email->find('@') == std::string::npos) {
        return fakeAuthError(400, "validation_failed", "Unable to validate email address: invalid format");
    }
    FakeAuthUser& user = users_.at(*id);
    const FakeAuthUser* owner = userWithEmailLocked(*email);
    if (owner != nullptr && owner->id != user.id) {
        return fakeAuthError(422, "email_exists", "A user with this email address has already been registered");
    }
    AuthDocument document = AuthDocument::parse(userJsonLocked(user));
    if (owner == nullptr) {
        // A new request replaces any pending change of this user, and the new address is
        // lowercased. With secure change on and a confirmed current address, that address is
        // mailed a code too, and both codes must be verified.
        EmailChange change{fakeAuthLower(*email), mailLocked(fakeAuthLower(*email), "email_change"), std::nullopt};
        if (secureEmailChange_ && user.email && user.emailConfirmed) {
            change.currentCode = mailLocked(*user.email, "email_change");
        }
        emailChanges_[user.id] = std::move(change);
        document["new_email"] = fakeAuthLower(*email);
    }
    return fakeAuthJson(200, document);
}

TestResponse FakeAuthBackend::handleOtp(const RecordedRequest& request) {
    const AuthDocument body = AuthDocument::parse(request.body, nullptr, false);
    const std::optional<std::string> email = fakeAuthStringMember(body, "email");
    if (!email || email->find('@') == std::string::npos) {
        return fakeAuthError(400, "validation_failed", "Unable to validate email address: invalid format");
    }
    // create_user defaults to true: only an explicit false refuses to create a user for an unknown
    // address.
    const bool createUser = !body.contains("create_user") || body["create_user"] != false;
    if (userWithEmailLocked(*email) == nullptr) {
        if (!createUser) {
            return fakeAuthError(422, "otp_disabled", "Signups not allowed for otp");
        }
        // Users created here are neither anonymous nor confirmed until a code is verified.
        FakeAuthUser created{fakeAuthIdentifier(++issued_), false, fakeAuthLower(*email), false};
        users_[created.id] = created;
    }
    // A new request replaces the previous sign-in code for the address, so only the latest mailed
    // code verifies.
    signInCodes_[fakeAuthLower(*email)] = mailLocked(fakeAuthLower(*email), "email");
    return fakeAuthJson(200, AuthDocument::object());
}

TestResponse FakeAuthBackend::handleVerify(const RecordedRequest& request) {
    const AuthDocument body = AuthDocument::parse(request.body, nullptr, false);
    const std::optional<std::string> email = fakeAuthStringMember(body, "email");
    const std::optional<std::string> token = fakeAuthStringMember(body, "token");
    const std::optional<std::string> type = fakeAuthStringMember(body, "type");
    if (!email || !token || !type) {
        return fakeAuthError(400, "validation_failed", "Verify requires an email, a token and a type");
    }
    const std::string address = fakeAuthLower(*email);
    // A sign-in code works once: it is erased on success, and the user becomes confirmed and
    // non-anonymous.
    if (*type == "email") {
        const auto mailed = signInCodes_.find(address);
        FakeAuthUser* user = userWithEmailLocked(address);
        if (mailed == signInCodes_.end() || user == nullptr || !acceptsCodeLocked(mailed->second, *token)) {
            return fakeAuthInvalidCode();
        }
        signInCodes_.erase(mailed);
        user->emailConfirmed = true;
        user->anonymous = false;
        return sessionAnswerLocked(*user);
    }
    if (*type != "email_change") {
        return fakeAuthError(400, "validation_failed", "Verify requires a verification type");
    }
    // The token is tried against each pending change, for either the change's new address or the
    // user's current one. With two codes, the first accepted one answers with the confirmation
    // message. Only when both are cleared does the address change and a session come back.
    for (auto& [userID, change] : emailChanges_) {
        FakeAuthUser& user = users_.at(userID); // a deleted user's change goes with it
        if (change.newEmail == address && acceptsCodeLocked(change.newCode, *token)) {
            change.newCode.reset();
        } else if (user.email && fakeAuthLower(*user.email) == address &&
                   acceptsCodeLocked(change.currentCode, *token)) {
            change.currentCode.reset();
        } else {
            continue;
        }
        if (change.newCode || change.currentCode) {
            return fakeAuthJson(200, AuthDocument{{"code", "200"},
                                                  {"msg", "Confirmation link accepted. Please proceed to confirm link "
                                                          "sent to the other email"}});
        }
        user.email = change.newEmail;
        user.emailConfirmed = true;
        user.anonymous = false;
        // The erase happens just before returning, so the loop never continues past it.
        emailChanges_.erase(userID);
        return sessionAnswerLocked(user);
    }
    return fakeAuthInvalidCode();
}

// Logout needs a valid bearer token. It blocks that exact access token and revokes every refresh
// token of its user, so all of that user's sessions end, then answers 204 with no body.
TestResponse FakeAuthBackend::handleLogout(const RecordedRequest& request) {
    const std::optional<platform::Uuid> id = bearerUser(request);
    if (!id) {
        return fakeAuthError(403, "session_not_found", "Session from session_id claim in JWT does not exist");
    }
    const std::optional<std::string> authorization = request.headers.get("Authorization");
    // bearerUser succeeded, so the header exists and starts with "Bearer "; its seven characters
    // are skipped the same way there.
    loggedOutAccessTokens_.insert(authorization->substr(7));
    for (auto& [token, issued] : refreshTokens_) {
        if (issued.userID == *id) {
            issued.revoked = true;
        }
    }
    TestResponse response;
    response.status = 204;
    return response;
}

} // namespace orvane::testsupport
