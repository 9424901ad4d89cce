#pragma once

#include "concurrency/Published.h"

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {

// The compact drop-down a settings row offers one value of a short fixed list with: a button with the current
// value's title and a chevron, and a popover with one row per option, a checkmark at the current value, and rows
// that are listed but cannot be chosen. It knows nothing of what the options mean; the value lives with the caller,
// read through `selection` and written through `select`. Main thread.
template <class T>
class TavrinTextChoiceMenu {
public:
    struct Configuration {
        std::function<T()> selection;
        std::function<void(T)> select;
        std::vector<T> options; // display order, no duplicates
        std::set<T> unavailableOptions;
        std::string accessibilityLabel;
        std::function<std::string(T)> optionTitle;
    };
    struct Row {
        std::string title;
        bool checked = false; // the mark keeps its slot while hidden, so every title starts at the same place
        bool enabled = true;

        friend bool operator==(const Row&, const Row&) = default;
    };

    // The closed button.
    static constexpr std::string_view kChevronSymbol = "chevron.down";
    static constexpr double kButtonFontSize = 12.75;
    static constexpr double kButtonHeight = 28;
    static constexpr double kButtonHorizontalInset = 10;
    static constexpr double kButtonSpacing = 8;
    static constexpr double kChevronSize = 9;
    static constexpr double kButtonCornerRadius = 6;
    static constexpr double kButtonBorderWidth = 0.5;
    static constexpr std::string_view kButtonFill = "popoverBackground";
    static constexpr std::string_view kButtonBorder = "borderStrong";
    static constexpr std::string_view kChevronColor = "sidebarText";
    // The popover.
    static constexpr double kPopoverWidth = 240;
    static constexpr double kPopoverVerticalInset = 4;
    static constexpr std::string_view kPopoverBackground = "surface";
    static constexpr std::string_view kCheckmarkSymbol = "checkmark";
    static constexpr double kCheckmarkSlotWidth = 14;
    static constexpr double kRowFontSize = 13;
    static constexpr double kRowHorizontalInset = 10;
    static constexpr double kRowVerticalInset = 8;

    explicit TavrinTextChoiceMenu(Configuration configuration) : configuration_(std::move(configuration)) {}

    const concurrency::Published<bool>& isPresented() const { return isPresented_; }
    const std::string& accessibilityLabel() const { return configuration_.accessibilityLabel; }

    // The button's title, also its accessibility value: the current value's, whether or not it is offered.
    std::string buttonTitle() const { return configuration_.optionTitle(configuration_.selection()); }

    std::vector<Row> rows() const {
        const T current = configuration_.selection();
        std::vector<Row> rows;
        rows.reserve(configuration_.options.size());
        for (const T& option : configuration_.options)
            rows.push_back({configuration_.optionTitle(option), option == current,
                            !configuration_.unavailableOptions.contains(option)});
        return rows;
    }

    // The button: opens a closed menu, closes an open one.
    void clickButton() { isPresented_ = !*isPresented_; }
    // The platform closed the popover by itself (a click outside, Escape).
    void dismiss() { isPresented_ = false; }
    // A row: an enabled one writes its option (also the current one) and then closes; a disabled one or an index past
    // the end does nothing.
    void clickRow(std::size_t index) {
        if (index >= configuration_.options.size())
            return;
        const T& option = configuration_.options[index];
        if (configuration_.unavailableOptions.contains(option))
            return;
        configuration_.select(option);
        isPresented_ = false;
    }

private:
    Configuration configuration_;
    concurrency::Published<bool> isPresented_{false};
};

} // namespace orvane
