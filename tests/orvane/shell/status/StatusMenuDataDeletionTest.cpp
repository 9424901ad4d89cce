// The status menu's destructive commands on the simulated desktop's alerts: the account is captured before the
// confirmation and checked after it and again right before deleting; the feedback queue's deletion mode brackets the
// deletion; and every run ends in exactly the alert its outcome calls for.
#include "orvane/shell/status/StatusMenuDataDeletion.h"

#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"
#include "orvane/account/AccessTokenIdentity.h"
#include "orvane/diagnostics/report/DiagnosticHistoryAttachmentDeletionFence.h"
#include "orvane/feedback/FeedbackQueueStorage.h"
#include "orvane/feedback/UserDataClient.h"
#include "orvane/history/HistoryAccountNamespace.h"
#include "orvane/history/HistoryDeletionError.h"
#include "orvane/session/roles/SessionHistoryClearingRole.h"
#include "orvane/shell/status/StatusMenuDeletionRoles.h"
#include "orvane/shell/status/StatusMenuUserDataDeletion.h"
#include "orvane/shell/status/UserDataDeletion.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimHttpSession.h"
#include "shared/AppChannelNamespace.h"
#include "tests/support/AccessTokenWithSubject.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane {
namespace {

// Two distinct subjects: the first is the signed-in account, the second stands for any other
// account.
constexpr const char* kDeletionSubject = "6F1C2A4B-8D3E-4F50-9A61-7B8C9D0E1F23";
constexpr const char* kDeletionOtherSubject = "0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9";
// The user-data endpoint the fixture reports for the signed-in account; the fake deletion client
// records it as the call's detail.
constexpr const char* kDeletionEndpoint = "https://relay.example.com/v1/feedback";

// The account as the account service's credential fence sees it: signing in (or switching) admits a new identity and
// moves the generation on, which is what invalidates an earlier capture.
class DeletionTestAccount final : public StatusMenuAccountRole {
public:
    explicit DeletionTestAccount(platform::Crypto& crypto) : crypto_(crypto) {}

    // The suffix changes the token while keeping the subject, so the fence sees a new credential
    // fingerprint for the same principal and moves its generation. That is what makes an earlier
    // capture stale.
    void signIn(std::string_view subject, std::string_view suffix = "") {
        token_ = testsupport::accessTokenWithSubject(subject) + std::string(suffix);
        fence_.observe(AuthCredentialGenerationFence::Identity{*FeedbackPrincipal::fromAccessToken(*token_),
                                                               credentialFingerprint(*token_, crypto_)},
                       false);
    }
    // Clearing both the token and the fence's identity makes a later capture or currency check
    // fail.
    void signOut() {
        token_.reset();
        fence_.clearIdentity();
    }
    const std::optional<std::string>& token() const { return token_; }

    std::uint64_t credentialGeneration() const override { return fence_.current(); }
    // Counts each resolution and returns whatever token is current at that moment, which is empty
    // once signed out.
    concurrency::Task<std::optional<std::string>> resolveSession() override {
        ++resolutions;
        co_return token_;
    }
    // Delegates to the free functions of the same name with this account's fence and crypto, so
    // captures and checks follow the fence's generation rules.
    std::optional<CapturedCredentialIdentity> captureCredentialIdentity(std::string_view token,
                                                                        std::uint64_t generation) override {
        return orvane::captureCredentialIdentity(fence_, token, generation, crypto_);
    }
    bool isCredentialIdentityCurrent(const CapturedCredentialIdentity& captured, std::string_view token) override {
        return orvane::isCredentialIdentityCurrent(fence_, captured, token, crypto_);
    }

    int resolutions = 0;

private:
    platform::Crypto& crypto_;
    AuthCredentialGenerationFence fence_;
    std::optional<std::string> token_;
};

// The feedback area: the queue's deletion modes and the deletion client, each call written into the desktop's call
// log so that its order against the alerts shows.
class DeletionTestFeedback final : public StatusMenuDataDeletionRole {
public:
    explicit DeletionTestFeedback(platform::sim::SimDesktop& desktop) : desktop_(desktop) {}

