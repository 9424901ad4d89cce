#pragma once

#include <cstdint>

namespace orvane::ui {

// The display's keyboard focus, lent to a window of ours (a menu's popup) for as long as this object lives, and given
// back to the window that had it: the application the user was typing in before opening a menu from the tray has the
// keyboard again once the menu closes, rather than none (an X server gives a window's focus to its parent, the root,
// when the window goes). Given back only while the focus is still the borrower's. Nothing off X11. Main thread only.
class BorrowedInputFocus {
public:
    explicit BorrowedInputFocus(std::uint32_t borrower);
    ~BorrowedInputFocus();
    BorrowedInputFocus(const BorrowedInputFocus&) = delete;
    BorrowedInputFocus& operator=(const BorrowedInputFocus&) = delete;

private:
    std::uint32_t borrower_;
    std::uint32_t previous_ = 0;
    std::uint8_t previousRevertTo_ = 0;
    bool lent_ = false;
};

} // namespace orvane::ui
