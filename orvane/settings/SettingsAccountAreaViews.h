#pragma once

#include <string_view>

namespace orvane {

// The names the Appearance, Account and History pages are drawn under; their view models are a
// std::shared_ptr<TavrinSettingsAppearancePage>, <TavrinSettingsAccountHost> and <TavrinSettingsHistoryHost>.
inline constexpr std::string_view kSettingsAppearancePageViewName = "SettingsAppearancePage";
inline constexpr std::string_view kSettingsAccountPageViewName = "SettingsAccountPage";
inline constexpr std::string_view kSettingsHistoryPageViewName = "SettingsHistoryPage";
// The e-mail code sheet, a std::shared_ptr<AccountEmailOTPSheet>, drawn over the Account page.
inline constexpr std::string_view kAccountEmailOTPSheetViewName = "AccountEmailOTPSheet";

} // namespace orvane
