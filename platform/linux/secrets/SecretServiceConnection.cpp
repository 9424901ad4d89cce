/*
 * Speaks the freedesktop Secret Service protocol over a private D-Bus connection, one blocking
 * method call at a time. open connects to the session bus or to a given address, then opens a
 * session. The session is encrypted through SecretSessionCipher unless the service answers that it
 * does not support that. The session path and the cipher, if there is one, then go into every
 * secret sent or read. Each method builds one call through call(), sends it with send() and reads
 * the reply with MessageReader. Errors become SecretServiceFailure values carrying a keychain
 * status and whether the conversation was lost. Only unlock may wait on a prompt, listening for
 * its Completed signal on this connection.
 */
#include "platform/linux/secrets/SecretServiceConnection.h"

#include "platform/linux/secrets/DBusMessages.h"

#include <openssl/crypto.h>

#include <chrono>
#include <string_view>
#include <utility>

namespace orvane::platform::linux_host {

namespace {

using dbus_messages::Message;
using dbus_messages::MessageReader;
using dbus_messages::MessageWriter;
using dbus_messages::WireSecret;

// The service's well-known bus name, the object its Service interface lives on, and the interfaces
// its calls go to.
constexpr const char* kServiceName = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";
constexpr const char* kCollectionInterface = "org.freedesktop.Secret.Collection";
constexpr const char* kItemInterface = "org.freedesktop.Secret.Item";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* kPromptInterface = "org.freedesktop.Secret.Prompt";
// The session algorithm used only when the service refuses the encrypted one; its input and output
// are empty strings.
constexpr const char* kPlainAlgorithm = "plain";
// What an object path of "nothing" looks like: no default collection, no prompt needed.
constexpr std::string_view kNoObject = "/";
// The items hold arbitrary bytes (a session document, a key), never text the service should interpret.
constexpr const char* kSecretContentType = "application/octet-stream";

// The service's errors a caller can act on; every other failure means the store cannot be used right now.
KeychainStatus statusOfError(std::string_view name) {
    // For example, a locked collection answers IsLocked, which becomes interactionNotAllowed
    // rather than a store failure.
    if (name == "org.freedesktop.Secret.Error.IsLocked")
        return keychain_status::interactionNotAllowed;
    if (name == "org.freedesktop.Secret.Error.NoSuchObject")
        return keychain_status::itemNotFound;
    if (name == "org.freedesktop.Secret.Error.AlreadyExists")
        return keychain_status::duplicateItem;
    return keychain_status::notAvailable;
}

// Names the member in the failure text, for example "the service answered SearchItems with
// something else".
SecretServiceFailure unreadable(std::string_view member) {
    return {keychain_status::notAvailable, "the service answered " + std::string(member) + " with something else"};
}

// A failed call: the error's name tells what happened, its text is the service's own words.
struct CallError {
    // Empty when libdbus gave no error name; the status then falls to notAvailable.
    std::string name;
    std::string text;
    // The connection closed while the call waited: libdbus then answers "no reply", though the service may well have
    // done what was asked.
    bool disconnected = false;
};

// The bus connection closed, or the service restarted and forgot our session.
bool conversationLostBy(std::string_view name) {
    return name == DBUS_ERROR_DISCONNECTED || name == "org.freedesktop.Secret.Error.NoSession";
}

// The third field marks the conversation as lost, either by the connection's state after the call
// or by the error's name, for example Disconnected or NoSession.
SecretServiceFailure failureOf(const CallError& error) {
    return {statusOfError(error.name), error.text, error.disconnected || conversationLostBy(error.name)};
}

// Every allocation failure, whether it happens while building a message or while appending to it,
// ends up as this one failure.
const SecretServiceFailure kOutOfMemory{keychain_status::notAvailable, "out of memory"};

SecretServiceResult<Message> request(const std::string& path, const char* interface, const char* member) {
    // A null message here means memory ran out.
    Message message(dbus_message_new_method_call(kServiceName, path.c_str(), interface, member));
    if (!message)
        return std::unexpected(kOutOfMemory);
    return message;
}

// Sends the call and waits at most the bus's default time for its answer.
std::expected<Message, CallError> send(DBusConnection* bus, const Message& message) {
    DBusError error;
    dbus_error_init(&error);
    // Blocks this thread until the reply arrives, an error is answered or kCallTimeoutMilliseconds
    // pass.
    Message reply(dbus_connection_send_with_reply_and_block(bus, message.get(),
                                                            SecretServiceConnection::kCallTimeoutMilliseconds, &error));
    if (reply)
        return reply;
    // The connection's state is read right after the failure, so a reply lost to a closed bus can
    // be told apart from an error the service sent.
    CallError failure{error.name ? error.name : "", error.message ? error.message : "no error text",
                      !dbus_connection_get_is_connected(bus)};
    dbus_error_free(&error);
    return std::unexpected(std::move(failure));
}

// Builds a call with `write` and sends it; any failure becomes the keychain's.
template <class Write>
SecretServiceResult<Message> call(DBusConnection* bus, const std::string& path, const char* interface,
                                  const char* member, Write write) {
    auto message = request(path, interface, member);
    if (!message)
        return std::unexpected(message.error());
    MessageWriter writer(message->get());
    // `write` appends every argument, and the one ok() check afterwards covers all of them,
    // because the writer stops at the first failure.
    write(writer);
    if (!writer.ok())
        return std::unexpected(kOutOfMemory);
    auto reply = send(bus, *message);
    if (!reply)
        return std::unexpected(failureOf(reply.error()));
    return std::move(*reply);
}

// The writer for methods without input arguments, such as Delete and Dismiss.
void noArguments(MessageWriter&) {}

// The secret as the session carries it: sealed under the session's key, or as it is over a "plain" one.
SecretServiceResult<WireSecret>
wireSecretOf(const std::string& session, const std::optional<SecretSessionCipher>& cipher, const KeychainData& data) {
    // Over a plain session the data travels as it is, with empty parameters.
    if (!cipher)
        return WireSecret{session, {}, data, kSecretContentType};
    // Over an encrypted session the cipher supplies both the parameters and the sealed value.
    auto sealed = cipher->seal(data);
    if (!sealed)
        return std::unexpected(SecretServiceFailure{keychain_status::notAvailable, sealed.error()});
    return WireSecret{session, std::move(sealed->parameters), std::move(sealed->value), kSecretContentType};
}

// An answer whose last object path, unless it is "/", names a prompt: nothing here ever shows one.
SecretServiceResult<void> withoutPrompt(const SecretServiceResult<Message>& reply, std::string_view member,
                                        int pathsBefore) {
    if (!reply)
        return std::unexpected(reply.error());
    MessageReader reader(reply->get());
    // Skips the object paths that come before the prompt. CreateItem answers (item, prompt), so
    // pathsBefore is 1; Delete answers (prompt), so it is 0.
    for (int index = 0; index < pathsBefore; ++index)
        if (!reader.objectPath())
            return std::unexpected(unreadable(member));
    const auto prompt = reader.objectPath();
    if (!prompt)
        return std::unexpected(unreadable(member));
    // Any other path means the service wants confirmation. The prompt is neither shown nor
    // dismissed here, and the caller gets interactionNotAllowed.
    if (*prompt != kNoObject)
        return std::unexpected(
            SecretServiceFailure{keychain_status::interactionNotAllowed, "the service wants the user to confirm"});
    return {};
}

// A private connection of our own to the bus, registered with it; none with the bus's reason.
DBusConnection* openBus(const std::optional<std::string>& address, DBusError& error) {
    // Without an address, libdbus finds the session bus itself and registers the connection with
    // it.
    if (!address)
        return dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    DBusConnection* bus = dbus_connection_open_private(address->c_str(), &error);
    // A connection opened from an address needs registration done explicitly. A private connection
    // is closed before its last reference is dropped.
    if (bus && !dbus_bus_register(bus, &error)) {
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
        return nullptr;
    }
    return bus;
}

} // namespace

SecretServiceResult<SecretServiceConnection>
SecretServiceConnection::open(const std::optional<std::string>& busAddress) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = openBus(busAddress, error);
    if (!bus) {
        // The bus's own error text becomes the failure and is copied before the error is freed.
        SecretServiceFailure failure{keychain_status::notAvailable, error.message ? error.message : "no session bus"};
        dbus_error_free(&error);
        return std::unexpected(std::move(failure));
    }
    // libdbus ends the whole process when a bus connection closes under it; losing the keyring is not fatal.
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    // The connection owns the bus from this point on, so if the session fails, the destructor
    // closes the bus.
    SecretServiceConnection connection(bus);
    if (auto session = connection.openSession(); !session)
        return std::unexpected(session.error());
    return connection;
}

