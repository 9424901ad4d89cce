#include "orvane/shell/windows/SettingsAccountAreaPages.h"

#include "concurrency/Signal.h"
#include "orvane/account/HostedBackendConfiguration.h"
#include "orvane/account/SupabaseAuthService.h"
#include "orvane/history/DictationHistoryStoreAttachments.h"
#include "orvane/history/HistoryAuthLifecycleAdapter.h"
#include "orvane/session/coordinator/DictationSessionCoordinator.h"
#include "orvane/settings/AccountBrowserEntryStatus.h"
#include "orvane/settings/AccountEmailCodeRole.h"
#include "orvane/settings/AccountEmailOTPSheet.h"
#include "orvane/settings/AccountEmailSheetPresenter.h"
#include "orvane/settings/DirectBrowserAccountEntry.h"
#include "orvane/settings/HUDReadyBarPreference.h"
#include "orvane/settings/PresentedAccountEmailSheet.h"
#include "orvane/settings/SettingsAccountAreaViews.h"
#include "orvane/settings/StoreSettingsHistorySource.h"
#include "orvane/settings/SupabaseSettingsAccount.h"
#include "orvane/settings/TavrinSettingsAccountHost.h"
#include "orvane/settings/TavrinSettingsAppearancePage.h"
#include "orvane/settings/TavrinSettingsHistoryHost.h"
#include "orvane/shell/runtime/AppGraph.h"
#include "orvane/shell/windows/DictationWindowManager.h"
#include "orvane/shell/windows/HistoryPageContent.h"
#include "orvane/shell/windows/SettingsSheetPresenter.h"
#include "orvane/shell/windows/SettingsSheetsController.h"
#include "orvane/shell/windows/SettingsShellRoles.h"

#include <memory>
#include <optional>
#include <string>

namespace orvane {

namespace {

std::string websiteURL(const platform::Process& process) {
    const auto value = process.infoValue(kWebsiteURLInfoKey);
    const std::string* text = value ? value->asString() : nullptr;
    return text ? *text : std::string();
}

// The roles every content of the run shares, made when the first settings page needs them: adapters over services
// that live as long as the graph, and the one browser account entry of the process.
struct SharedRoles {
    explicit SharedRoles(AppGraph& graph)
        : menuBar(graph.menuBarVisibility()), readyBar(graph.hudPreferences()),
          account(graph.accountService(), *graph.foundation().bakedClientConfig, graph.platform().crypto),
          // Not owned: the service is the graph's and goes with it; a window's content, which the windows keep longer,
          // must not keep it (and its client's work) beyond the graph.
          emailCode(std::make_shared<SupabaseAccountEmailCodeRole>(
              std::shared_ptr<SupabaseAuthService>(std::shared_ptr<void>(), &graph.accountService()))),
          browserEntry(std::make_shared<DirectBrowserAccountEntry>(DirectBrowserAccountEntry::Dependencies{
              .runtime = graph.serviceRuntime(),
              .listeners = graph.platform().network.loopback,
              .httpSessions = graph.platform().network.http,
              .crypto = graph.platform().crypto,
              .logger = graph.foundation().loggers.app,
              .bundleIdentifier = graph.platform().process.bundleIdentifier(),
              .authenticationExperience = graph.accountService().authenticationExperience(),
              .websiteURL = websiteURL(graph.platform().process),
          })),
          updates(graph.manualUpdateAction()), history(graph.historyStore()),
          supportPageURL(TavrinSettingsAccountPage::supportPageURL(websiteURL(graph.platform().process))) {}

