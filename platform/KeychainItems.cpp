/*
 * Gives fixed texts for the known Keychain statuses and zeroes secrets in place; the text and
 * optional overloads hand their bytes to the span version's volatile loop.
 */
#include "platform/KeychainItems.h"

namespace orvane::platform {

std::optional<std::string> keychainStatusMessage(KeychainStatus status) {
    switch (status) {
    case keychain_status::success:
        return "No error.";
    case keychain_status::userCanceled:
        return "User canceled the operation.";
    case keychain_status::param:
        return "One or more parameters passed to a function were not valid.";
    case keychain_status::notAvailable:
        return "No keychain is available.";
    case keychain_status::duplicateItem:
        return "The specified item already exists in the keychain.";
    case keychain_status::itemNotFound:
        return "The specified item could not be found in the keychain.";
    case keychain_status::interactionNotAllowed:
        return "User interaction is not allowed.";
    case keychain_status::decode:
        return "Unable to decode the provided data.";
    // Any status without a case here, such as an unlisted negative code, yields none.
    default:
        return std::nullopt;
    }
}

void wipeKeychainData(std::span<std::uint8_t> bytes) {
    // Stores through a volatile pointer are not dropped as dead writes, even though nothing reads
    // the bytes again.
    volatile std::uint8_t* cursor = bytes.data();
    for (std::size_t index = 0; index < bytes.size(); ++index)
        cursor[index] = 0;
}

void wipeKeychainData(std::string& text) {
    // Only the string's size bytes are zeroed; an empty string writes nothing.
    wipeKeychainData(std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
}

void wipeKeychainData(std::optional<KeychainData>& data) {
    // An absent optional has nothing to wipe.
    if (data)
        wipeKeychainData(*data);
}

} // namespace orvane::platform