bool SecretServiceConnection::connected() const {
    // Null after a move, when this object no longer owns a bus.
    return bus_ && dbus_connection_get_is_connected(bus_);
}

// std::exchange leaves `other` with a null bus, so its destructor closes nothing.
SecretServiceConnection::SecretServiceConnection(SecretServiceConnection&& other) noexcept
    : bus_(std::exchange(other.bus_, nullptr)), session_(std::move(other.session_)), cipher_(std::move(other.cipher_)) {
}

SecretServiceConnection::~SecretServiceConnection() {
    // The service forgets the session with the connection that opened it.
    if (bus_) {
        dbus_connection_close(bus_);
        dbus_connection_unref(bus_);
    }
}

SecretServiceResult<void> SecretServiceConnection::openSession() {
    // A fresh key pair for each session: its public key is sent, and the service's key completes
    // the agreement.
    auto cipher = SecretSessionCipher::generate();
    if (!cipher)
        return std::unexpected(SecretServiceFailure{keychain_status::notAvailable, cipher.error()});
    auto message = request(kServicePath, kServiceInterface, "OpenSession");
    if (!message)
        return std::unexpected(message.error());
    // The input is (s algorithm, v input): the cipher's algorithm name and its public key, as
    // bytes in a variant.
    if (!MessageWriter(message->get()).string(SecretSessionCipher::kAlgorithm).bytesVariant(cipher->publicKey()).ok())
        return std::unexpected(kOutOfMemory);
    auto reply = send(bus_, *message);
    if (reply) {
        // The reply is (v output, o session), in that order: first the service's public key, then
        // the session path.
        MessageReader reader(reply->get());
        const auto serviceKey = reader.bytesOrStringVariant();
        auto session = reader.objectPath();
        if (!serviceKey || !session)
            return std::unexpected(unreadable("OpenSession"));
        // session_ and cipher_ are set only after the agreement succeeds, so a failure leaves the
        // connection without a session.
        if (auto agreed = cipher->agree(*serviceKey); !agreed)
            return std::unexpected(SecretServiceFailure{keychain_status::notAvailable, agreed.error()});
        session_ = std::move(*session);
        cipher_ = std::move(*cipher);
        return {};
    }
    // Only a service that offers no encryption at all gets the secrets in the clear.
    if (reply.error().name != DBUS_ERROR_NOT_SUPPORTED)
        return std::unexpected(failureOf(reply.error()));
    // Sent only after the encrypted attempt was refused as not supported; the output is read only
    // to check the reply's shape.
    auto plain = call(bus_, kServicePath, kServiceInterface, "OpenSession",
                      [](MessageWriter& writer) { writer.string(kPlainAlgorithm).stringVariant(""); });
    if (!plain)
        return std::unexpected(plain.error());
    MessageReader reader(plain->get());
    const auto nothing = reader.bytesOrStringVariant();
    auto session = reader.objectPath();
    if (!nothing || !session)
        return std::unexpected(unreadable("OpenSession"));
    // cipher_ stays empty, so every later secret goes in the clear.
    session_ = std::move(*session);
    return {};
}

