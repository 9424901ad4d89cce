/*
 * Tests SavePanelPresentation, a model of a save dialog. It opens in the given folder with the
 * proposed name joined to it and, when plainTextOnly is set, one text filter. It ends once,
 * through choose or cancel, calls the ended handler a single time and keeps its first outcome.
 */
#include "platform/SavePanelPresentation.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvane::platform {
namespace {

TEST(SavePanelPresentation, OpensInTheDocumentsFolderWithTheProposedNameAndThePlainTextFilter) {
    const SavePanelPresentation text({.proposedName = "Диктовка 14.59.txt", .plainTextOnly = true},
                                     "/home/u/Документы");
    EXPECT_EQ(text.folder(), std::filesystem::path("/home/u/Документы"));
    EXPECT_EQ(text.proposedFile(), std::filesystem::path("/home/u/Документы/Диктовка 14.59.txt"));
    EXPECT_EQ(text.nameFilters(), std::vector<std::string>{"Текст (*.txt)"});

    // Without plainTextOnly the panel offers no filter at all.
    const SavePanelPresentation any({.proposedName = "x", .plainTextOnly = false}, "/d");
    EXPECT_TRUE(any.nameFilters().empty());
}

struct Ending {
    const char* name;
    std::function<void(SavePanelPresentation&)> act;
    std::optional<std::filesystem::path> expected;
};

TEST(SavePanelPresentation, EndsOnceWithTheChosenFileOrNone) {
    // Choosing an empty path ends the panel like a cancel, with nothing chosen.
    const Ending endings[] = {
        {"chosen", [](SavePanelPresentation& panel) { panel.choose("/d/итог.txt"); }, "/d/итог.txt"},
        {"cancelled", [](SavePanelPresentation& panel) { panel.cancel(); }, std::nullopt},
        {"empty choice", [](SavePanelPresentation& panel) { panel.choose({}); }, std::nullopt},
    };
    for (const auto& ending : endings) {
        SavePanelPresentation panel({.proposedName = "a.txt"}, "/d");
        int ended = 0;
        panel.setEndedHandler([&] { ++ended; });
        ending.act(panel);
        // A late answer while the panel closes changes nothing.
        panel.choose("/d/late.txt");
        // Neither late call changes the outcome or calls the handler again.
        panel.cancel();
        EXPECT_TRUE(panel.ended()) << ending.name;
        EXPECT_EQ(panel.chosen(), ending.expected) << ending.name;
        // The handler runs exactly once whichever way the panel ended.
        EXPECT_EQ(ended, 1) << ending.name;
    }
}

} // namespace
} // namespace orvane::platform
