#pragma once

#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/history/TavrinHistorySettingsContent.h"
#include "platform/ApplicationWindows.h"
#include "shared/AppChannel.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

class SupabaseAuthService;
namespace concurrency {
class Clocks;
} // namespace concurrency
namespace platform {
class Pasteboard;
class Workspace;
} // namespace platform

// The graph's services the history page is made from. Everything referenced outlives every page made.
struct HistoryPageSources {
    concurrency::Executor& main;
    const concurrency::Clocks& clocks;
    DictationHistoryStore& store;
    // The shared account service, kept weakly by the page's clear-all.
    std::weak_ptr<SupabaseAuthService> account;
    platform::Pasteboard& pasteboard;
    platform::Alerts& alerts;
    platform::Workspace& workspace;
    platform::Crypto& crypto;
    AppChannel channel;
    // The channel's defaults: the stored activation mode picks the empty state's hint.
    const ChannelDefaults& defaults;
    // The host's save panel: the chosen file for a proposed name, none when cancelled. Without one an export ends in
    // the action failure alert.
    std::function<std::optional<std::filesystem::path>(const std::string& proposedName)> chooseSaveFile = {};
};

// Makes the history page of the settings: a `TavrinHistorySettingsContent` over the sources (the storage section, the
// list with its actions, copy through the marked pasteboard write, export through the save panel and an atomic write
// of the user's file, the folder shown by the workspace) with the window's hand-offs, under the view name
// `kHistorySettingsViewName`. The settings window's history slot calls it once per settings content, e.g.
//     [&sources](auto&, const SettingsContentInputs& in) {
//         return makeHistoryPageContent(sources, {.onFeedback = in.onHistoryFeedback, .onClear = in.onClearHistory});
//     }
// The view model is a std::shared_ptr<TavrinHistorySettingsContent>.
platform::WindowContent makeHistoryPageContent(const HistoryPageSources& sources,
                                               TavrinHistorySettingsContent::Inputs inputs);

} // namespace orvane
