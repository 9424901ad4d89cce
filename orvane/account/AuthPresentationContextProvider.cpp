/*
 * Falls back through key, main and listed windows; only when none exists is a window created, as a
 * side effect of asking.
 */
#include "orvane/account/AuthPresentationContextProvider.h"

namespace orvane {

platform::WindowID AuthPresentationContextProvider::presentationAnchor() {
    if (const auto key = windows_.keyWindow()) {
        return *key;
    }
    if (const auto main = windows_.mainWindow()) {
        return *main;
    }
    if (const auto listed = windows_.windows(); !listed.empty()) {
        return listed.front();
    }
    return windows_.makeWindow();
}

} // namespace orvane
