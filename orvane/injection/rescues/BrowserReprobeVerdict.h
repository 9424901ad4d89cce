#pragma once

#include "orvane/injection/targeting/FocusedElementCapture.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace orvane {

// Why the browser's inject-time re-probe did not evaluate a delivery; the raw value is the case name.
enum class BrowserReprobeNotRunReason {
    notEvaluated,
    flagOff,
    bundleMismatch,
    pressTargetResolved,
    notFrontmost,
    noFocusedWindow,
    windowDrift
};
std::string_view rawValue(BrowserReprobeNotRunReason reason);
std::optional<BrowserReprobeNotRunReason> browserReprobeNotRunReasonFromRaw(std::string_view raw);

// What the browser's inject-time re-probe concluded about a target captured at press.
class BrowserReprobeVerdict {
public:
    struct NotRun {
        BrowserReprobeNotRunReason reason = BrowserReprobeNotRunReason::notEvaluated;
        friend bool operator==(const NotRun&, const NotRun&) = default;
    };
    // A fresh target replaced the press target.
    struct Substituted {
        FocusedElementCapture capture;
        friend bool operator==(const Substituted&, const Substituted&) = default;
    };
    // Nothing usable was found. Without a web area under the window the page content is not exposed at all: the
    // dark verdict. The focused facts are those of whatever the browser reported as focused (its window, when dark).
    struct Exhausted {
        bool sawWebArea = false;
        std::optional<std::string> focusedRole = std::nullopt;
        std::optional<std::string> focusedRoleDescription = std::nullopt;
        std::optional<std::string> focusedSubrole = std::nullopt;
        // The page's URL as the accessibility tree gave it.
        std::optional<std::string> focusedURL = std::nullopt;
        friend bool operator==(const Exhausted&, const Exhausted&) = default;
    };

    // notRun(notEvaluated).
    BrowserReprobeVerdict();
    static BrowserReprobeVerdict notRun(BrowserReprobeNotRunReason reason) {
        return BrowserReprobeVerdict(NotRun{reason});
    }
    static BrowserReprobeVerdict substituted(FocusedElementCapture capture) {
        return BrowserReprobeVerdict(Substituted{std::move(capture)});
    }
    static BrowserReprobeVerdict exhausted(Exhausted facts) { return BrowserReprobeVerdict(std::move(facts)); }

    const NotRun* asNotRun() const { return std::get_if<NotRun>(&value_); }
    const Substituted* asSubstituted() const { return std::get_if<Substituted>(&value_); }
    const Exhausted* asExhausted() const { return std::get_if<Exhausted>(&value_); }
    // Exhausted without a web area.
    bool isDark() const { return asExhausted() && !asExhausted()->sawWebArea; }

    // "notRun_" and the reason, "substituted", "exhausted_webarea" or "exhausted_dark".
    std::string telemetryLabel() const;

    friend bool operator==(const BrowserReprobeVerdict&, const BrowserReprobeVerdict&) = default;

private:
    template <class T>
    explicit BrowserReprobeVerdict(T value) : value_(std::move(value)) {}

    std::variant<NotRun, Substituted, Exhausted> value_;
};

} // namespace orvane
