/*
 * Checks the history settings page built from the app graph and the account gate it depends on.
 * The fixture builds the graph over a simulated desktop with virtual time and a temporary file
 * root; its destructor stops the graph and drains time so that asynchronous work ends before the
 * members are destroyed. Tests take sources from historyPageSources, optionally with their own
 * save-file chooser, turn them into page content and check its view model; others query the
 * account gate with no session and with an expired service.
 */
#include "orvane/shell/windows/HistoryPageContent.h"

#include "concurrency/VirtualTime.h"
#include "orvane/account/SupabaseAuthService.h"
#include "orvane/shell/runtime/AppGraph.h"
#include "orvane/shell/windows/AccountHistoryGate.h"
#include "platform/sim/SimDesktop.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

class HistoryPageContentTest : public ::testing::Test {
protected:
    ~HistoryPageContentTest() override {
        // Members are destroyed in reverse order after this body runs, so the graph has to be
        // stopped and drained here, while time and the desktop still exist.
        auto stopping = concurrency::spawn(time.main(), graph.stop());
        time.runUntilIdle();
    }

    concurrency::VirtualTime time;
    testsupport::TemporaryDirectory base;
    platform::sim::SimDesktop desktop{time, {.fileSystemRoot = base.path()}};
    AppGraph graph{time, desktop.platform()};
};

TEST_F(HistoryPageContentTest, TheGraphMakesTheHistoryPageUnderItsViewName) {
    std::vector<std::string> saved;
    // This chooser records the names it is asked for and declines each one; the test only needs it
    // to be accepted.
    const auto sources = graph.historyPageSources([&](const std::string& name) -> std::optional<std::filesystem::path> {
        saved.push_back(name);
        return std::nullopt;
    });
    EXPECT_EQ(&sources.store, &graph.historyStore());
    EXPECT_EQ(sources.account.lock().get(), &graph.accountService());
    EXPECT_EQ(sources.channel, graph.foundation().channelContract->channel);

    auto content = makeHistoryPageContent(sources, {});
    EXPECT_EQ(content.viewName, "HistorySettingsPage");
    // The view model is held in std::any, and any_cast to a pointer gives null on a type mismatch,
    // which the assertion catches.
    const auto* page = std::any_cast<std::shared_ptr<TavrinHistorySettingsContent>>(&content.viewModel);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(*page, nullptr);
    EXPECT_EQ(&(*page)->store(), &graph.historyStore());
    // The settings page offers clear-all; nothing is mounted yet, so the list asks the user to sign in.
    EXPECT_EQ((*page)->menuTitles().back(), "Очистить всю историю…");
    (*page)->appear();
    // appear starts loading; running virtual time lets it settle before the list and the storage
    // rows are read.
    time.runUntilIdle();
    EXPECT_EQ((*page)->list().emptyStateTitle(), "Войдите, чтобы открыть историю");
    EXPECT_EQ((*page)->storage().rows()[3].trailingText, "Подготовка…");
    (*page)->disappear();
}

TEST_F(HistoryPageContentTest, WithoutASessionTheAccountGateCapturesNothing) {
    // The gate holds only a weak pointer to the auth service and reads its credential generation.
    AccountHistoryGate gate(graph.accountService().weak_from_this());
    EXPECT_EQ(gate.currentCredentialGeneration(), graph.accountService().authCredentialGeneration().current());
    auto captured = concurrency::spawn(time.main(), gate.captureAccount(gate.currentCredentialGeneration()));
    // With no session, no capture counts as current, whatever the values passed.
    auto current = concurrency::spawn(time.main(), gate.isCaptureCurrent({"subject", "fingerprint", 0, 0}));
    time.runUntilIdle();
    ASSERT_TRUE(captured.isDone());
    EXPECT_EQ(captured.get(), std::nullopt);
    ASSERT_TRUE(current.isDone());
    EXPECT_FALSE(current.get());

    // An empty weak pointer gives generation 0 and a capture that yields nothing.
    AccountHistoryGate orphaned{std::weak_ptr<SupabaseAuthService>()};
    EXPECT_EQ(orphaned.currentCredentialGeneration(), 0u);
    auto none = concurrency::spawn(time.main(), orphaned.captureAccount(0));
    time.runUntilIdle();
    EXPECT_EQ(none.get(), std::nullopt);
}

// A save panel that answers with a fixed file and remembers what it proposed.
struct HistoryPageSavePanel final : platform::SavePanels {
    // Records each proposed name and always answers with the same path.
    std::optional<std::filesystem::path> runModal(const platform::SavePanelRequest& request) override {
        proposed.push_back(request.proposedName);
        return std::filesystem::path("/chosen.txt");
    }
    std::vector<std::string> proposed;
};

TEST(HistoryPageSources, TheDesktopsSavePanelChoosesTheExportFileUnlessTheCallerBringsOne) {
    concurrency::VirtualTime time;
    testsupport::TemporaryDirectory base;
    platform::sim::SimDesktop desktop{time, {.fileSystemRoot = base.path()}};
    HistoryPageSavePanel panel;
    auto ports = desktop.platform();
    // The panel is installed in the ports before the graph is built, so the graph's default
    // chooser uses it.
    ports.savePanels = &panel;
    AppGraph graph{time, ports};
    const auto sources = graph.historyPageSources();
    ASSERT_TRUE(sources.chooseSaveFile);
    EXPECT_EQ(sources.chooseSaveFile("Tavrin-диктовка-X.txt"), std::filesystem::path("/chosen.txt"));
    EXPECT_EQ(panel.proposed, std::vector<std::string>{"Tavrin-диктовка-X.txt"});
    // A chooser brought by the caller bypasses the panel, so the panel's count stays at one.
    const auto own = graph.historyPageSources([](const std::string&) { return std::nullopt; });
    EXPECT_EQ(own.chooseSaveFile("y"), std::nullopt);
    EXPECT_EQ(panel.proposed.size(), 1u);
    // The graph is stopped and drained before the locals it uses are destroyed.
    auto stopping = concurrency::spawn(time.main(), graph.stop());
    time.runUntilIdle();
}

} // namespace
} // namespace orvane