    SettingsMenuBarVisibility menuBar;
    HUDReadyBarPreference readyBar;
    SupabaseSettingsAccount account;
    std::shared_ptr<SupabaseAccountEmailCodeRole> emailCode;
    std::shared_ptr<DirectBrowserAccountEntry> browserEntry;
    SettingsManualUpdateCheck updates;
    StoreSettingsHistorySource history;
    std::string supportPageURL;
    concurrency::Subscription releasing;
};

// The browser entry as the Account page watches it.
class BrowserEntryStatus final : public AccountBrowserEntryStatus {
public:
    explicit BrowserEntryStatus(const DirectBrowserAccountEntry& entry) : entry_(entry) {}
    const concurrency::Published<bool>& isActive() const override { return entry_.isActive(); }
    const concurrency::Published<std::optional<std::string>>& message() const override { return entry_.message(); }

private:
    const DirectBrowserAccountEntry& entry_;
};

// Fires when the graph lets go of its window contents' factories, before the services the pages read go: a window's
// content outlives the graph (the windows are the platform's), so what it holds of the graph must go now.
struct GraphGoing {
    GraphGoing() = default;
    GraphGoing(const GraphGoing&) = delete;
    GraphGoing& operator=(const GraphGoing&) = delete;
    ~GraphGoing() { going.emit(); }
    concurrency::Signal<> going;
};

// What the support and report sheets of one settings window are made from: the graph's services, and the identifier
// of the account the page shows at the moment a sheet opens.
SettingsSheetSources settingsSheetSources(AppGraph& graph, const TavrinSettingsAccountPage& page) {
    return SettingsSheetSources{
        .supportAddress = graph.accountService().supportEmail(),
        .supportIdentifier = [&page] { return page.supportContactIdentifier(); },
        .diagnostics = graph.hotkeyDiagnostics(),
        .attachmentHistory = [&store = graph.historyStore()]() -> std::shared_ptr<DiagnosticAttachmentHistory> {
            return std::make_shared<DictationHistoryStoreAttachments>(store);
        },
        .main = graph.runtime().main(),
        .terminateApplication = [&application = graph.platform().application] { application.terminate(); },
        .pasteboard = graph.platform().pasteboard,
    };
}

struct AccountSlot {
    AccountSlot(AppGraph& graph, std::shared_ptr<SharedRoles> roles, TavrinSettingsViewState& state,
                std::function<void()> signOut, GraphGoing& graphGoing)
        : roles(std::move(roles)), entryStatus(*this->roles->browserEntry),
          // The sheets' sends and verifications run in the graph's scope: its stop waits for them, so none reaches the
          // account service after the graph is gone.
          presenter(state, this->roles->emailCode, graph.runtime().main(), graph.scope()), sheet(presenter),
          host(
              TavrinSettingsAccountPage::Dependencies{
                  .card = {.state = state,
                           .account = this->roles->account,
                           .browserEntry = entryStatus,
                           .main = graph.runtime().main(),
                           .signOut = std::move(signOut)},
                  .updates = this->roles->updates,
                  .workspace = graph.platform().workspace,
                  .prepareTechnicalReport =
                      [&coordinator = graph.sessionCoordinator()] {
                          return coordinator.prepareTechnicalDiagnosticReport();
                      },
                  .scope = graph.scope(),
                  .supportPageURL = this->roles->supportPageURL,
              },
              sheet),
          sheetPresenter(SettingsSheetPresenter::make(graph.platform().windows, graph.runtime().main())),
          // The slot lives as long as its settings window's view: one sheets controller per window, attaching its
          // sheets to the settings window the window manager shows.
          sheets(std::in_place, state, settingsSheetSources(graph, host.page()), sheetPresenter,
                 [&windows = graph.windowManager()] { return windows.settingsWindow(); }),
          // The sheets read the graph's services and spawn in its scope: none opens once the graph goes, and one that
          // is up goes too (a closed e-mail sheet starts nothing more).
          leaving(graphGoing.going.connect([this, &state] {
              sheets.reset();
              sheetPresenter->dismiss();
              if (*state.showAccountEmailSheet)
                  state.accountEmailSheetDismissed();
          })) {}

