#pragma once

namespace orvane::ui {

class ViewEngine;

// Registers the Appearance page, the Account page and the History page's host with their adapters.
void registerSettingsAccountAreaViews(ViewEngine& views);

} // namespace orvane::ui
