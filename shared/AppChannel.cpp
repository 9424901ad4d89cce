/*
 * Converts build channels and sign-in experiences to and from their text forms, and answers
 * whether an experience offers e-mail code sign-in. Each parse scans the matching kAll array and
 * compares against rawValue. A case added to an enum therefore parses only once it has a string in
 * the switch and is listed in the array.
 */
#include "shared/AppChannel.h"

namespace orvane {

std::string_view rawValue(AppChannel channel) {
    // The switch has no default, so a compiler warning on unhandled enumerators can flag a new
    // case left without a text. The final return covers values outside the enumerators.
    switch (channel) {
    case AppChannel::dev:
        return "dev";
    case AppChannel::prod:
        return "prod";
    case AppChannel::bt:
        return "bt";
    case AppChannel::ui:
        return "ui";
    case AppChannel::preview:
        return "preview";
    case AppChannel::ordinaryTest:
        return "ordinary-test";
    case AppChannel::acceptance:
        return "acceptance";
    }
    return {};
}

std::optional<AppChannel> appChannelFromRawValue(std::string_view raw) {
    for (AppChannel channel : kAllAppChannels) {
        if (rawValue(channel) == raw) {
            return channel;
        }
    }
    return std::nullopt;
}

std::string_view rawValue(AppAuthenticationExperience experience) {
    switch (experience) {
    case AppAuthenticationExperience::automaticAnonymous:
        return "automaticAnonymous";
    case AppAuthenticationExperience::emailRegistration:
        return "emailRegistration";
    case AppAuthenticationExperience::buildConfigured:
        return "buildConfigured";
    case AppAuthenticationExperience::restoreOnly:
        return "restoreOnly";
    }
    return {};
}

std::optional<AppAuthenticationExperience> appAuthenticationExperienceFromRawValue(std::string_view raw) {
    for (AppAuthenticationExperience experience : kAllAppAuthenticationExperiences) {
        if (rawValue(experience) == raw) {
            return experience;
        }
    }
    return std::nullopt;
}

bool allowsEmailCodeSignIn(AppAuthenticationExperience experience) {
    return experience == AppAuthenticationExperience::emailRegistration ||
           experience == AppAuthenticationExperience::buildConfigured;
}

} // namespace orvane
