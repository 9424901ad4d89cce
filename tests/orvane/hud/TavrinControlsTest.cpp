/*
 * These tests check the measurements, paints and behaviour of small Tavrin controls: key caps,
 * text buttons, a toggle, copy and icon action buttons, step dots, the titlebar and the style
 * helpers. Most tests are tables compared against colour tokens and sizes. The copy-button tests
 * use a simulated desktop's pasteboard and virtual time, so the end of the confirmation can be
 * stepped to the millisecond.
 */
#include "orvane/hud/Kbd.h"
#include "orvane/hud/StepDots.h"
#include "orvane/hud/TavrinButton.h"
#include "orvane/hud/TavrinIconActionButton.h"
#include "orvane/hud/TavrinIconCopyButton.h"
#include "orvane/hud/TavrinKitStyles.h"
#include "orvane/hud/TavrinTitlebar.h"
#include "orvane/hud/TavrinToggleSwitch.h"

#include "concurrency/VirtualTime.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPasteboard.h"

#include <gtest/gtest.h>

#include <chrono>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using enum TavrinColorToken;

// The height is fixed per size at 18, 24 or 30. The width is the size's padding plus the larger of
// the label width and its minimum of 18, 24 or 34. For example, `md` with a 40-wide label gives 40
// + 12 = 52 by 24.
TEST(Kbd, EachSizeKeepsItsHeightAndMinimumWidthAndALongLabelWidensTheCapOnly) {
    struct Case {
        KbdSize size;
        double labelWidth;
        platform::Size cap;
    };
    const Case cases[] = {
        {KbdSize::sm, 7, {18 + 8, 18}},  {KbdSize::md, 7, {24 + 12, 24}},  {KbdSize::lg, 7, {34 + 16, 30}},
        {KbdSize::sm, 40, {40 + 8, 18}}, {KbdSize::md, 40, {40 + 12, 24}}, {KbdSize::lg, 40, {40 + 16, 30}},
    };
    for (const auto& c : cases) {
        const Kbd kbd{"⌘", c.size};
        EXPECT_EQ(kbd.capSize(c.labelWidth), c.cap) << static_cast<int>(c.size) << " " << c.labelWidth;
    }
    EXPECT_EQ(Kbd::metrics(KbdSize::sm).fontPointSize, 10);
    EXPECT_EQ(Kbd::metrics(KbdSize::md).fontPointSize, 12);
    EXPECT_EQ(Kbd::metrics(KbdSize::lg).fontPointSize, 14);
}

// Hover changes only the fill: `subtle` goes from clear to the pressed fill, and `primary` moves
// to the accent hover. Disabling changes only the opacity, to 0.45.
TEST(TavrinButton, EachKindHasItsTextFillAndOutlineAtRestAndUnderThePointer) {
    struct Case {
        TavrinButtonKind kind;
        TavrinPaint text;
        TavrinPaint fill;
        TavrinPaint hoveredFill;
        TavrinPaint outline;
    };
    const Case cases[] = {
        {TavrinButtonKind::primary, TavrinPaint::white(), TavrinPaint::of(accent), TavrinPaint::of(accentHover),
         TavrinPaint::clear()},
        {TavrinButtonKind::default_, TavrinPaint::of(textPrimary), TavrinPaint::of(keyCapBackground),
         TavrinPaint::of(buttonBackground), TavrinPaint::of(controlBorder)},
        {TavrinButtonKind::subtle, TavrinPaint::of(textSecondary), TavrinPaint::clear(), TavrinPaint::of(pressedFill),
         TavrinPaint::clear()},
        {TavrinButtonKind::destructive, TavrinPaint::of(destructiveText), TavrinPaint::of(keyCapBackground),
         TavrinPaint::of(buttonBackground), TavrinPaint::of(controlBorder)},
    };
    for (const auto& c : cases) {
        for (const bool disabled : {false, true}) {
            // Each kind and disabled pair gets its own trace number, `kind` * 2 + `disabled`, so a
            // failure names its row.
            SCOPED_TRACE(static_cast<int>(c.kind) * 2 + disabled);
            TavrinButton button("Продолжить", c.kind, disabled, nullptr);
            EXPECT_EQ(button.text(), c.text);
            EXPECT_EQ(button.fill(), c.fill);
            EXPECT_EQ(button.outline(), c.outline);
            EXPECT_EQ(button.opacity(), disabled ? 0.45 : 1.0);
            button.setHovering(true);
            EXPECT_EQ(button.fill(), c.hoveredFill);
            EXPECT_EQ(button.outline(), c.outline);
            EXPECT_EQ(button.text(), c.text);
            button.setHovering(false);
            EXPECT_EQ(button.fill(), c.fill);
        }
    }
}