    // Both deletion modes go through begin(), which logs the operation with the owner's
    // identifier.
    concurrency::Task<void> beginLocalHistoryDeletion(FeedbackPrincipal owner) override {
        return begin("feedback.beginLocalHistoryDeletion", std::move(owner));
    }
    concurrency::Task<void> beginCloudDataDeletion(FeedbackPrincipal owner) override {
        return begin("feedback.beginCloudDataDeletion", std::move(owner));
    }
    void endDeletion() override { desktop_.record("feedback.endDeletion"); }
    // Records the endpoint and token before any refusal is thrown, so a refused deletion still
    // appears in the call log and in sentTokens.
    concurrency::Task<void> deleteUserData(std::string endpointURL, std::string token) override {
        desktop_.record("feedback.deleteUserData", endpointURL);
        sentTokens.push_back(token);
        if (refusesDeletion)
            throw std::runtime_error("server 503");
        co_return;
    }

    bool refusesBegin = false;
    bool refusesDeletion = false;
    // Runs inside begin(), letting a case change the account or the mount while the queue is
    // pausing.
    std::function<void()> whileBeginning;
    std::vector<FeedbackPrincipal> owners;
    std::vector<std::string> sentTokens;

private:
    // Order matters: log, keep the owner, run the hook, then throw if refused. A refused begin
    // therefore still shows in the steps, and the hook's change happens before the refusal.
    concurrency::Task<void> begin(std::string_view operation, FeedbackPrincipal owner) {
        desktop_.record(operation, owner.identifier);
        owners.push_back(std::move(owner));
        if (whileBeginning)
            whileBeginning();
        if (refusesBegin)
            throw std::runtime_error("queue directory missing");
        co_return;
    }
    platform::sim::SimDesktop& desktop_;
};

class DeletionTestSession final : public SessionHistoryClearingRole {
public:
    explicit DeletionTestSession(platform::sim::SimDesktop& desktop) : desktop_(desktop) {}
    // Records the namespace directory and keeps the lease before the hook and the optional
    // failure. A failing clear is still logged, and its failure code reaches the deletion as a
    // HistoryDeletionError.
    concurrency::Task<void> clearHistory(HistoryWriteLease lease) override {
        desktop_.record("session.clearHistory", lease.namespaceDirectoryName);
        cleared.push_back(lease);
        if (whileClearing)
            whileClearing();
        if (failure)
            throw HistoryDeletionError(*failure);
        co_return;
    }
    std::optional<HistoryDeletionError::Code> failure;
    std::function<void()> whileClearing;
    std::vector<HistoryWriteLease> cleared;

private:
    platform::sim::SimDesktop& desktop_;
};

// Public: the case tables change the world through a reference to it.
class StatusMenuDataDeletionTest : public ::testing::Test {
public:
    // Each test starts signed in as kDeletionSubject with that account's history mounted under
    // write-lease generation 3.
    StatusMenuDataDeletionTest() {
        account_.signIn(kDeletionSubject);
        lease_ = HistoryWriteLease{namespaceOf(kDeletionSubject), 3};
    }

