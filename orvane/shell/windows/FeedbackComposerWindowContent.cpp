/*
 * Builds the feedback window's content by narrowing the factory's composer to a composer model,
 * then wrapping it in a new composer view with the window's hotkey, activation mode, close request
 * and the pasteboard, under the view's name.
 */
#include "orvane/shell/windows/FeedbackComposerWindowContent.h"

#include "orvane/feedback/composer/FeedbackComposerModel.h"
#include "orvane/feedback/composer/FeedbackComposerView.h"

#include <memory>
#include <string>

namespace orvane {

std::optional<platform::WindowContent> makeFeedbackComposerWindowContent(platform::Pasteboard& pasteboard,
                                                                         FeedbackComposerContentInputs inputs) {
    // The cast yields null both for an empty composer and for one of another kind, so either case
    // gives no content.
    auto model = std::dynamic_pointer_cast<FeedbackComposerModel>(inputs.composer);
    if (!model)
        return std::nullopt;
    auto view = std::make_shared<FeedbackComposerView>(
        FeedbackComposerView::Dependencies{.model = std::move(model),
                                           .hotkey = inputs.hotkey,
                                           .activationMode = inputs.activationMode,
                                           .onClose = std::move(inputs.onClose),
                                           .pasteboard = pasteboard});
    return platform::WindowContent{.viewName = std::string(FeedbackComposerView::kViewName),
                                   .viewModel = std::move(view)};
}

} // namespace orvane
