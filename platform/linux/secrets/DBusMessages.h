#pragma once

// The few D-Bus value shapes the Secret Service speaks, written into and read out of libdbus messages. Only the
// keychain's own files include this: it brings libdbus's header with it.

#include <dbus/dbus.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::platform::linux_host::dbus_messages {

struct MessageRelease {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageRelease>;

using Attributes = std::map<std::string, std::string>;
using Bytes = std::vector<std::uint8_t>;

// The Secret Service's secret structure (oayays): the session it belongs to, the session's parameters (an
// initialisation vector when encrypted), the value and its content type.
struct WireSecret {
    std::string session;
    Bytes parameters;
    Bytes value;
    std::string contentType;
};

// Appends arguments in order; false once any append failed (out of memory), and the message must not be sent.
class MessageWriter {
public:
    explicit MessageWriter(DBusMessage* message);

    MessageWriter& string(const std::string& value);
    MessageWriter& objectPath(const std::string& value);
    MessageWriter& boolean(bool value);
    MessageWriter& objectPaths(const std::vector<std::string>& value);
    MessageWriter& stringVariant(const std::string& value);
    MessageWriter& bytesVariant(const Bytes& value);
    MessageWriter& attributes(const Attributes& value);
    MessageWriter& secret(const WireSecret& value);
    // The a{sv} of a new item: its label and its attributes.
    MessageWriter& itemProperties(const std::string& label, const Attributes& attributes);
    bool ok() const { return ok_; }

private:
    DBusMessageIter iterator_;
    bool ok_ = true;
};

// Reads a reply's arguments in order; each read answers nothing when the next argument has another type.
class MessageReader {
public:
    explicit MessageReader(DBusMessage* message);

    std::optional<std::string> objectPath();
    std::optional<bool> boolean();
    std::optional<bool> booleanVariant();
    std::optional<std::vector<std::string>> objectPaths();
    // A variant holding either bytes or a string (an OpenSession output: the service's key, or nothing for "plain").
    std::optional<Bytes> bytesOrStringVariant();
    std::optional<WireSecret> secret();

private:
    // Steps into the next argument when it is a container of `type`, and past it.
    bool enter(int type, DBusMessageIter* inside);

    DBusMessageIter iterator_;
    bool more_ = false;
};

} // namespace orvane::platform::linux_host::dbus_messages