    // Dereferences the channel contract, so it needs bundleIdentifier_ to be one a channel claims
    // at the time of the call.
    std::string namespaceOf(std::string_view subject) {
        const auto* contract = AppChannelNamespace::contract(bundleIdentifier_);
        return HistoryAccountNamespace::fromSubject(subject, contract->channel, desktop_.crypto())->directoryName();
    }
    // The lease and endpoint are lambdas that read the fixture when called, so a change made
    // during a run is seen by the deletion's later checks. withFeedback false passes no feedback
    // role.
    StatusMenuDataDeletion make(bool withFeedback = true) {
        return StatusMenuDataDeletion({
            .alerts = desktop_.alerts(),
            .account = account_,
            .session = session_,
            .currentWriteLease = [this] { return lease_; },
            .bundleIdentifier = bundleIdentifier_,
            .crypto = desktop_.crypto(),
            .userDataEndpoint = [this]() -> concurrency::Task<std::optional<PrincipalEndpoint>> {
                // Counts each endpoint lookup. A set endpointOverride_ replaces the derivation;
                // otherwise the endpoint is built from the current token, or is empty when signed
                // out.
                ++endpointRequests_;
                if (endpointOverride_)
                    co_return endpointOverride_();
                const auto& token = account_.token();
                if (!token)
                    co_return std::nullopt;
                co_return PrincipalEndpoint{kDeletionEndpoint, *token, *FeedbackPrincipal::fromAccessToken(*token),
                                            credentialFingerprint(*token, desktop_.crypto())};
            },
            .feedback = withFeedback ? feedbackRole_ : nullptr,
            .logger = platform::Logger(desktop_.log(), "test", "app"),
        });
    }
    // Drives the task on virtual time until nothing is left to run. A task still waiting fails the
    // assertion, and get() rethrows anything the task threw.
    void run(concurrency::Task<void> task) {
        auto handle = concurrency::spawn(time_.main(), std::move(task));
        time_.runUntilIdle();
        ASSERT_TRUE(handle.isDone());
        handle.get();
    }
    void clear(bool withFeedback = true) {
        auto deletion = make(withFeedback);
        run(deletion.clearLocalHistory());
    }
    void deleteCloud(bool withFeedback = true) {
        auto deletion = make(withFeedback);
        run(deletion.deleteCloudData());
    }
    std::vector<std::string> alertMessages() {
        std::vector<std::string> messages;
        for (const auto& alert : desktop_.alerts().shown())
            messages.push_back(alert.messageText);
        return messages;
    }
    // The alerts, queue modes, clears and deletions, in the order they happened.
    std::vector<std::string> steps() {
        std::vector<std::string> steps;
        // Alerts are logged as alerts.runModal with the message text as detail. Other desktop
        // operations are dropped, leaving only alerts, queue modes, clears and deletions.
        for (const auto& call : desktop_.callLog().calls()) {
            if (call.operation == "alerts.runModal")
                steps.push_back("alert: " + call.detail);
            else if (call.operation.starts_with("feedback.") || call.operation.starts_with("session."))
                steps.push_back(call.operation);
        }
        return steps;
    }

