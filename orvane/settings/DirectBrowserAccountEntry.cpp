/*
 * Runs one browser-entry attempt at a time for the signed-in account. openCabinet checks the
 * session and the build, sets isActive and spawns connectCabinet on the main executor with an
 * Attempt holding its own copy of what it needs. The coroutine gets a ticket through
 * BrowserAppSessionBridge, serves it from a loopback server, asks the browser to open the address
 * and stops the server. It reaches the entry only through a weak pointer, so it reports to
 * endAttempt only when the entry still exists; the destructor cancels the task and stops any
 * server still held.
 */
#include "orvane/settings/DirectBrowserAccountEntry.h"

#include "concurrency/Runtime.h"
#include "concurrency/ServiceScope.h"
#include "orvane/account/BrowserEmailOTPServer.h"
#include "orvane/settings/BrowserAccountEntryAccount.h"
#include "platform/Workspace.h"
#include "platform/network/HttpUrl.h"
#include "shared/BundleIdentifiers.h"

namespace orvane {
namespace {

std::string websiteHostOf(std::string_view websiteURL) {
    const std::optional<platform::HttpUrl> url = platform::HttpUrl::parse(websiteURL);
    // An address that does not parse gives an empty host.
    return url ? url->host : std::string();
}

// The bridge's credential source: the token of the signed-in account, provided the account did not change while the
// token was being resolved.
concurrency::Task<std::optional<BrowserAppSessionBridge::Credentials>>
entrySessionCredentials(std::shared_ptr<BrowserAccountEntryAccount> account) {
    const std::optional<platform::Uuid> subject = account->signedInSubject();
    if (!subject) {
        co_return std::nullopt;
    }
    std::optional<std::string> token = co_await account->resolveSession();
    // The subject is read again after the await: if the user signed out or switched accounts while
    // the token was resolved, the token is withheld.
    if (!token || account->signedInSubject() != subject) {
        co_return std::nullopt;
    }
    co_return BrowserAppSessionBridge::Credentials{std::move(*token), *subject};
}

} // namespace

// What one attempt needs; the ports outlive the entry, so an attempt that ends after it touches nothing of it.
struct DirectBrowserAccountEntry::Attempt {
    concurrency::Runtime& runtime;
    platform::LoopbackListenerFactory& listeners;
    platform::HttpSessionFactory& httpSessions;
    platform::Crypto& crypto;
    platform::Logger logger;
    bool jointTest = false;
    std::string websiteURL;
    BrowserEmailOTPServer::Options serverOptions;
    std::shared_ptr<BrowserAccountEntryAccount> account;
    platform::Uuid expectedSubject;
    OpenBrowser openBrowser;
};

DirectBrowserAccountEntry::DirectBrowserAccountEntry(Dependencies dependencies)
    : dependencies_(std::move(dependencies)) {}

DirectBrowserAccountEntry::~DirectBrowserAccountEntry() {
    // Only the end of the process ends an attempt early: its network wait is cancelled and its server stopped.
    attemptTask_.cancel();
    if (server_) {
        server_->stop();
    }
}

bool DirectBrowserAccountEntry::isJointAccountTestBuild() const {
    return dependencies_.bundleIdentifier == kJointAccountBundleIdentifier;
}

bool DirectBrowserAccountEntry::browserAccountEntryAvailable() const {
    return isJointAccountTestBuild() ||
           dependencies_.authenticationExperience == AppAuthenticationExperience::emailRegistration;
}

std::string DirectBrowserAccountEntry::accountConnectURL() const {
    if (isJointAccountTestBuild()) {
        return std::string(kJointAccountConnectURL);
    }
    return "https://" + websiteHostOf(dependencies_.websiteURL) + std::string(kAccountConnectPath);
}

void DirectBrowserAccountEntry::openCabinet(std::shared_ptr<BrowserAccountEntryAccount> account,
                                            OpenBrowser openBrowser) {
    // isActive_ is set before the task is spawned, so a second call during an attempt returns here
    // and leaves the message untouched.
    if (server_ || isActive_.get() || !account) {
        return;
    }
    const std::optional<platform::Uuid> expectedSubject = account->signedInSubject();
    if (!expectedSubject || !account->hasConfirmedEmailAccount() || !browserAccountEntryAvailable()) {
        return;
    }
    isActive_ = true;
    BrowserEmailOTPServer::Options serverOptions;
    serverOptions.hostedEntryURL = accountConnectURL();
    serverOptions.websiteHost = websiteHostOf(dependencies_.websiteURL);
    serverOptions.allowsJointTestEntry = isJointAccountTestBuild();
    // The task owns its copies of everything in Attempt and holds the entry only weakly, so the
    // entry may go away while it runs; attemptTask_ is kept so the destructor can cancel it.
    attemptTask_ = dependencies_.runtime.scope().spawn(
        dependencies_.runtime.main(),
        connectCabinet(weak_from_this(),
                       Attempt{dependencies_.runtime, dependencies_.listeners, dependencies_.httpSessions,
                               dependencies_.crypto, dependencies_.logger, isJointAccountTestBuild(),
                               dependencies_.websiteURL, std::move(serverOptions), std::move(account), *expectedSubject,
                               std::move(openBrowser)}));
}

concurrency::Task<void> DirectBrowserAccountEntry::connectCabinet(std::weak_ptr<DirectBrowserAccountEntry> weak,
                                                                  Attempt attempt) {
    std::shared_ptr<BrowserEmailOTPServer> server;
    bool opened = false;
    // Every failure looks the same to the user, and its cause is kept to itself: a failed step only ends the attempt.
    try {
        BrowserAppSessionBridge bridge(
            BrowserAppSessionBridge::Endpoint::forBuild(
                attempt.jointTest ? std::optional<std::string_view>(kJointAccountBundleIdentifier) : std::nullopt,
                attempt.websiteURL),
            nullptr, &attempt.httpSessions, attempt.crypto, attempt.runtime.clocks(),
            [account = attempt.account] { return entrySessionCredentials(account); });
        // Any exception from these steps lands in the catch below with opened still false.
        const BrowserAppSessionTicket ticket = co_await bridge.create(attempt.expectedSubject);
        co_await bridge.complete(attempt.expectedSubject);
        // Checked again after the network steps: when the account changed in the meantime, no
        // server is started, opened stays false and the attempt ends with the failure message.
        if (attempt.account->signedInSubject() == attempt.expectedSubject) {
            attempt.serverOptions.browserSession = ticket;
            server = BrowserEmailOTPServer::make(attempt.runtime, attempt.listeners, attempt.crypto, attempt.logger,
                                                 std::move(attempt.serverOptions),
                                                 BrowserEmailOTPServerCallbacks::decliningAll());
            // Stored in the entry only so hasServer can report it; the coroutine stops the server
            // through its own local pointer below.
            if (const std::shared_ptr<DirectBrowserAccountEntry> entry = weak.lock()) {
                entry->server_ = server;
            }
            const std::string address = co_await server->start(std::string(kInitialStage));
            opened = attempt.openBrowser(address);
        }
    } catch (...) {
        opened = false;
    }
    // The server is stopped whether or not the browser opened, including after an exception once
    // the server was made.
    if (server) {
        server->stop();
    }
    // When the entry is gone nothing is reported; otherwise endAttempt settles its flag and
    // message.
    if (const std::shared_ptr<DirectBrowserAccountEntry> entry = weak.lock()) {
        entry->endAttempt(opened);
    }
}

void DirectBrowserAccountEntry::endAttempt(bool opened) {
    server_.reset();
    isActive_ = false;
    if (opened) {
        message_ = std::nullopt;
    } else {
        message_ = std::string(kFailureMessage);
    }
}

DirectBrowserAccountEntry::OpenBrowser DirectBrowserAccountEntry::openURLInWorkspace(platform::Workspace& workspace) {
    // The returned function keeps a reference to workspace, which must outlive it.
    return [&workspace](const std::string& url) { return workspace.openURL(url); };
}

} // namespace orvane
