// Every view the application can put into a window or the HUD panel has a registered view on the Qt host: a content
// whose name the host does not know would leave the window showing what it showed before. The names are read from
// the application's sources (every `k…ViewName` constant, and any literal view name), so a new view cannot be added
// to the application without the host test noticing that no QML draws it.
#include "concurrency/VirtualTime.h"
#include "tests/support/BuildLocations.h"
#include "ui/qt/host/QtDesktop.h"
#include "ui/qt/host/ViewEngine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

namespace orvane::ui::testing {
namespace {

// Every view name the application's sources name, with the file that names it.
std::map<std::string, std::string> applicationViewNames() {
    const std::filesystem::path root = std::filesystem::path(testsupport::kSourceDirectory) / "orvane";
    const std::regex constant(R"re(\bk\w*ViewName\s*=\s*"([^"]*)")re");
    const std::regex literal(R"re(\.viewName\s*=\s*"([^"]*)")re");
    std::map<std::string, std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const auto extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
            continue;
        std::ifstream file(entry.path());
        // Only the lines that can name a view go through the patterns: the sources are many.
        for (std::string line; std::getline(file, line);) {
            if (line.find("ViewName") == std::string::npos && line.find("viewName") == std::string::npos)
                continue;
            for (const auto* pattern : {&constant, &literal})
                for (std::sregex_iterator match(line.begin(), line.end(), *pattern), end; match != end; ++match)
                    if ((*match)[1].length() > 0)
                        names.emplace((*match)[1].str(), std::filesystem::relative(entry.path(), root).string());
        }
    }
    return names;
}

TEST(QtHostViews, EveryViewTheApplicationNamesIsRegisteredOnTheHost) {
    const auto names = applicationViewNames();
    // The scan finds the views it must: a pattern that stopped matching would pass everything.
    for (const char* known :
         {"SettingsView", "AccountUpdatingPlaceholder", "FeedbackComposerView", "onboarding", "hud"})
        ASSERT_TRUE(names.contains(known)) << "the scan of the sources missed " << known;
    concurrency::VirtualTime time;
    ViewEngine views;
    registerHostViews(views, time.clocks());
    for (const auto& [name, file] : names)
        EXPECT_TRUE(views.hasView(name)) << "no view registered for \"" << name << "\" (named in " << file << ")";
}

} // namespace
} // namespace orvane::ui::testing