    // Member order is load-bearing: time_ before desktop_, and desktop_ before every member that
    // takes its crypto or itself by reference.
    concurrency::VirtualTime time_;
    platform::sim::SimDesktop desktop_{time_};
    std::optional<std::string> bundleIdentifier_ = std::string("com.varnel.dictation");
    DeletionTestAccount account_{desktop_.crypto()};
    DeletionTestFeedback feedback_{desktop_};
    // A pointer so a test can install another deletion role before make() runs.
    StatusMenuDataDeletionRole* feedbackRole_ = &feedback_;
    DeletionTestSession session_{desktop_};
    // Empty means no history is mounted.
    std::optional<HistoryWriteLease> lease_;
    // When set, replaces the endpoint the signed-in account would produce.
    std::function<std::optional<PrincipalEndpoint>()> endpointOverride_;
    int endpointRequests_ = 0;
};

// Alert message texts, compared verbatim with what the simulated alerts showed.
const std::string kNotVerified = "Не удалось проверить текущий аккаунт";
const std::string kClearConfirmation = "Очистить локальную историю?";
const std::string kCleared = "Локальная история очищена";
const std::string kClearFailed = "Не удалось очистить локальную историю";
const std::string kCloudConfirmation = "Удалить сохранённые облачные данные?";
const std::string kCloudDeleted = "Облачные данные удалены";
const std::string kCloudFailed = "Не удалось удалить облачные данные";

// For a clear, the queue mode ends before the result alert. The pause is for the signed-in
// subject's principal, and the clear gets exactly the lease captured at the start.
TEST_F(StatusMenuDataDeletionTest, ClearingPausesTheQueueForTheAccountClearsUnderTheCapturedLeaseAndReports) {
    clear();
    EXPECT_EQ(steps(),
              (std::vector<std::string>{"alert: " + kClearConfirmation, "feedback.beginLocalHistoryDeletion",
                                        "session.clearHistory", "feedback.endDeletion", "alert: " + kCleared}));
    ASSERT_EQ(feedback_.owners.size(), 1u);
    EXPECT_EQ(feedback_.owners.front(), *FeedbackPrincipal::authenticatedSubject(kDeletionSubject));
    EXPECT_EQ(session_.cleared, std::vector<HistoryWriteLease>{*lease_});

    // The first alert shown is the confirmation and the last one is the result.
    const auto& confirmation = desktop_.alerts().shown().front();
    EXPECT_EQ(confirmation.style, platform::AlertStyle::warning);
    EXPECT_EQ(confirmation.buttons, (std::vector<std::string>{"Очистить историю", "Отмена"}));
    EXPECT_EQ(confirmation.informativeText,
              "Будут безвозвратно удалены локальные тексты, аудио и ожидающие отправки сообщения текущего аккаунта. "
              "Данные других аккаунтов и облачные данные не изменятся.");
    const auto& result = desktop_.alerts().shown().back();
    EXPECT_EQ(result.informativeText, "Локальные тексты, аудио и ожидающие отправки сообщения этого аккаунта удалены.");
    EXPECT_EQ(result.buttons, std::vector<std::string>{"OK"});
}

// The graph's own deletion object when feedback was off at launch: no queue to pause, but the report attachments wait
// while the data goes, and the account's feedback an earlier launch queued is purged from the queue's folder before
// anything is deleted; the deletion client sends the request, refused or accepted.
TEST_F(StatusMenuDataDeletionTest, WithoutAFeedbackQueueBothCommandsPurgeTheQueueFolderAndTheAttachmentsWait) {
    // The fence's deletion depth is sampled inside the clear to show the attachments are held
    // during it and released after.
    DiagnosticHistoryAttachmentDeletionFence fence(platform::Logger(desktop_.log(), "test", "diagnostics"));
    platform::sim::SimHttpSessionFactory sessions(desktop_.httpNetwork());
    std::vector<FeedbackPrincipal> purged;
    bool purgeFails = false;
    // A deletion with no queue, whose purge callback either throws a queue storage error or
    // records the owner it purged.
    UserDataDeletion graphDeletion({.queue = nullptr,
                                    .purgeQueuedFeedback =
                                        [&](const FeedbackPrincipal& owner) {
                                            if (purgeFails)
                                                throw FeedbackQueueStorageError(
                                                    FeedbackQueueStorageErrorCode::unreadableQueueItem);
                                            purged.push_back(owner);
                                        },
                                    .fence = fence,
                                    .client = UserDataClient(sessions.makeSession({}), false),
                                    .endpoint = {}});
    // Installed through feedbackRole_ so make() uses this role. It records no feedback calls,
    // which is why the expected steps hold only alerts and the clear.
    StatusMenuUserDataDeletion role(graphDeletion);
    feedbackRole_ = &role;
    const FeedbackPrincipal owner = *FeedbackPrincipal::fromAccessToken(*account_.token());
    std::vector<std::int64_t> depthWhileClearing;
    std::vector<std::size_t> purgesBeforeClearing;
    // One purge already counted and a depth of 1 inside the clear prove the purge ran first and
    // the fence was held around the clear.
    session_.whileClearing = [&] {
        depthWhileClearing.push_back(fence.deletionDepth());
        purgesBeforeClearing.push_back(purged.size());
    };
    clear();
    EXPECT_EQ(steps(),
              (std::vector<std::string>{"alert: " + kClearConfirmation, "session.clearHistory", "alert: " + kCleared}));
    EXPECT_EQ(depthWhileClearing, std::vector<std::int64_t>{1});
    EXPECT_EQ(purgesBeforeClearing, std::vector<std::size_t>{1});
    EXPECT_EQ(purged, std::vector<FeedbackPrincipal>{owner});
    EXPECT_EQ(fence.deletionDepth(), 0);

    // A folder that cannot be purged: nothing is cleared and the alert says the clear failed.
    desktop_.callLog().clear();
    // A failing purge stops both commands before anything is deleted, locally or over HTTP, and
    // the fence still unwinds to zero.
    purgeFails = true;
    clear();
    EXPECT_EQ(steps(), (std::vector<std::string>{"alert: " + kClearConfirmation, "alert: " + kClearFailed}));
    deleteCloud();
    EXPECT_EQ(alertMessages().back(), kCloudFailed);
    EXPECT_TRUE(desktop_.httpNetwork().requests().empty()) << "nothing deleted in the cloud either";
    EXPECT_EQ(fence.deletionDepth(), 0);
    purgeFails = false;

    // The first queued reply is 503 and gives the failure alert; the second is 204 and gives the
    // deleted alert.
    desktop_.callLog().clear();
    platform::sim::SimHttpReply refused;
    refused.status = 503;
    platform::sim::SimHttpReply accepted;
    accepted.status = 204;
    desktop_.httpNetwork().enqueue("DELETE", "/v1/me/data", refused);
    deleteCloud();
    EXPECT_EQ(alertMessages().back(), kCloudFailed);
    desktop_.httpNetwork().enqueue("DELETE", "/v1/me/data", accepted);
    deleteCloud();
    EXPECT_EQ(alertMessages().back(), kCloudDeleted);
    EXPECT_EQ(fence.deletionDepth(), 0);
    // Three purges: the first clear plus the two cloud runs. The two runs whose purge threw added
    // nothing.
    EXPECT_EQ(purged, std::vector<FeedbackPrincipal>(3, owner));

    // Both sent requests are DELETEs carrying the current token as a bearer credential.
    const auto requests = desktop_.httpNetwork().requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& sent : requests) {
        EXPECT_EQ(sent.request.method, "DELETE");
        EXPECT_EQ(sent.request.url, "https://relay.example.com/v1/me/data");
        EXPECT_EQ(sent.request.headers.get("Authorization"), "Bearer " + *account_.token());
    }
}

