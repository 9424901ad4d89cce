#pragma once

#include "orvane/shell/windows/WindowContentFactory.h"
#include "platform/ApplicationWindows.h"

#include <optional>

namespace orvane {
namespace platform {
class Pasteboard;
}

// The feedback window's content, for the content factory: a new composer view over the composer the window manager
// made, with its shortcut, activation mode and close request, under the view's name. None when the composer is not a
// composer model (only the graph's factory makes those). The pasteboard outlives the content.
std::optional<platform::WindowContent> makeFeedbackComposerWindowContent(platform::Pasteboard& pasteboard,
                                                                         FeedbackComposerContentInputs inputs);

} // namespace orvane