// Clicks are ignored while the button is disabled. Re-enabling it makes the same action run on the
// next click.
TEST(TavrinButton, ADisabledButtonRunsNothingWhenClicked) {
    int runs = 0;
    TavrinButton button("Отправить", TavrinButtonKind::primary, true, [&] { ++runs; });
    button.click();
    EXPECT_EQ(runs, 0);
    button.setDisabled(false);
    button.click();
    EXPECT_EQ(runs, 1);
}

// The switch reads and writes the caller's value through a getter and setter, so it holds no state
// of its own. The knob sits at 1.5 when off and at 38 − 1.5 − 19 = 17.5 when on.
TEST(TavrinToggleSwitch, ATapFlipsTheCallersValueUnlessDisabledAndTheKnobFollowsIt) {
    bool value = false;
    TavrinToggleSwitch toggle({[&] { return value; }, [&](bool on) { value = on; }}, "Звуки", false);
    EXPECT_EQ(toggle.track(), TavrinPaint::of(toggleOffTrack));
    EXPECT_EQ(toggle.knobX(), 1.5);
    toggle.tap();
    EXPECT_TRUE(value);
    EXPECT_EQ(toggle.track(), TavrinPaint::of(controlAccent));
    EXPECT_EQ(toggle.knobX(), 38 - 1.5 - 19);
    // `isOn` follows an outside change with no notification, because it reads through the getter.
    value = false; // the caller changes its value: the switch shows it
    EXPECT_FALSE(toggle.isOn());

    // A disabled switch ignores taps and drops to half opacity; its accessibility label is the
    // label it was built with.
    toggle.setDisabled(true);
    toggle.tap();
    EXPECT_FALSE(value);
    EXPECT_EQ(toggle.opacity(), 0.5);
    EXPECT_EQ(toggle.accessibilityLabel(), "Звуки");
}

// `time` is declared before `desktop`, so the simulated desktop is built on an existing clock.
// `pasteboard` refers into the desktop.
class TavrinIconCopyButtonTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    platform::sim::SimPasteboard& pasteboard = desktop.pasteboard();
};

// A click writes one item holding the plain string, raises the change count, and shows the
// confirmed look for 1.6 s. `onChange` fires twice: once at the start of the confirmation and once
// at its end.
TEST_F(TavrinIconCopyButtonTest, ACopyWritesThePlainTextAndConfirmsFor1Point6Seconds) {
    TavrinIconCopyButton button("support@example.com", "Скопировать адрес");
    int changes = 0;
    auto subscription = button.onChange([&] { ++changes; });
    const auto before = pasteboard.changeCount();
    button.click(pasteboard, time.main());
    EXPECT_GT(pasteboard.changeCount(), before);
    const auto items = pasteboard.items();
    ASSERT_TRUE(items && items->size() == 1);
    EXPECT_EQ(items->front().stringForType(platform::pasteboard_type::string), "support@example.com");
    EXPECT_TRUE(button.copied());
    EXPECT_EQ(button.symbol(), "checkmark");
    EXPECT_EQ(button.symbolWeight(), TavrinFontWeight::semibold);
    EXPECT_EQ(button.symbolColor(), TavrinPaint::of(accent));
    EXPECT_EQ(button.tooltip(), "Скопировано");

    time.advance(1599ms);
    EXPECT_TRUE(button.copied());
    time.advance(1ms);
    EXPECT_FALSE(button.copied());
    EXPECT_EQ(button.symbol(), "square.on.square");
    EXPECT_EQ(button.tooltip(), "Скопировать адрес");
    EXPECT_EQ(changes, 2);
}