    std::shared_ptr<SharedRoles> roles;
    BrowserEntryStatus entryStatus;
    AccountEmailSheetPresenter presenter;
    PresentedAccountEmailSheet sheet;
    TavrinSettingsAccountHost host;
    std::shared_ptr<SettingsSheetPresenter> sheetPresenter;
    std::optional<SettingsSheetsController> sheets;
    concurrency::Subscription leaving;
};

struct HistorySlot {
    HistorySlot(AppGraph& graph, std::shared_ptr<SharedRoles> roles, TavrinSettingsViewState& state,
                const SettingsContentInputs& inputs, GraphGoing& graphGoing)
        : roles(std::move(roles)),
          host(
              {.account = this->roles->account,
               .history = this->roles->history,
               .main = graph.runtime().main(),
               .scope = graph.scope(),
               // A fresh page for each account: its search and loaded entries start over.
               .makeContent = [sources = graph.historyPageSources(),
                               pageInputs = TavrinHistorySettingsContent::Inputs{.onFeedback = inputs.onHistoryFeedback,
                                                                                 .onRecoveryRetry = {},
                                                                                 .onClear = inputs.onClearHistory}](
                                  const std::string&) { return makeHistoryPageContent(sources, pageInputs); },
               .synchronize = [&adapter = graph.historyAdapter()] { return adapter.synchronize(); }}),
          following(host.showWhileSelected(state.navigation())),
          // The history page reads the store until its view is gone: both go before the store does.
          leaving(graphGoing.going.connect([this] {
              following.reset();
              host.disappear();
          })) {}

    std::shared_ptr<SharedRoles> roles;
    TavrinSettingsHistoryHost host;
    concurrency::Subscription following;
    concurrency::Subscription leaving;
};

struct AppearanceSlot {
    AppearanceSlot(std::shared_ptr<SharedRoles> roles, TavrinSettingsViewState& state)
        : roles(std::move(roles)), page({state, this->roles->menuBar, this->roles->readyBar}) {}

    std::shared_ptr<SharedRoles> roles;
    TavrinSettingsAppearancePage page;
};

} // namespace

SettingsWindowSources withSettingsAccountAreaPages(SettingsWindowSources sources, AppGraph& graph) {

    // Made with the first page, once every service it reads exists; the account role lets go of the account service
    // when the graph goes, as the contents that share the roles may stay on (the windows release them later).
    auto graphGoing = std::make_shared<GraphGoing>();
    auto roles = std::make_shared<std::shared_ptr<SharedRoles>>();
    const auto shared = [&graph, roles, graphGoing] {
        if (!*roles) {
            *roles = std::make_shared<SharedRoles>(graph);
            (*roles)->releasing = graphGoing->going.connect([weak = std::weak_ptr<SharedRoles>(*roles)] {
                if (const auto alive = weak.lock())
                    alive->account.release();
            });
        }
        return *roles;
    };
    sources.appearancePage = [shared](TavrinSettingsViewState& state, const SettingsContentInputs&) {
        auto slot = std::make_shared<AppearanceSlot>(shared(), state);
        return platform::WindowContent{.viewName = std::string(kSettingsAppearancePageViewName),
                                       .viewModel = std::shared_ptr<TavrinSettingsAppearancePage>(slot, &slot->page)};
    };
    sources.accountPage = [shared, &graph, graphGoing](TavrinSettingsViewState& state,
                                                       const SettingsContentInputs& inputs) {
        auto slot = std::make_shared<AccountSlot>(graph, shared(), state, inputs.onSignOut, *graphGoing);
        return platform::WindowContent{.viewName = std::string(kSettingsAccountPageViewName),
                                       .viewModel = std::shared_ptr<TavrinSettingsAccountHost>(slot, &slot->host)};
    };
    sources.historyPage = [shared, &graph, graphGoing](TavrinSettingsViewState& state,
                                                       const SettingsContentInputs& inputs) {
        auto slot = std::make_shared<HistorySlot>(graph, shared(), state, inputs, *graphGoing);
        return platform::WindowContent{.viewName = std::string(kSettingsHistoryPageViewName),
                                       .viewModel = std::shared_ptr<TavrinSettingsHistoryHost>(slot, &slot->host)};
    };
    return sources;
}

} // namespace orvane
