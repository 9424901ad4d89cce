/*
 * Builds the settings' history page by adapting the sources' services into the page's dependencies
 * and list inputs, then returning the page model under the history view name. The lambdas capture
 * the sources' referents by reference, so those services must outlive the page.
 */
#include "orvane/shell/windows/HistoryPageContent.h"

#include "concurrency/Clocks.h"
#include "orvane/capture/hotkey/RecordingActivationMode.h"
#include "orvane/history/HistoryUserFileWriter.h"
#include "orvane/injection/routes/TranscriptPasteboardWrites.h"
#include "orvane/shell/windows/AccountHistoryGate.h"
#include "platform/Workspace.h"

namespace orvane {

platform::WindowContent makeHistoryPageContent(const HistoryPageSources& sources,
                                               TavrinHistorySettingsContent::Inputs inputs) {
    platform::Pasteboard& pasteboard = sources.pasteboard;
    platform::Workspace& workspace = sources.workspace;
    const ChannelDefaults& defaults = sources.defaults;
    const concurrency::Clocks& clocks = sources.clocks;
    HistoryListModel::Inputs list;
    // Reads the stored activation mode on every call rather than once, so a change in the defaults
    // shows the next time the list asks.
    list.isHoldToTalk = [&defaults] {
        return loadRecordingActivationMode(defaults) == RecordingActivationMode::holdToTalk;
    };
    list.allowsAccountActions = true;
    list.calendar = HistoryDayCalendar::user();
    // The clock is read at each call, so the list's current date follows the wall clock.
    list.now = [&clocks] { return ReferenceDate::fromWall(clocks.wallNow()); };
    auto page = std::make_shared<TavrinHistorySettingsContent>(
        TavrinHistorySettingsContent::Dependencies{
            .main = sources.main,
            .store = sources.store,
            .alerts = sources.alerts,
            .account = std::make_unique<AccountHistoryGate>(sources.account),
            .crypto = sources.crypto,
            .channel = sources.channel,
            .copyTranscript = [&pasteboard](std::string_view text) { return writeTranscriptMarked(text, pasteboard); },
            .chooseSaveFile = sources.chooseSaveFile,
            .writeUserFile = [](const std::filesystem::path& file,
                                std::string_view bytes) { return writeHistoryUserFileAtomically(file, bytes); },
            .revealFolder = [&workspace](const std::filesystem::path& folder) { workspace.openFolder(folder); },
            .list = std::move(list)},
        std::move(inputs));
    return platform::WindowContent{.viewName = std::string(kHistorySettingsViewName), .viewModel = std::move(page)};
}

} // namespace orvane