SecretServiceResult<SecretServiceItems>
SecretServiceConnection::search(const std::map<std::string, std::string>& attributes) {
    // SearchItems answers (ao unlocked, ao locked); both must be present, and either may be empty.
    auto reply = call(bus_, kServicePath, kServiceInterface, "SearchItems",
                      [&](MessageWriter& writer) { writer.attributes(attributes); });
    if (!reply)
        return std::unexpected(reply.error());
    MessageReader reader(reply->get());
    auto unlocked = reader.objectPaths();
    auto locked = reader.objectPaths();
    if (!unlocked || !locked)
        return std::unexpected(unreadable("SearchItems"));
    return SecretServiceItems{std::move(*unlocked), std::move(*locked)};
}

SecretServiceResult<std::optional<std::string>> SecretServiceConnection::defaultCollection() {
    // ReadAlias answers the collection's path, or "/" when there is no default collection, which
    // is returned as an empty optional.
    auto reply = call(bus_, kServicePath, kServiceInterface, "ReadAlias",
                      [](MessageWriter& writer) { writer.string("default"); });
    if (!reply)
        return std::unexpected(reply.error());
    auto collection = MessageReader(reply->get()).objectPath();
    if (!collection)
        return std::unexpected(unreadable("ReadAlias"));
    if (*collection == kNoObject)
        return std::nullopt;
    return std::move(*collection);
}

