#pragma once

#include "concurrency/Subscription.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {
namespace concurrency {
class Executor;
}

class AccountBrowserEntryStatus;
class SettingsAccountRole;
class TavrinSettingsViewState;

// The account row the card shows, worked out afresh from the account service at every draw.
struct AccountCardRow {
    enum class Kind { none, anonymous, email };

    Kind kind = Kind::none;
    // The signed-in address, shown verbatim (email rows only).
    std::string email;
    // The anonymous row's "Войти в аккаунт": offered by e-mail sign-in builds other than the acceptance build.
    bool showsSignInButton = false;
    bool signInEnabled = false;
    // The e-mail row's "Сменить аккаунт" and "Выйти": only for a verified e-mail identity outside the acceptance
    // build.
    bool showsEmailActions = false;
    bool switchAccountEnabled = false;
    bool signOutEnabled = false;

    friend bool operator==(const AccountCardRow&, const AccountCardRow&) = default;
};

// The first element of the Account page: which account the application uses, with its actions (sign in with an
// e-mail code from an anonymous session, change to another account, sign out after a confirmation). It keeps no state
// of its own: the row follows the account service, the browser entry and the session at every draw, and the actions
// set the settings view's sheet and alert flags, which the page host presents. A card without a row is not drawn.
// Main thread only.
class TavrinSettingsAccountCard {
public:
    struct Dependencies {
        TavrinSettingsViewState& state;
        SettingsAccountRole& account;
        const AccountBrowserEntryStatus& browserEntry;
        concurrency::Executor& main;
        // Tears the account's history down where the build allows a manual sign-out, then asks the account service to
        // sign out (which refuses and logs in builds that forbid it).
        std::function<void()> signOut;
    };

    static constexpr std::string_view kAnonymousTitle = "Почта не добавлена";
    static constexpr std::string_view kSignInTitle = "Войти в аккаунт";
    static constexpr std::string_view kEmailCaption = "Почта аккаунта";
    static constexpr std::string_view kSwitchAccountTitle = "Сменить аккаунт";
    static constexpr std::string_view kSignOutTitle = "Выйти";
    // The card's content padding.
    static constexpr double kHorizontalPadding = 22;
    static constexpr double kVerticalPadding = 18;
    // The frame the page draws around the card.
    static constexpr std::string_view kCardFill = "cardBackground";
    static constexpr std::string_view kCardStroke = "border";
    static constexpr double kCardCornerRadius = 13;
    static constexpr double kCardStrokeWidth = 0.5;
    // Rows.
    static constexpr double kAnonymousTitleSize = 15; // semibold, textPrimary
    static constexpr double kMinimumSpacer = 16;
    static constexpr double kActionTitleSize = 12; // medium
    static constexpr std::string_view kSignInColor = "controlAccent";
    static constexpr std::string_view kSwitchAccountColor = "controlAccent";
    static constexpr std::string_view kSignOutColor = "sidebarText";
    static constexpr double kCaptionSize = 11; // regular, sidebarText
    static constexpr std::string_view kCaptionColor = "sidebarText";
    static constexpr double kEmailSize = 15; // semibold, textPrimary, selectable
    static constexpr double kLabelSpacing = 4;
    static constexpr double kWideSpacing = 16;
    static constexpr double kNarrowSpacing = 12;
    static constexpr double kActionsSpacing = 16;

    explicit TavrinSettingsAccountCard(Dependencies dependencies) : dependencies_(std::move(dependencies)) {}

    TavrinSettingsViewState& state() const { return dependencies_.state; }
    SettingsAccountRole& account() const { return dependencies_.account; }

    AccountCardRow row() const;
    // The card is drawn only around a row.
    bool isDrawn() const { return row().kind != AccountCardRow::Kind::none; }

    // The e-mail row takes the wide layout (label, a spacer of at least 16, the actions, 16 apart) when its ideal
    // width fits the card's inner width; otherwise the narrow one (the label over the actions, the address wrapping).
    static bool emailRowFitsWide(double innerWidth, double labelIdealWidth, std::optional<double> actionsIdealWidth);

    // ---- Actions.
    // "Войти в аккаунт": the e-mail code sheet for a plain sign-in.
    void signIn();
    // "Сменить аккаунт": the sheet for signing in to another named account.
    void switchAccount();
    // Opens the e-mail code sheet in the given mode: a verified or failed flow starts over, any other is left as it
    // is (a pending code stays enterable).
    void presentAccountEmailSheet(bool switchingNamedAccount);
    // "Выйти" of the e-mail row: asks for confirmation.
    void requestSignOut();
    // The confirmation's "Выйти": only while the row still offers it (the session idle); otherwise nothing happens.
    void confirmSignOut();

    // Calls `changed` (on the main executor, after the change) whenever something the row reads changed.
    concurrency::Subscription observe(std::function<void()> changed) const;

private:
    bool sessionIsIdle() const;

    Dependencies dependencies_;
};

} // namespace orvane
