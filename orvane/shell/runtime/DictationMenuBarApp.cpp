/*
 * Builds the application object in a fixed order: delegate, release probe, channel contract check,
 * main menu, and last the bootstrap. Any step before the bootstrap may end start with null. The
 * delegate's hooks and the menu commands reach the bootstrap through a shared weak pointer that is
 * filled only on the last step. Until then they find no runtime and take their fallback paths.
 */
#include "orvane/shell/runtime/DictationMenuBarApp.h"

#include "concurrency/Clocks.h"
#include "orvane/shell/runtime/LaunchLifecycle.h"
#include "orvane/shell/runtime/ReleaseLaunchProbe.h"
#include "platform/Process.h"

namespace orvane {

std::unique_ptr<DictationMenuBarApp> DictationMenuBarApp::start(Dependencies dependencies) {
    // Plain new is used because the constructor is private and make_unique could not reach it.
    std::unique_ptr<DictationMenuBarApp> app(new DictationMenuBarApp());
    auto& deps = dependencies.bootstrap;

    // Reaches the bootstrap's run-time object only while both exist; the delegate outlives neither.
    auto weakBootstrap = std::make_shared<std::weak_ptr<OrvaneBootstrap>>();
    // Yields null before the bootstrap is assigned and after it is destroyed; otherwise it yields
    // whatever run-time object the bootstrap reports.
    auto runtime = [weakBootstrap]() -> LaunchedRuntime* {
        auto bootstrap = weakBootstrap->lock();
        return bootstrap ? bootstrap->runtime() : nullptr;
    };
    app->delegate_ = std::make_unique<OrvaneDelegate>(
        deps.main, deps.application,
        OrvaneDelegate::Hooks{.discards = dependencies.discards,
                              .showStatusWindow =
                                  [runtime] {
                                      // Without a run-time object the status window request does
                                      // nothing.
                                      if (auto* launched = runtime())
                                          launched->showStatusWindow();
                                  },
                              .terminationCleanup =
                                  [runtime, &lifecycle = deps.lifecycle, &clocks = deps.clocks,
                                   extra = std::move(dependencies.terminationCleanup)] {
                                      // The runtime's clean-up ends the launch's record first; a quit before the
                                      // runtime exists (during admission, the election or the installation help) ends
                                      // it here, or the next report would count an orderly launch as a crash.
                                      if (auto* launched = runtime())
                                          launched->performTerminationCleanup();
                                      else
                                          lifecycle.markEnded(clocks.wallNow());
                                      // The caller's extra clean-up runs after either branch, so
                                      // the launch record has been ended by the time it runs.
                                      if (extra)
                                          extra();
                                  },
                              .reopen =
                                  [weakBootstrap] {
                                      // A reopen before the bootstrap exists, or after it is gone,
                                      // is ignored.
                                      if (auto bootstrap = weakBootstrap->lock())
                                          bootstrap->handleApplicationReopen();
                                  },
                              .trace = &deps.trace});
    // Installed before anything below can return early.
    app->delegate_->install();

    // Any probe outcome other than a normal start returns null before the contract check, the menu
    // or the bootstrap.
    if (runReleaseLaunchProbe(deps.process) != ReleaseLaunchProbeOutcome::normalStart)
        return nullptr;

    const auto identifier = deps.process.bundleIdentifier();
    // An absent bundle identifier is looked up as none and is logged below as "(none)".
    app->contract_ = AppChannelNamespace::contract(identifier);
    if (!app->contract_) {
        deps.logger.fault("channel_contract_missing",
                          {{"bundle", identifier.value_or("(none)"), platform::Privacy::publicValue}});
        // Exits with status 78 before any store is opened.
        deps.process.exit(kMissingChannelContractExitStatus);
        return nullptr;
    }

    // The menu commands get the same runtime lookup as the delegate's hooks, so they too see null
    // until the bootstrap is assigned.
    app->menuCommands_ = std::make_shared<AppMenuCommands>(runtime);
    deps.application.setMainMenu(AppMenuCommands::makeMainMenu(app->menuCommands_));

    // The bootstrap dependencies are moved here, so `deps` must not be read after this line. The
    // weak cell is filled on the next line, and from then on the hooks and the menu reach the
    // run-time object.
    app->bootstrap_ = OrvaneBootstrap::make(std::move(dependencies.bootstrap));
    *weakBootstrap = app->bootstrap_;
    return app;
}

} // namespace orvane
