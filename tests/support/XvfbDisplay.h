#pragma once

// A private X display for one test: an Xvfb server on a display number it picks itself, no TCP, nothing shared with
// a desktop session the machine may have. Keys are typed into it with xdotool, as a user's keyboard would. Tests skip
// with the reason `start` gives where no server can run.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::testsupport {

class X11ExtensionHider;

class XvfbDisplay {
public:
    // Whether the server offers OpenGL (GLX) to its clients. Loading its software renderer costs the server more than
    // the rest of its start: displays whose clients draw nothing with OpenGL (Tk, xdotool, xclip, the application's
    // X11 ports) go without; Qt's and the browser's windows need it.
    enum class OpenGl { offered, leftOut };

    // `extensionsLeftOut` names further extensions the display goes without (as the server names them: "XFIXES"...), as
    // some displays do. Xvfb leaves out those it can; the others (XKEYBOARD, XInputExtension) it always offers, and an
    // X11ExtensionHider in front of it then answers its clients as a server without them (name() is the hider's).
    [[nodiscard]] static std::expected<std::unique_ptr<XvfbDisplay>, std::string>
    start(OpenGl openGl = OpenGl::offered, const std::vector<std::string>& extensionsLeftOut = {});
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // The display name for clients, such as ":7".
    const std::string& name() const { return name_; }
    // Runs xdotool against this display, e.g. {"keydown", "ctrl+alt+space"}; the reason when it fails.
    [[nodiscard]] std::expected<void, std::string> xdotool(const std::vector<std::string>& arguments) const;

private:
    XvfbDisplay() = default;

    std::unique_ptr<X11ExtensionHider> hider_;
    std::filesystem::path directory_;
    std::string name_;
    pid_t pid_ = -1;
};

} // namespace orvane::testsupport
