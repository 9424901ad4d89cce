#pragma once

#include "concurrency/Clocks.h"
#include "platform/PrimarySelection.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orvane::platform::sim {

class SimDesktop;

// The simulated desktop's primary selection: which application holds it, what it serves and how long it takes to
// answer (on the desktop's virtual time). A desktop offers it only when it declares one
// (SimDesktop::Options::primarySelection); otherwise its applications know no selection apart from the clipboard, as
// on macOS. Like X11's, it ends with the application that holds it, and a read that sees it change while waiting for
// the answer gets nothing readable.
class SimPrimarySelection final : public PrimarySelection {
public:
    explicit SimPrimarySelection(SimDesktop& desktop);

    concurrency::Task<PrimarySelectionRead> readHeldBy(std::int32_t pid, PrimarySelectionReadLimits limits) override;

    // Script.
    // The application `pid` selects `text` and so takes the selection; it answers a read after `answerAfter`.
    void select(std::int32_t pid, std::string text, concurrency::Duration answerAfter = {});
    // The application `pid` takes the selection but never gives its text (it serves nothing readable).
    void selectUnreadable(std::int32_t pid);
    // The application `pid` takes the selection and hangs: no read gets an answer from it.
    void selectAndHang(std::int32_t pid);
    // Nobody holds the selection any more.
    void clear();

private:
    struct Holding {
        std::int32_t owner = 0;
        // None: the owner gives no text.
        std::optional<std::string> text;
        // None: it never answers.
        std::optional<concurrency::Duration> answerAfter;
    };
    void take(Holding holding);
    // Drops a selection whose holder has ended.
    void forgetEndedHolder();

    SimDesktop& desktop_;
    std::optional<Holding> holding_;
    // Moves with every change of the selection; shared with reads waiting for their answer, which may outlive this.
    std::shared_ptr<std::uint64_t> changes_ = std::make_shared<std::uint64_t>(0);
};

} // namespace orvane::platform::sim
