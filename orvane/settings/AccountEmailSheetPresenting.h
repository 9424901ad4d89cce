#pragma once

#include <any>
#include <functional>

namespace orvane {

// One presentation of the account e-mail code sheet: its two mode flags as they stand when it opens, and what it calls
// when it finishes or is closed (instead of dismissing itself).
struct AccountEmailSheetRequest {
    bool switchingNamedAccount = false;
    bool changingAccountEmail = false;
    std::function<void()> onFinish;
};

// Makes the e-mail code sheet's view model for one presentation; the sheet's area provides it. The result is a
// std::shared_ptr to the model, for the host to draw.
using AccountEmailSheetMaker = std::function<std::any(AccountEmailSheetRequest)>;

} // namespace orvane
