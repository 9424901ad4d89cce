#pragma once

namespace orvane::ui {

class ViewEngine;

// Registers the microphone choice, the support sheet and the technical report sheet under their view names, each
// bound to its model through its adapter.
void registerSettingsSheetViews(ViewEngine& views);

} // namespace orvane::ui
