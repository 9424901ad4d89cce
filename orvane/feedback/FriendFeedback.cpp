/*
 * Reads the feedback switch and the installation's friend code from the channel defaults. When no
 * stored code is usable, it generates one from the platform's random bytes and stores it.
 */
#include "orvane/feedback/FriendFeedback.h"

#include "orvane/foundation/BakedClientConfig.h"
#include "platform/Crypto.h"
#include "platform/Process.h"
#include "shared/BundleIdentifiers.h"

#include <array>

namespace orvane {

bool FriendFeedback::isEnabled(const platform::Process& process, const ChannelDefaults& defaults) {
    const auto bundle = process.bundleIdentifier();
    // This check runs before the stored choice, so even a stored true cannot turn the feature on
    // in the acceptance build.
    if (bundle == kAcceptanceBundleIdentifier) {
        return false;
    }
    if (const auto stored = defaults.object(kEnabledKey)) {
        if (const auto value = stored->asBool()) {
            return *value;
        }
    }
    if (bundle == kProdBundleIdentifier) {
        return true;
    }
    if (const auto baked = process.infoValue(BakedClientConfig::kFeedbackDefaultEnabledKey)) {
        return baked->asBool().value_or(false);
    }
    return false;
}

std::string FriendFeedback::loadOrCreateCode(ChannelDefaults& defaults, platform::Crypto& crypto) {
    if (const auto stored = defaults.object(kCodeKey)) {
        // A stored value that is not a string, or is empty, is replaced by a fresh code.
        if (const std::string* text = stored->asString(); text && !text->empty()) {
            return *text;
        }
    }
    std::string code = generateCode(crypto);
    // A code that cannot be stored still tags this report; the next call makes another.
    (void)defaults.set(kCodeKey, platform::PropertyValue(code));
    return code;
}

std::string FriendFeedback::generateCode(platform::Crypto& crypto) {
    static_assert(kCodeAlphabet.size() == 30);
    std::string characters;
    // Each draw of 16 bytes keeps about 15 of them on average (30 of 32 values pass), so one draw
    // usually suffices. The loop repeats only when too many bytes were rejected.
    while (characters.size() < 6) {
        std::array<std::uint8_t, 16> random{};
        if (auto drawn = crypto.randomBytes(random); !drawn) {
            throw drawn.error();
        }
        for (const std::uint8_t byte : random) {
            // Five bits give 0 to 31; 30 and 31 are rejected, so every character is equally likely.
            const std::uint8_t index = byte & 0x1F;
            if (index < kCodeAlphabet.size() && characters.size() < 6) {
                characters.push_back(kCodeAlphabet[index]);
            }
        }
    }
    // For example, the characters "ABCDEF" become "ABC-DEF".
    return characters.substr(0, 3) + "-" + characters.substr(3, 3);
}

} // namespace orvane
