#pragma once

// The GTK 3 test application (tests/support/programs/gtk_fields_app.py) on an AccessibilityDesktop: a window with a
// one-line entry "plain", a password entry "password", a multi-line text view "notes" and a button "send", driven
// through requests on its standard input. It is a real GTK application on Debian's PyGObject, so what the
// accessibility port reads of it is what GTK serves over AT-SPI. Offsets the application takes and gives are GTK's:
// characters.

#include "tests/support/AccessibilityDesktop.h"

#include <chrono>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <sys/types.h>

namespace orvane::testsupport {

class GtkFieldsApplication {
public:
    static constexpr std::chrono::milliseconds kAnswerLimit{10000};

    [[nodiscard]] static std::expected<std::unique_ptr<GtkFieldsApplication>, std::string>
    launch(AccessibilityDesktop& desktop);
    // Quits the application (it no longer answers: it is stopped).
    ~GtkFieldsApplication();
    GtkFieldsApplication(const GtkFieldsApplication&) = delete;
    GtkFieldsApplication& operator=(const GtkFieldsApplication&) = delete;

    pid_t pid() const { return pid_; }

    // Brings the window forward and gives `field` the keyboard focus, as a click would (GTK then selects an entry's
    // whole text).
    [[nodiscard]] std::expected<void, std::string> focus(const std::string& field);
    // Replaces the field's text, as the user's typing would.
    [[nodiscard]] std::expected<void, std::string> setText(const std::string& field, const std::string& text);
    // Selects characters [start, end) of the field.
    [[nodiscard]] std::expected<void, std::string> select(const std::string& field, int start, int end);
    // What the field holds, and its selection (start and end characters; equal for a caret).
    struct FieldState {
        std::string text;
        int selectionStart = 0;
        int selectionEnd = 0;
    };
    [[nodiscard]] std::expected<FieldState, std::string> field(const std::string& field);
    // The application stops answering anyone for `seconds` (it sleeps in its main loop).
    [[nodiscard]] std::expected<void, std::string> hang(double seconds);
    // Waits until the application answers again (after a hang).
    [[nodiscard]] std::expected<void, std::string> awaitAnswering(std::chrono::milliseconds limit = kAnswerLimit);
    // Closes the window and waits until the process has exited; every field's text as it was then.
    [[nodiscard]] std::expected<std::map<std::string, std::string>, std::string> quit();

private:
    GtkFieldsApplication() = default;
    // Sends one JSON request and reads its JSON answer (as text).
    [[nodiscard]] std::expected<std::string, std::string> exchange(const std::string& request,
                                                                   std::chrono::milliseconds limit);
    [[nodiscard]] std::expected<std::string, std::string> readLine(std::chrono::milliseconds limit);

    std::filesystem::path folder_;
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string pending_;
};

} // namespace orvane::testsupport
