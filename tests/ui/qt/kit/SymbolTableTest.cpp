/*
 * This test checks that the symbol painter knows and actually draws every symbol name the app can
 * ask for. It gathers the names from the HUD and settings models' constants, adds the Text page's
 * fixed names, and adds every name the QML views write, which it finds by scanning the view
 * sources. Each name must be known and must render a non-null 24x24 image with at least one pixel
 * whose alpha is above zero, and an unknown name must be refused.
 */
#include "orvane/hud/HUDSymbols.h"
#include "orvane/hud/TavrinIconCopyButton.h"
#include "orvane/hud/TavrinKitStyles.h"
#include "orvane/settings/MemoryPauseMainFooter.h"
#include "orvane/settings/TavrinSettingsPrivacyNotice.h"
#include "orvane/settings/TavrinSettingsSidebar.h"
#include "orvane/settings/TavrinTextChoiceMenu.h"
#include "tests/support/BuildLocations.h"
#include "ui/qt/kit/SymbolPainter.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace orvane::ui::testing {
namespace {

// Every symbol name a QML view writes out: `name: "…"`, `systemName: "…"` and `symbol: "…"`.
std::set<std::string> symbolTableNamesInViews() {
    std::set<std::string> names;
    // For example, `systemName: "checkmark.circle"` captures "checkmark.circle" in group 2. A name
    // must start with a lowercase letter and contain only lowercase letters, digits and dots, so a
    // binding such as `name: model.icon` has no quotes and does not match.
    const std::regex named(R"re(\b(name|systemName|symbol)\s*:\s*"([a-z][a-z0-9.]*)")re");
    // The scan reads the source tree under kSourceDirectory, not built resources, so that
    // directory must hold the QML views.
    const auto views = std::filesystem::path(testsupport::kSourceDirectory) / "ui/qt/qml";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(views)) {
        if (entry.path().extension() != ".qml")
            continue;
        std::ifstream file(entry.path());
        std::stringstream text;
        // The whole file is read into one string so that the regex iterator runs over all of its
        // text at once.
        text << file.rdbuf();
        const std::string content = text.str();
        for (std::sregex_iterator it(content.begin(), content.end(), named), end; it != end; ++it)
            names.insert((*it)[2].str());
    }
    return names;
}

TEST(SymbolTable, DrawsEverySymbolTheModelsAndTheViewsName) {
    std::set<std::string> names;
    // The set removes duplicates, so a name that comes from both the models and the views is
    // checked once.
    for (const auto name : hudSymbolNames())
        names.emplace(name);
    names.emplace(TavrinIconCopyButton::kSymbol);
    names.emplace(TavrinIconCopyButton::kCopiedSymbol);
    names.emplace(TavrinMarkGlyph::kSymbol);
    names.emplace(MemoryPauseMainFooter::kSymbol);
    names.emplace(TavrinSettingsPrivacyNotice::kSymbol);
    for (const auto& page : tavrinSettingsSidebarPages())
        names.emplace(page.symbol);
    // The Text page's mode cards, selected and not, and its choice menus.
    names.emplace("checkmark.circle.fill");
    names.emplace("circle");
    names.emplace(TavrinTextChoiceMenu<int>::kChevronSymbol);
    names.emplace(TavrinTextChoiceMenu<int>::kCheckmarkSymbol);
    const auto inViews = symbolTableNamesInViews();
    // This guards the scan itself: if the path or the pattern broke, inView would be empty and the
    // loop would check only the models' names.
    EXPECT_TRUE(inViews.contains("xmark")) << "the scan finds the views' names";
    names.insert(inViews.begin(), inViews.end());
    for (const auto& name : names) {
        EXPECT_TRUE(SymbolPainter::knows(name)) << name;
        // The symbol is drawn in black, so any pixel with alpha above zero counts as drawn ink,
        // whatever its colour.
        const QImage image = SymbolPainter::image(name, {24, 24}, Qt::black);
        ASSERT_FALSE(image.isNull()) << name;
        bool drawn = false;
        // The scan stops at the first pixel with non-zero alpha, because one pixel is enough.
        for (int y = 0; y < image.height() && !drawn; ++y)
            for (int x = 0; x < image.width() && !drawn; ++x)
                drawn = qAlpha(image.pixel(x, y)) > 0;
        EXPECT_TRUE(drawn) << name << " draws nothing";
    }
    // The painter must refuse an unknown name rather than report every name as known.
    EXPECT_FALSE(SymbolPainter::knows("no.such.symbol"));
}

} // namespace
} // namespace orvane::ui::testing
