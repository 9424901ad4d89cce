#pragma once

// The one Qt application object of the test binary, made before the first test on Qt's offscreen platform (unless
// the environment names another) and destroyed after the last, inside main: a QGuiApplication, as the application's
// own host makes (it links no Qt Widgets).

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace orvane::ui::testing {

template <class Application>
class QtApplicationEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);
        // Qt Quick draws with its software backend here as in the application: no GPU.
        setenv("QT_QUICK_BACKEND", "software", 0);
        application_ = std::make_unique<Application>(argc_, argv_);
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }
    void TearDown() override { application_.reset(); }

private:
    int argc_ = 1;
    char name_[16] = "orvane-ui-tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<Application> application_;
};

using QtTestApplicationEnvironment = QtApplicationEnvironment<QGuiApplication>;

} // namespace orvane::ui::testing