TEST_F(TavrinIconCopyButtonTest, TwoClicksOneSecondApartEndTheConfirmation1Point6SecondsAfterTheFirst) {
    TavrinIconCopyButton button("текст", "Скопировать");
    button.click(pasteboard, time.main());
    time.advance(1000ms);
    button.click(pasteboard, time.main());
    time.advance(599ms);
    EXPECT_TRUE(button.copied());
    time.advance(1ms);
    EXPECT_FALSE(button.copied());
    // The second click's own end comes later and finds it already ended.
    time.advance(1000ms);
    EXPECT_FALSE(button.copied());
}

// Empty text skips the write entirely, so another application's item and the change count stay as
// they were, and no confirmation is shown.
TEST_F(TavrinIconCopyButtonTest, EmptyTextLeavesThePasteboardUntouchedAndShowsNoConfirmation) {
    pasteboard.writeFromOtherApplication({platform::PasteboardItem::text("чужое")});
    const auto before = pasteboard.changeCount();
    TavrinIconCopyButton button("", "Скопировать");
    button.click(pasteboard, time.main());
    EXPECT_EQ(pasteboard.changeCount(), before);
    EXPECT_EQ(pasteboard.items()->front().stringForType(platform::pasteboard_type::string), "чужое");
    EXPECT_FALSE(button.copied());
}

// The button is destroyed while its 1.6 s end is still pending. Advancing 2 s runs that end after
// destruction, and the test expects that to pass without failure.
TEST_F(TavrinIconCopyButtonTest, HoverTintsTheSymbolAndFillsTheSquareAndAnEndAfterTheButtonIsGoneIsHarmless) {
    {
        TavrinIconCopyButton button("x", "Скопировать");
        EXPECT_EQ(button.symbolColor(), TavrinPaint::of(textTertiary));
        EXPECT_TRUE(button.background().isClear());
        button.setHovering(true);
        EXPECT_EQ(button.symbolColor(), TavrinPaint::of(textSecondary));
        EXPECT_EQ(button.background(), TavrinPaint::of(hoverFill));
        button.click(pasteboard, time.main());
    }
    time.advance(2s);
}

// The two tones differ only under the pointer, where the destructive tone uses the danger colour,
// with a 0.09 danger fill. Without a title the button is 28 by 28. With a title the width is icon
// + 5 + title + 14, e.g. 13 + 5 + 60 + 14 = 92, but never below 28: 2 + 5 + 2 + 14 = 23 becomes
// 28.
TEST(TavrinIconActionButton, ColourByToneAndHoverAndWidthWithAndWithoutATitle) {
    struct Case {
        TavrinIconActionTone tone;
        bool hovering;
        TavrinPaint foreground;
        TavrinPaint background;
    };
    const Case cases[] = {
        {TavrinIconActionTone::standard, false, TavrinPaint::of(textTertiary), TavrinPaint::clear()},
        {TavrinIconActionTone::destructive, false, TavrinPaint::of(textTertiary), TavrinPaint::clear()},
        {TavrinIconActionTone::standard, true, TavrinPaint::of(textSecondary), TavrinPaint::of(hoverFill)},
        {TavrinIconActionTone::destructive, true, TavrinPaint::of(danger), TavrinPaint::of(danger, 0.09)},
    };
    for (const auto& c : cases) {
        TavrinIconActionButton button({.systemName = "trash", .help = "Удалить", .tone = c.tone});
        button.setHovering(c.hovering);
        EXPECT_EQ(button.foregroundColor(), c.foreground);
        EXPECT_EQ(button.background(), c.background);
    }
    TavrinIconActionButton square({.systemName = "trash", .help = "Удалить"});
    EXPECT_EQ(square.size(13, 0), (platform::Size{28, 28}));
    TavrinIconActionButton titled({.systemName = "arrow.clockwise", .help = "Повторить", .title = "Повторить"});
    EXPECT_EQ(titled.size(13, 60), (platform::Size{13 + 5 + 60 + 14, 28}));
    EXPECT_EQ(titled.size(2, 2), (platform::Size{28, 28}));
    int runs = 0;
    // `setOptions` replaces all the options, the action included, so the click runs the new
    // action.
    titled.setOptions({.systemName = "x", .help = "", .action = [&] { ++runs; }});
    titled.click();
    EXPECT_EQ(runs, 1);
}

