/*
 * Turns the Secret Service's argument shapes into libdbus message arguments and back.
 * MessageWriter appends through one append iterator; once any append fails, ok_ stays false and
 * every later call does nothing, so a caller can chain all arguments and check ok() once at the
 * end. MessageReader walks a reply with one iterator plus more_, which turns false once the last
 * argument has been passed. The local helpers open a container, fill it and then close it. The
 * close is done even when filling failed, and its result is combined with the fill's.
 */
#include "platform/linux/secrets/DBusMessages.h"

namespace orvane::platform::linux_host::dbus_messages {

namespace {

// libdbus takes the address of the value and answers false only when it cannot allocate memory.
bool appendBasic(DBusMessageIter* iterator, int type, const void* value) {
    return dbus_message_iter_append_basic(iterator, type, value);
}

// For strings and object paths libdbus wants the address of a const char*, not the characters
// themselves, hence the extra indirection; `text` only has to live for the call.
bool appendString(DBusMessageIter* iterator, int type, const std::string& value) {
    const char* text = value.c_str();
    return appendBasic(iterator, type, &text);
}

// Writes an ay: the whole vector goes in with one fixed-array append, which takes a pointer to the
// data pointer. An empty vector yields an empty array.
bool appendBytes(DBusMessageIter* iterator, const Bytes& value) {
    DBusMessageIter array;
    if (!dbus_message_iter_open_container(iterator, DBUS_TYPE_ARRAY, DBUS_TYPE_BYTE_AS_STRING, &array))
        return false;
    const std::uint8_t* bytes = value.data();
    const bool appended =
        dbus_message_iter_append_fixed_array(&array, DBUS_TYPE_BYTE, &bytes, static_cast<int>(value.size()));
    // The close comes first in the &&, so it runs even when the append failed; the result is false
    // if either step failed.
    return dbus_message_iter_close_container(iterator, &array) && appended;
}

// Writes an a{ss} with one dict entry per pair, in the map's key order; an empty map yields an
// empty array.
bool appendAttributes(DBusMessageIter* iterator, const Attributes& value) {
    DBusMessageIter array;
    if (!dbus_message_iter_open_container(iterator, DBUS_TYPE_ARRAY, "{ss}", &array))
        return false;
    bool appended = true;
    for (const auto& [name, text] : value) {
        DBusMessageIter entry;
        // Dict entries are opened with a null signature, as libdbus requires for them and for
        // structs; their contents decide their type.
        if (!dbus_message_iter_open_container(&array, DBUS_TYPE_DICT_ENTRY, nullptr, &entry))
            return false;
        // `appended` is evaluated last, so the pairs after a failed string are still attempted,
        // while the result stays false.
        appended =
            appendString(&entry, DBUS_TYPE_STRING, name) && appendString(&entry, DBUS_TYPE_STRING, text) && appended;
        if (!dbus_message_iter_close_container(&array, &entry))
            return false;
    }
    return dbus_message_iter_close_container(iterator, &array) && appended;
}

// Wraps whatever `append` writes in a variant whose contained type is `signature`, for example
// "ay" for bytes. The signature must match what `append` writes.
template <class Append>
bool appendVariant(DBusMessageIter* iterator, const char* signature, Append append) {
    DBusMessageIter variant;
    if (!dbus_message_iter_open_container(iterator, DBUS_TYPE_VARIANT, signature, &variant))
        return false;
    const bool appended = append(&variant);
    return dbus_message_iter_close_container(iterator, &variant) && appended;
}

// One {sv} entry of a property dictionary: the property's name, then its value in a variant of
// `signature`.
template <class Append>
bool appendProperty(DBusMessageIter* array, const char* name, const char* signature, Append append) {
    DBusMessageIter entry;
    if (!dbus_message_iter_open_container(array, DBUS_TYPE_DICT_ENTRY, nullptr, &entry))
        return false;
    const bool appended = appendString(&entry, DBUS_TYPE_STRING, name) && appendVariant(&entry, signature, append);
    return dbus_message_iter_close_container(array, &entry) && appended;
}

// Serves both strings and object paths, since both come out as a const char*. It leaves the
// iterator where it is; the caller steps on.
std::optional<std::string> readString(DBusMessageIter* iterator, int type) {
    if (dbus_message_iter_get_arg_type(iterator) != type)
        return std::nullopt;
    const char* text = nullptr;
    dbus_message_iter_get_basic(iterator, &text);
    // Guards the std::string constructor against a null pointer.
    return std::string(text ? text : "");
}

// Only an array whose elements are bytes qualifies, and the element type is asked only after the
// array type has been confirmed. An empty array gives length 0 and so an empty vector.
std::optional<Bytes> readBytes(DBusMessageIter* iterator) {
    if (dbus_message_iter_get_arg_type(iterator) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(iterator) != DBUS_TYPE_BYTE)
        return std::nullopt;
    DBusMessageIter array;
    dbus_message_iter_recurse(iterator, &array);
    const std::uint8_t* bytes = nullptr;
    int length = 0;
    dbus_message_iter_get_fixed_array(&array, &bytes, &length);
    return Bytes(bytes, bytes + length);
}

} // namespace

// Places the iterator after any arguments the message already has, so every write appends.
MessageWriter::MessageWriter(DBusMessage* message) {
    dbus_message_iter_init_append(message, &iterator_);
}

MessageWriter& MessageWriter::string(const std::string& value) {
    // The `ok_ &&` short-circuit skips the append once an earlier one has failed.
    ok_ = ok_ && appendString(&iterator_, DBUS_TYPE_STRING, value);
    return *this;
}

MessageWriter& MessageWriter::objectPath(const std::string& value) {
    ok_ = ok_ && appendString(&iterator_, DBUS_TYPE_OBJECT_PATH, value);
    return *this;
}

MessageWriter& MessageWriter::boolean(bool value) {
    // libdbus takes a dbus_bool_t, a 32-bit integer holding 0 or 1, not a C++ bool.
    const dbus_bool_t flag = value ? TRUE : FALSE;
    ok_ = ok_ && appendBasic(&iterator_, DBUS_TYPE_BOOLEAN, &flag);
    return *this;
}

MessageWriter& MessageWriter::objectPaths(const std::vector<std::string>& value) {
    if (!ok_)
        return *this;
    DBusMessageIter array;
    if (!dbus_message_iter_open_container(&iterator_, DBUS_TYPE_ARRAY, DBUS_TYPE_OBJECT_PATH_AS_STRING, &array)) {
        ok_ = false;
        return *this;
    }
    bool appended = true;
    // Unlike the attribute writer, this loop stops appending at the first failed path.
    for (const auto& path : value)
        appended = appended && appendString(&array, DBUS_TYPE_OBJECT_PATH, path);
    // Assigns instead of and-ing, since reaching this line means ok_ was still true.
    ok_ = dbus_message_iter_close_container(&iterator_, &array) && appended;
    return *this;
}

MessageWriter& MessageWriter::stringVariant(const std::string& value) {
    ok_ = ok_ && appendVariant(&iterator_, DBUS_TYPE_STRING_AS_STRING, [&](DBusMessageIter* variant) {
              return appendString(variant, DBUS_TYPE_STRING, value);
          });
    return *this;
}

MessageWriter& MessageWriter::bytesVariant(const Bytes& value) {
    // "ay" is the contained signature of the variant, an array of bytes.
    ok_ = ok_ && appendVariant(&iterator_, "ay", [&](DBusMessageIter* variant) { return appendBytes(variant, value); });
    return *this;
}

MessageWriter& MessageWriter::attributes(const Attributes& value) {
    ok_ = ok_ && appendAttributes(&iterator_, value);
    return *this;
}

MessageWriter& MessageWriter::secret(const WireSecret& value) {
    if (!ok_)
        return *this;
    DBusMessageIter structure;
    if (!dbus_message_iter_open_container(&iterator_, DBUS_TYPE_STRUCT, nullptr, &structure)) {
        ok_ = false;
        return *this;
    }
    // Writes the fields of the (oayays) struct in order and stops at the first one that fails.
    const bool appended = appendString(&structure, DBUS_TYPE_OBJECT_PATH, value.session) &&
                          appendBytes(&structure, value.parameters) && appendBytes(&structure, value.value) &&
                          appendString(&structure, DBUS_TYPE_STRING, value.contentType);
    ok_ = dbus_message_iter_close_container(&iterator_, &structure) && appended;
    return *this;
}

MessageWriter& MessageWriter::itemProperties(const std::string& label, const Attributes& attributes) {
    if (!ok_)
        return *this;
    DBusMessageIter array;
    if (!dbus_message_iter_open_container(&iterator_, DBUS_TYPE_ARRAY, "{sv}", &array)) {
        ok_ = false;
        return *this;
    }
    // Writes an a{sv} with exactly two entries: Label as a string and Attributes as an a{ss}.
    const bool appended =
        appendProperty(&array, "org.freedesktop.Secret.Item.Label", DBUS_TYPE_STRING_AS_STRING,
                       [&](DBusMessageIter* variant) { return appendString(variant, DBUS_TYPE_STRING, label); }) &&
        appendProperty(&array, "org.freedesktop.Secret.Item.Attributes", "a{ss}",
                       [&](DBusMessageIter* variant) { return appendAttributes(variant, attributes); });
    ok_ = dbus_message_iter_close_container(&iterator_, &array) && appended;
    return *this;
}

MessageReader::MessageReader(DBusMessage* message) {
    // dbus_message_iter_init is false for a message without arguments, and every read then answers
    // nothing.
    more_ = dbus_message_iter_init(message, &iterator_);
}

std::optional<std::string> MessageReader::objectPath() {
    if (!more_)
        return std::nullopt;
    // The iterator moves on whether or not the argument was an object path, so an argument of
    // another type is consumed.
    auto path = readString(&iterator_, DBUS_TYPE_OBJECT_PATH);
    more_ = dbus_message_iter_next(&iterator_);
    return path;
}

std::optional<bool> MessageReader::boolean() {
    // Unlike objectPath, a type mismatch here leaves the iterator on the argument.
    if (!more_ || dbus_message_iter_get_arg_type(&iterator_) != DBUS_TYPE_BOOLEAN)
        return std::nullopt;
    dbus_bool_t value = FALSE;
    dbus_message_iter_get_basic(&iterator_, &value);
    more_ = dbus_message_iter_next(&iterator_);
    return value != FALSE;
}

bool MessageReader::enter(int type, DBusMessageIter* inside) {
    if (!more_ || dbus_message_iter_get_arg_type(&iterator_) != type)
        return false;
    // `inside` stays usable after the outer iterator has moved on, so the container can be read
    // after its parent has passed it.
    dbus_message_iter_recurse(&iterator_, inside);
    more_ = dbus_message_iter_next(&iterator_);
    return true;
}

std::optional<bool> MessageReader::booleanVariant() {
    DBusMessageIter variant;
    // The shape a property value comes in: a variant that must hold a boolean.
    if (!enter(DBUS_TYPE_VARIANT, &variant) || dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_BOOLEAN)
        return std::nullopt;
    dbus_bool_t value = FALSE;
    dbus_message_iter_get_basic(&variant, &value);
    return value != FALSE;
}

std::optional<std::vector<std::string>> MessageReader::objectPaths() {
    // The element type is asked of an array only: libdbus warns (or aborts) when asked of anything else.
    DBusMessageIter array;
    if (!more_ || dbus_message_iter_get_arg_type(&iterator_) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(&iterator_) != DBUS_TYPE_OBJECT_PATH || !enter(DBUS_TYPE_ARRAY, &array))
        return std::nullopt;
    std::vector<std::string> paths;
    // Reads until the element iterator has no next element. For an empty array the first type
    // check fails, which gives an empty vector rather than nothing.
    while (auto path = readString(&array, DBUS_TYPE_OBJECT_PATH)) {
        paths.push_back(std::move(*path));
        if (!dbus_message_iter_next(&array))
            break;
    }
    return paths;
}

std::optional<Bytes> MessageReader::bytesOrStringVariant() {
    DBusMessageIter variant;
    if (!enter(DBUS_TYPE_VARIANT, &variant))
        return std::nullopt;
    // A string is tried first. For example, the empty string of a plain session becomes an empty
    // byte vector, while an ay is taken as it is.
    if (auto text = readString(&variant, DBUS_TYPE_STRING))
        return Bytes(text->begin(), text->end());
    return readBytes(&variant);
}

std::optional<WireSecret> MessageReader::secret() {
    DBusMessageIter structure;
    if (!enter(DBUS_TYPE_STRUCT, &structure))
        return std::nullopt;
    // Each field is followed by dbus_message_iter_next, which is false at the struct's end, so a
    // struct with fewer than four fields, or with a field of the wrong type, gives nothing.
    auto session = readString(&structure, DBUS_TYPE_OBJECT_PATH);
    if (!session || !dbus_message_iter_next(&structure))
        return std::nullopt;
    auto parameters = readBytes(&structure);
    if (!parameters || !dbus_message_iter_next(&structure))
        return std::nullopt;
    auto value = readBytes(&structure);
    if (!value || !dbus_message_iter_next(&structure))
        return std::nullopt;
    auto contentType = readString(&structure, DBUS_TYPE_STRING);
    if (!contentType)
        return std::nullopt;
    return WireSecret{std::move(*session), std::move(*parameters), std::move(*value), std::move(*contentType)};
}

} // namespace orvane::platform::linux_host::dbus_messages