SecretServiceResult<bool> SecretServiceConnection::collectionLocked(const std::string& collection) {
    // Properties.Get on the collection's own object; the Locked property comes back as a variant
    // holding a boolean.
    auto reply = call(bus_, collection, kPropertiesInterface, "Get",
                      [](MessageWriter& writer) { writer.string(kCollectionInterface).string("Locked"); });
    if (!reply)
        return std::unexpected(reply.error());
    const auto locked = MessageReader(reply->get()).booleanVariant();
    if (!locked)
        return std::unexpected(unreadable("the Locked property"));
    return *locked;
}

SecretServiceResult<KeychainData> SecretServiceConnection::secret(const std::string& item) {
    // GetSecret takes the session path, and the service answers with the secret encoded for that
    // session.
    auto reply =
        call(bus_, item, kItemInterface, "GetSecret", [&](MessageWriter& writer) { writer.objectPath(session_); });
    if (!reply)
        return std::unexpected(reply.error());
    auto wire = MessageReader(reply->get()).secret();
    // A reply without an (oayays) struct counts as a decoding failure, not as the store being
    // unavailable.
    if (!wire)
        return std::unexpected(SecretServiceFailure{keychain_status::decode, "the item has no secret"});
    // No cipher means a plain session, so the value is the data itself.
    if (!cipher_)
        return std::move(wire->value);
    auto plain = cipher_->open({std::move(wire->parameters), std::move(wire->value)});
    if (!plain)
        return std::unexpected(SecretServiceFailure{keychain_status::decode, plain.error()});
    return std::move(*plain);
}

SecretServiceResult<void> SecretServiceConnection::createItem(const std::string& collection, const std::string& label,
                                                              const std::map<std::string, std::string>& attributes,
                                                              const KeychainData& data) {
    // Built before the call, sealing the data when the session is encrypted.
    auto secret = wireSecretOf(session_, cipher_, data);
    if (!secret)
        return std::unexpected(secret.error());
    // CreateItem takes (a{sv} properties, (oayays) secret, b replace), with replace set to false.
    auto reply = call(bus_, collection, kCollectionInterface, "CreateItem", [&](MessageWriter& writer) {
        writer.itemProperties(label, attributes).secret(*secret).boolean(false);
    });
    // The wire copy is wiped whether the call worked or not, before the reply is examined; over a
    // plain session it holds the data itself.
    wipeKeychainData(secret->value);
    // CreateItem answers (o item, o prompt), so one path is skipped before the prompt.
    return withoutPrompt(reply, "CreateItem", 1);
}

SecretServiceResult<void> SecretServiceConnection::setSecret(const std::string& item, const KeychainData& data) {
    auto secret = wireSecretOf(session_, cipher_, data);
    if (!secret)
        return std::unexpected(secret.error());
    // SetSecret has no outputs, so any reply counts as success.
    auto reply = call(bus_, item, kItemInterface, "SetSecret", [&](MessageWriter& writer) { writer.secret(*secret); });
    wipeKeychainData(secret->value);
    if (!reply)
        return std::unexpected(reply.error());
    return {};
}

SecretServiceResult<void> SecretServiceConnection::deleteItem(const std::string& item) {
    // Delete answers only a prompt path.
    return withoutPrompt(call(bus_, item, kItemInterface, "Delete", noArguments), "Delete", 0);
}

SecretServiceResult<void> SecretServiceConnection::unlock(const std::vector<std::string>& objects) {
    // Unlock answers (ao unlocked, o prompt). The unlocked list is read only to reach the prompt;
    // it is not used.
    auto reply = call(bus_, kServicePath, kServiceInterface, "Unlock",
                      [&](MessageWriter& writer) { writer.objectPaths(objects); });
    if (!reply)
        return std::unexpected(reply.error());
    MessageReader reader(reply->get());
    const auto unlocked = reader.objectPaths();
    const auto promptPath = reader.objectPath();
    if (!unlocked || !promptPath)
        return std::unexpected(unreadable("Unlock"));
    if (*promptPath == kNoObject)
        return {};
    // Any other path means the user has to confirm, and this call waits for that.
    return prompt(*promptPath);
}

