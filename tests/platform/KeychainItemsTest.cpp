/*
 * Checks that ScopedKeychainWipe zeroes what it guards when its scope ends, whether by return or
 * by exception. Byte vectors and heap-held text keep their length but become all zero bytes, a
 * present optional is zeroed in place, and an absent optional stays absent.
 */
#include "platform/KeychainItems.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace orvane::platform {
namespace {

TEST(ScopedKeychainWipe, WipesBytesTextAndBytesThatMayBeAbsentHoweverTheScopeEnds) {
    // Both endings run the same four guards, so the exception path is shown to wipe as fully as
    // the return path.
    for (const bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "ended by an exception" : "ended by a return");
        KeychainData bytes{'k', 'e', 'y'};
        // Longer than the string's own small buffer: the text lives on the heap, as an API key does.
        std::string text = "sk-a-key-longer-than-a-small-string";
        std::optional<KeychainData> read = KeychainData{'s', 'k'};
        std::optional<KeychainData> nothingRead;
        const auto scope = [&] {
            const ScopedKeychainWipe wipeBytes(bytes);
            const ScopedKeychainWipe wipeText(text);
            const ScopedKeychainWipe wipeRead(read);
            const ScopedKeychainWipe wipeNothing(nothingRead);
            if (throws)
                throw std::runtime_error("the keychain call failed");
        };
        if (throws) {
            EXPECT_THROW(scope(), std::runtime_error);
        } else {
            scope();
        }
        EXPECT_EQ(bytes, KeychainData(3, 0));
        // The key text is 35 characters long; it keeps that length with each character set to
        // zero.
        EXPECT_EQ(text, std::string(35, '\0'));
        EXPECT_EQ(read, KeychainData(2, 0));
        // An empty optional is left empty rather than given zeroed bytes.
        EXPECT_FALSE(nothingRead.has_value());
    }
}

} // namespace
} // namespace orvane::platform
