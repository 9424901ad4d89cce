// The graph's HUD: the one instance of its preferences, and the controller of the floating panel over the session's
// HUD role. The panel's surface is installed once launching has finished.
#include "orvane/hud/DictationStatusHUDController.h"
#include "orvane/hud/HUDPreferences.h"
#include "orvane/session/coordinator/DictationSessionCoordinator.h"
#include "orvane/shell/runtime/AppGraph.h"

namespace orvane {

void AppGraph::buildHud() {
    hudPreferences_ = std::make_shared<HUDPreferences>(foundation_.channelDefaults, foundation_.loggers.state);
    hudController_ = DictationStatusHUDController::make(
        {.main = runtime_.main(),
         .session = coordinator_,
         .preferences = hudPreferences_,
         .defaults = foundation_.channelDefaults,
         .panel = platform_.hudPanel,
         .screens = platform_.screens,
         .workspace = platform_.workspace,
         .application = platform_.application,
         .stateLogger = foundation_.loggers.state,
         .toastLogger = Loggers::makeLogger(platform_.log, platform_.process, "ManualPasteToast"),
         .authenticationExperience = foundation_.bakedClientConfig->authenticationExperience()});
}

} // namespace orvane