SecretServiceResult<void> SecretServiceConnection::prompt(const std::string& promptPath) {
    // Listening before the prompt shows: its answer may come before Prompt's own reply.
    const std::string rule =
        "type='signal',interface='" + std::string(kPromptInterface) + "',member='Completed',path='" + promptPath + "'";
    DBusError error;
    dbus_error_init(&error);
    // The rule matches only the Completed signal of this one prompt object. Because an error is
    // passed, adding it waits for the bus's answer, so the rule is in place before Prompt is
    // called.
    dbus_bus_add_match(bus_, rule.c_str(), &error);
    if (dbus_error_is_set(&error)) {
        SecretServiceFailure failure{keychain_status::notAvailable, error.message ? error.message : "no signals",
                                     conversationLostBy(error.name ? error.name : "")};
        dbus_error_free(&error);
        return std::unexpected(std::move(failure));
    }
    // No window of ours to attach the prompt to: the desktop shows it on its own.
    auto shown = call(bus_, promptPath, kPromptInterface, "Prompt", [](MessageWriter& writer) { writer.string(""); });
    // The completion is awaited only when Prompt itself succeeded.
    SecretServiceResult<bool> dismissed =
        shown ? promptCompletion(promptPath) : SecretServiceResult<bool>(std::unexpected(shown.error()));
    // Without an error to fill in, libdbus sends the removal without waiting for its answer.
    dbus_bus_remove_match(bus_, rule.c_str(), nullptr);
    if (!dismissed)
        return std::unexpected(dismissed.error());
    // Completed's boolean is true when the user dismissed the prompt.
    if (*dismissed)
        return std::unexpected(
            SecretServiceFailure{keychain_status::userCanceled, "the user dismissed the unlock prompt"});
    return {};
}

SecretServiceResult<bool> SecretServiceConnection::promptCompletion(const std::string& promptPath) {
    // One deadline covers the whole wait, however many unrelated messages arrive first.
    const auto deadline = std::chrono::steady_clock::now() + kPromptTimeout;
    for (;;) {
        // Drains what is already queued first, because a Completed signal read during the blocking
        // Prompt call waits in the queue. Each popped message is released when `message` goes out
        // of scope.
        while (Message message{dbus_connection_pop_message(bus_)}) {
            // Anything else arriving on this private connection (the bus's own NameAcquired) concerns nobody.
            if (!dbus_message_is_signal(message.get(), kPromptInterface, "Completed") ||
                !dbus_message_has_path(message.get(), promptPath.c_str()))
                continue;
            // Completed carries (b dismissed, v result); only the boolean is read.
            const auto dismissed = MessageReader(message.get()).boolean();
            if (!dismissed)
                return std::unexpected(unreadable("the prompt's Completed signal"));
            return *dismissed;
        }
        // Checked after the queue is drained, so a signal that arrived just before the close still
        // counts.
        if (!dbus_connection_get_is_connected(bus_))
            return std::unexpected(SecretServiceFailure{keychain_status::notAvailable,
                                                        "the bus closed while the unlock prompt was shown", true});
        // Rounded up, so 0.4 ms left waits 1 ms instead of counting as timed out.
        // dbus_connection_read_write below only reads and writes and dispatches nothing, leaving
        // new messages queued for the next round of pop_message.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // On timeout, Dismiss is asked of the prompt and its outcome is ignored; the failure
        // returned is the timeout either way.
        if (left.count() <= 0) {
            (void)call(bus_, promptPath, kPromptInterface, "Dismiss", noArguments);
            return std::unexpected(SecretServiceFailure{keychain_status::interactionNotAllowed,
                                                        "the unlock prompt was not answered in time"});
        }
        // Wakes on the next message or when the time is up, whichever comes first.
        dbus_connection_read_write(bus_, static_cast<int>(left.count()));
    }
}

} // namespace orvane::platform::linux_host
