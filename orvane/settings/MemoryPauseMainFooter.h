#pragma once

#include "concurrency/Published.h"
#include "concurrency/Subscription.h"
#include "orvane/session/roles/SessionSettingsRole.h"

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace orvane {

// The notice at the top of the settings window's detail column while memory safety keeps new dictations out: why,
// what the user can do, and one link to the History or the Account page. It draws nothing (and takes no space) while
// admission is open. It is re-evaluated whenever the session or its history publishes a change. Main thread.
class MemoryPauseMainFooter {
public:
    static constexpr std::string_view kTitle = "Пауза из-за памяти";
    static constexpr std::string_view kAccessibilityIdentifier = "memory-pause-main-footer";
    static constexpr std::string_view kSymbol = "memorychip"; // 12 semibold, accent
    static constexpr std::string_view kSymbolColor = "accent";
    static constexpr double kSymbolSize = 12;
    static constexpr std::string_view kTextColor = "footerText";
    static constexpr double kTitleSize = 13; // semibold
    static constexpr double kMessageSize = 12;
    static constexpr double kSpacing = 8;
    static constexpr double kTextSpacing = 1;
    static constexpr double kMinimumSpaceBeforeLink = 2;
    static constexpr double kHorizontalInset = 20;
    static constexpr double kVerticalInset = 12;
    static constexpr std::string_view kBackground = "popoverBackground";

    enum class Link { history, account };

    static std::string_view message(MemoryPauseMainPresentation presentation);
    static std::string_view linkTitle(MemoryPauseMainPresentation presentation);
    static Link link(MemoryPauseMainPresentation presentation);

    MemoryPauseMainFooter(const SessionSettingsRole& session, std::function<void()> openHistory,
                          std::function<void()> openAccount);

    // None while admission is open.
    const concurrency::Published<std::optional<MemoryPauseMainPresentation>>& presentation() const {
        return presentation_;
    }
    // The link of the current presentation: History opens at once, Account goes through the page gate of whoever
    // gave `openAccount`. Nothing while the footer is hidden.
    void activateLink() const;

private:
    void evaluate();

    const SessionSettingsRole& session_;
    std::function<void()> openHistory_;
    std::function<void()> openAccount_;
    concurrency::Published<std::optional<MemoryPauseMainPresentation>> presentation_;
    std::vector<concurrency::Subscription> subscriptions_;
};

} // namespace orvane