// Index 1 of 3 makes the middle dot 16 wide and accented. An out-of-range index such as 3 or −1
// leaves every dot small and dimmed, and a count of 0 gives no dots.
TEST(StepDots, TheCurrentStepIsLongAndAccentedOthersAreSmallAndDimmed) {
    const auto current = StepDots::Dot{16, TavrinPaint::of(accent)};
    const auto other = StepDots::Dot{5, TavrinPaint::of(textDisabled, 0.6)};
    EXPECT_EQ((StepDots{3, 1}.dots()), (std::vector{other, current, other}));
    EXPECT_EQ((StepDots{3, 3}.dots()), (std::vector{other, other, other}));
    EXPECT_EQ((StepDots{3, -1}.dots()), (std::vector{other, other, other}));
    EXPECT_TRUE((StepDots{0, 0}.dots()).empty());
}

// The standard style draws a gradient from the titlebar top to the bottom colour, with a hairline.
// The plain style uses the given surface as a solid fill and draws no line.
TEST(TavrinTitlebar, StandardIsAGradientWithAHairlineAndPlainIsTheSurfaceWithoutALine) {
    TavrinTitlebar bar{.title = "Добро пожаловать", .showDot = true};
    EXPECT_TRUE(bar.background().isGradient());
    EXPECT_EQ(bar.background().top, TavrinPaint::of(titlebarTop));
    EXPECT_EQ(bar.background().bottom, TavrinPaint::of(titlebarBottom));
    EXPECT_EQ(bar.bottomLine(), TavrinPaint::of(hairline));
    bar.style = TavrinTitlebarStyle::plain;
    bar.surface = TavrinPaint::of(canvas);
    EXPECT_FALSE(bar.background().isGradient());
    EXPECT_EQ(bar.background().top, TavrinPaint::of(canvas));
    EXPECT_TRUE(bar.bottomLine().isClear());
}

// A pressed compact button drops to 0.62 opacity and 0.96 scale; released, both are 1. A link is
// underlined only under the pointer. A 40-point mark gets a 12-point corner radius and an 18-point
// symbol.
TEST(TavrinKitStyles, PressedCompactButtonsDimAndShrinkAndLinksUnderlineUnderThePointer) {
    EXPECT_EQ(TavrinCompactIconButtonStyle::opacity(true), 0.62);
    EXPECT_EQ(TavrinCompactIconButtonStyle::scale(true), 0.96);
    EXPECT_EQ(TavrinCompactIconButtonStyle::opacity(false), 1.0);
    EXPECT_EQ(TavrinCompactIconButtonStyle::scale(false), 1.0);
    EXPECT_TRUE(TextLinkButton::underlined(true));
    EXPECT_FALSE(TextLinkButton::underlined(false));
    const TavrinMarkGlyph mark{40};
    EXPECT_DOUBLE_EQ(mark.cornerRadius(), 12);
    EXPECT_DOUBLE_EQ(mark.symbolPointSize(), 18);
}

} // namespace
} // namespace orvane