// Each case leaves the account unable to be shown to own the mounted history. The run must end at
// once with the not-verified alert and no confirmation.
TEST_F(StatusMenuDataDeletionTest, AnAccountThatCannotBeShownToOwnTheMountedHistoryIsNotOfferedTheClear) {
    struct Case {
        const char* name;
        std::function<void(StatusMenuDataDeletionTest&)> arrange;
    };
    const Case cases[] = {
        {"no history mounted", [](auto& t) { t.lease_.reset(); }},
        {"another account's history mounted",
         [](auto& t) {
             t.lease_ = HistoryWriteLease{t.namespaceOf(kDeletionOtherSubject), 3};
         }},
        {"signed out", [](auto& t) { t.account_.signOut(); }},
        {"a bundle identifier no channel claims", [](auto& t) { t.bundleIdentifier_ = "com.example.unknown"; }},
        {"no bundle identifier", [](auto& t) { t.bundleIdentifier_.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The arrange lambdas take the fixture by reference, which is why its members are public.
        StatusMenuDataDeletionTest& self = *this;
        const auto savedLease = lease_;
        const auto savedBundle = bundleIdentifier_;
        desktop_.callLog().clear();
        c.arrange(self);
        auto deletion = make();
        // Only the call log is cleared between cases, so the alert count is measured relative to
        // its value before the run.
        const auto alertsBefore = desktop_.alerts().shown().size();
        run(deletion.clearLocalHistory());
        ASSERT_EQ(desktop_.alerts().shown().size(), alertsBefore + 1) << "no confirmation";
        const auto& alert = desktop_.alerts().shown().back();
        EXPECT_EQ(alert.messageText, kNotVerified);
        EXPECT_EQ(alert.informativeText, "Локальные данные не удалены. Войдите снова и повторите попытку.");
        EXPECT_EQ(alert.buttons, std::vector<std::string>{"OK"});
        EXPECT_EQ(steps(), std::vector<std::string>{"alert: " + kNotVerified});
        // Restores the lease, bundle identifier and sign-in so the next case changes just one
        // thing.
        lease_ = savedLease;
        bundleIdentifier_ = savedBundle;
        account_.signIn(kDeletionSubject);
    }
    EXPECT_TRUE(session_.cleared.empty());
    // The unverified event is logged once per case, five times in all.
    EXPECT_EQ(desktop_.log().count("status_menu_history_clear_unverified"), std::size(cases));
}

TEST_F(StatusMenuDataDeletionTest, AChangeOfAccountOrMountAfterTheConfirmationClearsNothing) {
    struct Case {
        const char* name;
        // The same selector decides where the change is injected further down.
        bool whileConfirming; // else while the queue pauses
        std::function<void(StatusMenuDataDeletionTest&)> change;
        std::vector<std::string> expectedSteps;
    };
    // A change seen right after the confirmation prevents the pause. A change made during the
    // pause still ends the queue's mode before the failure alert.
    const std::vector<std::string> refusedAtOnce{"alert: " + kClearConfirmation, "alert: " + kClearFailed};
    const std::vector<std::string> refusedAfterPause{"alert: " + kClearConfirmation,
                                                     "feedback.beginLocalHistoryDeletion", "feedback.endDeletion",
                                                     "alert: " + kClearFailed};
    const Case cases[] = {
        {"another account signed in", true, [](auto& t) { t.account_.signIn(kDeletionOtherSubject); }, refusedAtOnce},
        {"the same account with a new credential", true,
         [](auto& t) { t.account_.signIn(kDeletionSubject, "-renewed"); }, refusedAtOnce},
        {"signed out", true, [](auto& t) { t.account_.signOut(); }, refusedAtOnce},
        {"the history remounted", true, [](auto& t) { t.lease_->generation += 1; }, refusedAtOnce},
        {"another account signed in while the queue pauses", false,
         [](auto& t) { t.account_.signIn(kDeletionOtherSubject); }, refusedAfterPause},
        {"the history unmounted while the queue pauses", false, [](auto& t) { t.lease_.reset(); }, refusedAfterPause},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatusMenuDataDeletionTest& self = *this;
        desktop_.callLog().clear();
        // Answering button 0 confirms, and the callback makes the change while the confirmation is
        // up.
        if (c.whileConfirming)
            desktop_.alerts().answerNext(0, [&](const platform::AlertRequest&) { c.change(self); });
        else
            feedback_.whileBeginning = [&] { c.change(self); };
        clear();
        EXPECT_EQ(steps(), c.expectedSteps);
        EXPECT_EQ(desktop_.alerts().shown().back().informativeText,
                  "Удаление могло выполниться частично: активный аккаунт изменился или локальный файл нельзя было "
                  "безопасно удалить. Войдите снова и повторите попытку.");
        // Resets the hook, the account and the mount so each case starts from the fixture's
        // initial state.
        feedback_.whileBeginning = nullptr;
        account_.signIn(kDeletionSubject);
        lease_ = HistoryWriteLease{namespaceOf(kDeletionSubject), 3};
    }
    EXPECT_TRUE(session_.cleared.empty());
}

// Each clear failure code maps to its own message and informative text; a leftover recovery file
// gets its own title. When the queue refuses to pause, the clear is skipped but the mode is still
// ended.
TEST_F(StatusMenuDataDeletionTest, AFailedClearEndsTheQueuesModeAndNamesTheFailure) {
    struct Case {
        const char* name;
        std::optional<HistoryDeletionError::Code> clearFailure;
        bool queueRefuses;
        std::string message;
        std::string informative;
    };
    const Case cases[] = {
        {"a dictation still owns history work", HistoryDeletionError::Code::activeDictationOwner, false, kClearFailed,
         "Дождитесь завершения текущей операции и повторите очистку. Данные не удалены."},
        {"a recovery file of the account remained", HistoryDeletionError::Code::recoveryCleanupIncomplete, false,
         "История очищена не полностью",
         "История очищена, но отдельные сохранённые записи остались на компьютере. Проверьте их в Аккаунте."},
        {"a file could not be removed", HistoryDeletionError::Code::partialRemoval, false, kClearFailed,
         "Удаление могло выполниться частично: активный аккаунт изменился или локальный файл нельзя было безопасно "
         "удалить. Войдите снова и повторите попытку."},
        {"the queue refused to pause", std::nullopt, true, kClearFailed,
         "Удаление могло выполниться частично: активный аккаунт изменился или локальный файл нельзя было безопасно "
         "удалить. Войдите снова и повторите попытку."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop_.callLog().clear();
        session_.failure = c.clearFailure;
        feedback_.refusesBegin = c.queueRefuses;
        clear();
        std::vector<std::string> expected{"alert: " + kClearConfirmation, "feedback.beginLocalHistoryDeletion"};
        if (!c.queueRefuses)
            expected.emplace_back("session.clearHistory");
        expected.emplace_back("feedback.endDeletion");
        expected.push_back("alert: " + c.message);
        EXPECT_EQ(steps(), expected);
        EXPECT_EQ(desktop_.alerts().shown().back().informativeText, c.informative);
    }
}

TEST_F(StatusMenuDataDeletionTest, ACancelledConfirmationEndsTheRunWithoutAnotherAlert) {
    // Button 1 cancels. Only the two confirmations appear, and nothing is cleared or sent.
    desktop_.alerts().answerNext(1);
    clear();
    desktop_.alerts().answerNext(1);
    deleteCloud();
    EXPECT_EQ(steps(), (std::vector<std::string>{"alert: " + kClearConfirmation, "alert: " + kCloudConfirmation}));
    EXPECT_TRUE(session_.cleared.empty());
    EXPECT_TRUE(feedback_.sentTokens.empty());
}

// Unlike the clear, the cloud deletion shows its result alert before the queue's mode ends. The
// endpoint is looked up three times, and the token sent is the one current at the request.
TEST_F(StatusMenuDataDeletionTest, DeletingTheCloudDataSendsWithAFreshTokenAndReportsBeforeTheQueueResumes) {
    deleteCloud();
    EXPECT_EQ(steps(),
              (std::vector<std::string>{"alert: " + kCloudConfirmation, "feedback.beginCloudDataDeletion",
                                        "feedback.deleteUserData", "alert: " + kCloudDeleted, "feedback.endDeletion"}));
    EXPECT_EQ(feedback_.sentTokens, std::vector<std::string>{*account_.token()});
    EXPECT_EQ(desktop_.callLog().matching("feedback.deleteUserData").front().detail, kDeletionEndpoint);
    EXPECT_EQ(endpointRequests_, 3) << "before the confirmation, after it and before the request";
    const auto& confirmation = desktop_.alerts().shown().front();
    EXPECT_EQ(confirmation.style, platform::AlertStyle::critical);
    EXPECT_EQ(confirmation.buttons, (std::vector<std::string>{"Удалить данные", "Отмена"}));
    EXPECT_EQ(desktop_.alerts().shown().back().informativeText,
              "Сохранённые тексты, сообщения об ошибках и приложенное аудио удалены.");
}

// In each case the check fails before any confirmation: no deletion role, no endpoint, or an
// endpoint whose principal is another account.
TEST_F(StatusMenuDataDeletionTest, TheCloudDeletionFailsBeforeAskingWithoutAClientAnEndpointOrTheAccountsOwn) {
    struct Case {
        const char* name;
        bool withFeedback;
        std::function<std::optional<PrincipalEndpoint>()> endpoint;
    };
    const Case cases[] = {
        {"no deletion client", false, {}},
        {"no signed-in backend account", true, [] { return std::optional<PrincipalEndpoint>(); }},
        {"an endpoint naming another account", true,
         [] {
             // Only the principal matters here; the token and fingerprint are placeholders the
             // check never reaches.
             return std::optional<PrincipalEndpoint>(
                 {kDeletionEndpoint, "t", *FeedbackPrincipal::authenticatedSubject(kDeletionOtherSubject), "f"});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop_.callLog().clear();
        endpointOverride_ = c.endpoint;
        deleteCloud(c.withFeedback);
        EXPECT_EQ(steps(), std::vector<std::string>{"alert: " + kCloudFailed});
        EXPECT_EQ(desktop_.alerts().shown().back().informativeText,
                  "Удаление могло выполниться частично. Проверьте подключение и повторите операцию — это безопасно.");
    }
    EXPECT_TRUE(feedback_.sentTokens.empty());
}

// Changes made while the confirmation is up stop the run before the pause. A server refusal
// happens after the pause and still ends the mode before the failure alert.
TEST_F(StatusMenuDataDeletionTest, TheCloudDeletionSendsNothingOnceTheAccountOrEndpointChangedAndReportsARefusal) {
    struct Case {
        const char* name;
        std::function<void(StatusMenuDataDeletionTest&)> whileConfirming;
        bool refuses;
        std::vector<std::string> expectedSteps;
    };
    const Case cases[] = {
        {"another account signed in",
         [](auto& t) { t.account_.signIn(kDeletionOtherSubject); },
         false,
         {"alert: " + kCloudConfirmation, "alert: " + kCloudFailed}},
        {"the endpoint moved to another address",
         [](auto& t) {
             // Same account and token, but the endpoint now differs from the one captured before
             // the confirmation.
             t.endpointOverride_ = [&t] {
                 const auto& token = *t.account_.token();
                 return std::optional<PrincipalEndpoint>({"https://other.example.com/v1/feedback", token,
                                                          *FeedbackPrincipal::fromAccessToken(token),
                                                          credentialFingerprint(token, t.desktop_.crypto())});
             };
         },
         false,
         {"alert: " + kCloudConfirmation, "alert: " + kCloudFailed}},
        {"the server refuses",
         [](auto&) {},
         true,
         {"alert: " + kCloudConfirmation, "feedback.beginCloudDataDeletion", "feedback.deleteUserData",
          "feedback.endDeletion", "alert: " + kCloudFailed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatusMenuDataDeletionTest& self = *this;
        desktop_.callLog().clear();
        feedback_.refusesDeletion = c.refuses;
        desktop_.alerts().answerNext(0, [&](const platform::AlertRequest&) { c.whileConfirming(self); });
        deleteCloud();
        EXPECT_EQ(steps(), c.expectedSteps);
        // Clears the override and signs back in so the next case starts from the original endpoint
        // and account.
        endpointOverride_ = nullptr;
        account_.signIn(kDeletionSubject);
    }
    // Only the refusing-server case got as far as sending a token.
    EXPECT_EQ(feedback_.sentTokens.size(), 1u) << "only to the refusing server";
}

TEST_F(StatusMenuDataDeletionTest, AnAccountSwitchWhileTheQueuePausesEndsThePauseAndSendsNothing) {
    // The switch happens inside the pause, so the deletion ends the mode and reports failure
    // without sending.
    feedback_.whileBeginning = [this] { account_.signIn(kDeletionOtherSubject); };
    deleteCloud();
    EXPECT_EQ(steps(), (std::vector<std::string>{"alert: " + kCloudConfirmation, "feedback.beginCloudDataDeletion",
                                                 "feedback.endDeletion", "alert: " + kCloudFailed}));
    EXPECT_TRUE(feedback_.sentTokens.empty());
}

} // namespace
} // namespace orvane
