/*
 * Tests AlertPresentation, a model of a modal alert built from an AlertRequest. It takes one
 * answer, through pressDefault, press(index) or dismiss, and reports it both through answer() and
 * once through the answered handler; later gestures change nothing. Button answers count up from
 * kAlertFirstButtonReturn by index, and dismissing gives kAlertAborted. The last tests check the
 * button list, the default button, the texts and the icon each style shows.
 */
#include "platform/AlertPresentation.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvane::platform {
namespace {

// A three-button warning; its texts are compared later exactly as given here.
AlertRequest moveQuestion() {
    return {.style = AlertStyle::warning,
            .messageText = "Переместить Tavrin?",
            .informativeText = "Приложение запущено не из папки.",
            .buttons = {"Переместить", "Отмена", "Подробнее"}};
}

struct Gesture {
    const char* name;
    std::function<void(AlertPresentation&)> act;
    int expected;
};

TEST(AlertPresentation, EachGestureGivesItsAnswerOnceAndTheFirstAnswerStands) {
    const Gesture gestures[] = {
        {"Return", [](AlertPresentation& alert) { alert.pressDefault(); }, kAlertFirstButtonReturn},
        {"first button", [](AlertPresentation& alert) { alert.press(0); }, kAlertFirstButtonReturn},
        {"second button", [](AlertPresentation& alert) { alert.press(1); }, kAlertFirstButtonReturn + 1},
        {"third button", [](AlertPresentation& alert) { alert.press(2); }, kAlertFirstButtonReturn + 2},
        {"Escape", [](AlertPresentation& alert) { alert.dismiss(); }, kAlertAborted},
    };
    for (const auto& gesture : gestures) {
        // A new alert for each gesture, since one alert keeps only its first answer.
        AlertPresentation alert(moveQuestion());
        std::vector<int> heard;
        alert.setAnsweredHandler([&](int answer) { heard.push_back(answer); });
        gesture.act(alert);
        // What follows the answer while the window closes changes nothing.
        alert.press(0);
        // The first answer stands, so answer() and the handler still hold only the gesture's own
        // result.
        alert.dismiss();
        EXPECT_EQ(alert.answer(), gesture.expected) << gesture.name;
        EXPECT_EQ(heard, std::vector<int>{gesture.expected}) << gesture.name;
    }
}

TEST(AlertPresentation, AButtonThatDoesNotExistAnswersNothing) {
    AlertPresentation alert(moveQuestion());
    // Index 3 is one past the three buttons, so the press is ignored and no answer is set.
    alert.press(3);
    EXPECT_EQ(alert.answer(), std::nullopt);
}

TEST(AlertPresentation, KeepsTheButtonsInOrderWithTheFirstAsDefaultAndGivesAnEmptyListOneOK) {
    const AlertPresentation named(moveQuestion());
    EXPECT_EQ(named.buttons(), (std::vector<std::string>{"Переместить", "Отмена", "Подробнее"}));
    EXPECT_EQ(named.defaultButton(), 0u);
    EXPECT_EQ(named.messageText(), "Переместить Tavrin?");
    EXPECT_EQ(named.informativeText(), "Приложение запущено не из папки.");

    // An alert with no buttons is given a single OK, which is then the default and answers as the
    // first button.
    AlertPresentation bare(AlertRequest{
        .style = AlertStyle::informational, .messageText = "Готово", .informativeText = {}, .buttons = {}});
    EXPECT_EQ(bare.buttons(), std::vector<std::string>{"OK"});
    bare.pressDefault();
    EXPECT_EQ(bare.answer(), kAlertFirstButtonReturn);
}

TEST(AlertPresentation, EachStyleShowsItsIcon) {
    // Each style maps to one icon; informational shows the product mark rather than a symbol.
    const std::pair<AlertStyle, AlertPresentation::Icon> cases[] = {
        {AlertStyle::informational, AlertPresentation::Icon::productMark},
        {AlertStyle::warning, AlertPresentation::Icon::warningSymbol},
        {AlertStyle::critical, AlertPresentation::Icon::criticalSymbol},
    };
    for (const auto& [style, icon] : cases)
        EXPECT_EQ(
            AlertPresentation(AlertRequest{.style = style, .messageText = {}, .informativeText = {}, .buttons = {}})
                .icon(),
            icon)
            << static_cast<int>(style);
}

} // namespace
} // namespace orvane::platform
