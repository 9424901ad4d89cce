#pragma once

#include "concurrency/Published.h"
#include "concurrency/Spawn.h"
#include "orvane/account/BrowserAppSessionBridge.h"
#include "platform/Log.h"
#include "shared/AppChannel.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {
namespace concurrency {
class Runtime;
}
namespace platform {
class Crypto;
class HttpSessionFactory;
class LoopbackListenerFactory;
class Workspace;
} // namespace platform

class BrowserAccountEntryAccount;
class BrowserEmailOTPServer;

// Opens the website's account page in the user's browser for the account signed in here. One attempt asks the
// website's app-session service for a one-time ticket bound to that account, starts the loopback page server with the
// ticket to get the address to open (the ticket travels in its fragment), hands the address to the browser and stops
// the server again. While an attempt runs `isActive` is true; a failed attempt, whatever its cause, sets the one
// failure message, which only a successful attempt clears. Attempts are exclusive and run to their end even when the
// settings window closes. The process keeps one entry, made by the composition root as a shared pointer (an attempt
// reports back to it weakly). Main thread.
class DirectBrowserAccountEntry : public std::enable_shared_from_this<DirectBrowserAccountEntry> {
public:
    static constexpr std::string_view kFailureMessage =
        "Не удалось подтвердить открытие кабинета. Проверьте подключение и состояние аккаунта.";
    static constexpr std::string_view kInitialStage = "success";
    static constexpr std::string_view kAccountConnectPath = "/account/connect/";
    static constexpr std::string_view kJointAccountConnectURL = "http://127.0.0.1:59433/account/connect/";

    // Asks the browser to open the address; answers whether it did.
    using OpenBrowser = std::function<bool(const std::string&)>;

    struct Dependencies {
        concurrency::Runtime& runtime;
        platform::LoopbackListenerFactory& listeners;
        platform::HttpSessionFactory& httpSessions;
        platform::Crypto& crypto;
        platform::Logger logger; // the page server's
        // The running build: its bundle identifier (none when absent), its sign-in experience and the website's base
        // address ("https://<host>").
        std::optional<std::string> bundleIdentifier;
        AppAuthenticationExperience authenticationExperience = AppAuthenticationExperience::automaticAnonymous;
        std::string websiteURL;
    };

    explicit DirectBrowserAccountEntry(Dependencies dependencies);
    ~DirectBrowserAccountEntry();
    DirectBrowserAccountEntry(const DirectBrowserAccountEntry&) = delete;
    DirectBrowserAccountEntry& operator=(const DirectBrowserAccountEntry&) = delete;

    // The failure message of the last failed attempt, until an attempt succeeds.
    const concurrency::Published<std::optional<std::string>>& message() const { return message_; }
    const concurrency::Published<bool>& isActive() const { return isActive_; }
    // The loopback server of the attempt in progress, held only between its start and the browser's answer.
    bool hasServer() const { return server_ != nullptr; }

    // The joint-account test build, by its exact bundle identifier.
    bool isJointAccountTestBuild() const;
    // The joint-account test build, or a build whose sign-in experience is e-mail registration.
    bool browserAccountEntryAvailable() const;
    // The joint-account test build's local page, else the website's account-connect page over https.
    std::string accountConnectURL() const;

    // Starts an attempt for the signed-in account and returns at once, or does nothing at all (no flag, no message)
    // when an attempt runs, no usable session is held, the account is not named with a confirmed e-mail, or the
    // build has no browser entry.
    void openCabinet(std::shared_ptr<BrowserAccountEntryAccount> account, OpenBrowser openBrowser);

    // Opens the address in the desktop's browser.
    static OpenBrowser openURLInWorkspace(platform::Workspace& workspace);

private:
    struct Attempt;
    static concurrency::Task<void> connectCabinet(std::weak_ptr<DirectBrowserAccountEntry> weak, Attempt attempt);
    void endAttempt(bool opened);

    Dependencies dependencies_;
    concurrency::Published<std::optional<std::string>> message_;
    concurrency::Published<bool> isActive_{false};
    std::shared_ptr<BrowserEmailOTPServer> server_;
    concurrency::TaskHandle<void> attemptTask_;
};

} // namespace orvane
