#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace orvane {

// The build channel of a running build. It is never configured: it follows from the main bundle identifier through
// the channel table (AppChannelNamespace). The raw value reaches the disk (per-account history folder names), so it
// must never change.
enum class AppChannel { dev, prod, bt, ui, preview, ordinaryTest, acceptance };

inline constexpr std::array<AppChannel, 7> kAllAppChannels{
    AppChannel::dev,     AppChannel::prod,         AppChannel::bt,        AppChannel::ui,
    AppChannel::preview, AppChannel::ordinaryTest, AppChannel::acceptance};

std::string_view rawValue(AppChannel channel);
// Exact match on the raw value: "ordinary-test" gives ordinaryTest, "ordinaryTest" gives nothing.
std::optional<AppChannel> appChannelFromRawValue(std::string_view raw);

// The sign-in experience a build offers. The raw value of each case is its case name.
enum class AppAuthenticationExperience { automaticAnonymous, emailRegistration, buildConfigured, restoreOnly };

inline constexpr std::array<AppAuthenticationExperience, 4> kAllAppAuthenticationExperiences{
    AppAuthenticationExperience::automaticAnonymous, AppAuthenticationExperience::emailRegistration,
    AppAuthenticationExperience::buildConfigured, AppAuthenticationExperience::restoreOnly};

std::string_view rawValue(AppAuthenticationExperience experience);
std::optional<AppAuthenticationExperience> appAuthenticationExperienceFromRawValue(std::string_view raw);

// Whether e-mail one-time-code sign-in is offered in this experience.
bool allowsEmailCodeSignIn(AppAuthenticationExperience experience);

} // namespace orvane
