/*
 * Runs one contract for the Accessibility port against two worlds: a simulated desktop on virtual
 * time, and the AT-SPI port reading a real GTK application on a private desktop. Both worlds offer
 * the same window and the same small interface the tests use: focus and type as a user would, read
 * a field's own text, hang and revive the application, measure time and wait for a condition. The
 * typed fixture skips a world whose unavailable() is not empty, and the tests then drive the port
 * through ax() to check roles, tree links, UTF-16 ranges, secure text, timeouts, settability, text
 * bounds and observers.
 */
#include "platform/Accessibility.h"

#include "concurrency/VirtualTime.h"
#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/sim/SimDesktop.h"
#include "tests/platform/contract/ContractTesting.h"
#include "tests/support/AccessibilityDesktop.h"
#include "tests/support/BuildLocations.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/GtkFieldsApplication.h"
#include "tests/support/TestThreadExecutor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>

namespace orvane::platform {
namespace {

using namespace std::chrono_literals;

// The application under test on either side: one window, "Orvane fields", with a one-line entry "plain", a
// password entry "password", a multi-line text area "notes" and a button "send".

// The simulated desktop builds that window as a tree of its own.
struct SimAccessibilityWorld {
    // Names this world; each world declares one for the suite's naming of its tests.
    static constexpr std::string_view kName = "Sim";
    concurrency::VirtualTime time;
    sim::SimDesktop desktop{time};
    std::int32_t appPid = 0;
    // Points into desktop, which owns the simulated application, so it stays valid as long as this
    // world.
    sim::SimAXApp* ax = nullptr;
    // Raw pointers into the tree built below, looked up by the field names the tests pass.
    std::map<std::string, sim::SimAXNode*> fields;

    SimAccessibilityWorld() {
        // Launches the application as frontmost so that focus reads through the system-wide
        // element reach it.
        auto& app = desktop.launchFrontmost({.bundleIdentifier = "org.orvane.fields", .name = "gtk_fields_app.py"});
        appPid = app.pid;
        ax = &desktop.accessibility().app(app.pid);
        auto& window = ax->addWindow("Orvane fields", {{0, 0}, {240, 160}});
        auto& box = window.addChild("AXGroup").setFrame({{0, 0}, {240, 160}});
        fields["plain"] = &box.addChild("AXTextField").setFrame({{0, 0}, {240, 30}}).makeText();
        // The password field gets role AXTextField with subrole AXSecureTextField, and its text is
        // marked secure, which the password test depends on.
        auto& password = box.addChild("AXTextField", "AXSecureTextField").setFrame({{0, 32}, {240, 30}}).makeText();
        password.text()->secure = true;
        fields["password"] = &password;
        fields["notes"] = &box.addChild("AXTextArea").setFrame({{0, 64}, {240, 60}}).makeText();
        // The button is given only a role, a title and a frame, with no text.
        fields["send"] = &box.addChild("AXButton").set("AXTitle", AXValue("Send")).setFrame({{0, 126}, {240, 30}});
    }

    // The simulated world never fails to build, so an empty reason means the fixture never skips
    // it.
    std::string unavailable() const { return {}; }
    Accessibility& port() { return desktop.accessibility(); }
    concurrency::Executor& main() { return time.main(); }
    void focus(const std::string& field) { fields.at(field)->focus(); }
    void type(const std::string& field, const std::string& text) { fields.at(field)->setValue(text); }
    std::string fieldText(const std::string& field) { return fields.at(field)->value(); }
    // Hanging is a flag on the simulated application, which the timeout test expects to make reads
    // fail with cannotComplete.
    void stopAnswering() { ax->setHung(true); }
    void answerAgain() { ax->setHung(false); }
    concurrency::Duration since(concurrency::ContinuousInstant start) { return time.now() - start; }
    concurrency::ContinuousInstant now() { return time.now(); }
    // Waits on the virtual clock, so no real time passes.
    bool waitUntil(const std::function<bool()>& done) { return testsupport::runVirtualTimeUntil(time, done); }
    std::int32_t processWithoutAccessibility() { return 424242; }
};

// The real GTK application on a private desktop with AT-SPI, read through libatspi.
struct AtspiAccessibilityWorld {
    static constexpr std::string_view kName = "Linux";
    testsupport::TestThreadExecutor executor;
    std::unique_ptr<testsupport::GtkFieldsApplication> app;
    std::unique_ptr<linux_host::AtspiAccessibility> accessibility;
    std::int32_t appPid = 0;
    pid_t sleeper = -1;
    // Empty unless a setup step failed; the fixture skips with this text as the reason.
    std::string failure;

    // Builds in steps and stops at the first that fails, storing its reason instead of failing:
    // the shared desktop, then the GTK application, then the port, then the application's first
    // window over AT-SPI.
    AtspiAccessibilityWorld() {
        auto desktop = testsupport::AccessibilityDesktop::shared();
        if (!desktop) {
            failure = desktop.error();
            return;
        }
        auto launched = testsupport::GtkFieldsApplication::launch(**desktop);
        if (!launched) {
            failure = launched.error();
            return;
        }
        app = std::move(*launched);
        appPid = app->pid();
        // The port is started on this world's executor, whose due work waitUntil runs while it
        // polls.
        auto started = linux_host::AtspiAccessibility::start(executor, nullptr, {});
        if (!started) {
            failure = started.error();
            return;
        }
        accessibility = std::move(*started);
        // The application registers with AT-SPI as it starts; its first window may come a moment later.
        const bool registered = waitUntil([this] {
            // A window count of zero or a failed read both mean the application is not yet
            // visible, so the wait goes on.
            auto windows = accessibility->copyAttributeValue(accessibility->applicationElement(appPid), "AXWindows");
            return windows && windows->asArray() && !windows->asArray()->empty();
        });
        if (!registered)
            failure = "the GTK application never showed its window over AT-SPI";
    }
    ~AtspiAccessibilityWorld() {
        // The port is dropped before the sleeper child is stopped; sleeper stays -1 unless a test
        // started one.
        accessibility.reset();
        testsupport::stopChild(sleeper);
    }

    std::string unavailable() const { return failure; }
    Accessibility& port() { return *accessibility; }
    concurrency::Executor& main() { return executor; }
    void focus(const std::string& field) {
        auto focused = app->focus(field);
        ASSERT_TRUE(focused) << focused.error();
    }
    void type(const std::string& field, const std::string& text) {
        auto typed = app->setText(field, text);
        ASSERT_TRUE(typed) << typed.error();
    }
    std::string fieldText(const std::string& field) {
        auto state = app->field(field);
        // A failed read comes back as the error in angle brackets, so a comparison fails with the
        // reason shown.
        return state ? state->text : "<" + state.error() + ">";
    }
    void stopAnswering() {
        auto hung = app->hang(3.0);
        ASSERT_TRUE(hung) << hung.error();
    }
    void answerAgain() {
        auto answering = app->awaitAnswering();
        ASSERT_TRUE(answering) << answering.error();
    }
    concurrency::Duration since(concurrency::ContinuousInstant start) { return now() - start; }
    // Time here is the executor's continuous clock, so since measures real elapsed time.
    concurrency::ContinuousInstant now() { return executor.clocks().continuousNow(); }
    // Events from the bus arrive when they do: poll, running what the port hands to the main executor meanwhile.
    bool waitUntil(const std::function<bool()>& done) {
        // Gives up after kRealWaitLimit of steady-clock time, checking again each time work is due
        // or 10 ms have passed.
        const auto deadline = std::chrono::steady_clock::now() + testsupport::kRealWaitLimit;
        for (;;) {
            executor.runDueWork();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // The result is ignored: whether woken by work or by the 10 ms, the loop runs due work
            // and checks again.
            static_cast<void>(executor.waitForDueWork(10ms));
        }
    }
    std::int32_t processWithoutAccessibility() {
        // value() relies on the shared desktop being there, which the fixture's skip check ensures
        // before any test calls this. The sleeper's pid is kept for the destructor, and -1 comes
        // back if it could not start, which the calling test rejects.
        auto folder = testsupport::AccessibilityDesktop::shared().value()->scratchFolder("sleeper");
        auto started =
            testsupport::spawnProgram(testsupport::kSleeperExecutable, {}, {}, folder / "out", folder / "err");
        if (started)
            sleeper = *started;
        return sleeper;
    }
};

template <class World>
class AccessibilityContract : public ::testing::Test {
protected:
    // The world is built as a member before SetUp, so a failed build skips every test rather than
    // failing it.
    void SetUp() override {
        if (auto reason = world.unavailable(); !reason.empty())
            GTEST_SKIP() << reason;
    }

    Accessibility& ax() { return world.port(); }
    std::optional<std::string> string(const AXElement& element, std::string_view attribute) {
        return ax().stringAttribute(element, attribute);
    }
    AXResult<AXValue> read(const AXElement& element, std::string_view attribute) {
        return ax().copyAttributeValue(element, attribute);
    }
    // A failed read or a value that is not a range gives nullopt, so a comparison with an expected
    // range fails.
    std::optional<AXTextRange> range(const AXElement& element, std::string_view attribute) {
        auto value = read(element, attribute);
        return value ? value->asRange() : std::nullopt;
    }
    AXElement focusedElement() { return ax().elementAttribute(ax().systemWideElement(), "AXFocusedUIElement"); }

    // The user focuses `field`; the element the port then reports as focused, once it has the role `role`.
    AXElement focusOn(const std::string& field, std::string_view role, std::string_view subrole = {}) {
        world.focus(field);
        AXElement found;
        // Polls until the focused element has the role, the subrole (empty when none is reported)
        // and AXFocused true, since a real bus may report focus late; found keeps the last element
        // seen even if the wait fails.
        const bool reported = world.waitUntil([&] {
            found = focusedElement();
            return found && string(found, "AXRole") == role && string(found, "AXSubrole").value_or("") == subrole &&
                   ax().boolAttribute(found, "AXFocused") == true;
        });
        // EXPECT rather than ASSERT, so each caller checks the returned element itself.
        EXPECT_TRUE(reported) << "the port never reported " << field << " as focused";
        return found;
    }

    World world;
};

using AccessibilityImplementations = ::testing::Types<SimAccessibilityWorld, AtspiAccessibilityWorld>;
// Every TYPED_TEST below runs once for each world listed in AccessibilityImplementations.
TYPED_TEST_SUITE(AccessibilityContract, AccessibilityImplementations, testsupport::ImplementationName);

TYPED_TEST(AccessibilityContract, TheFocusedFieldIsReachableFromTheSystemWideElementAndItsApplication) {
    auto& ax = this->ax();
    auto plain = this->focusOn("plain", "AXTextField");
    ASSERT_TRUE(plain);

    auto application = ax.elementAttribute(ax.systemWideElement(), "AXFocusedApplication");
    ASSERT_TRUE(application);
    EXPECT_EQ(ax.pid(application), this->world.appPid);
    // The focused application and the one made from its pid are the same element.
    EXPECT_EQ(application, ax.applicationElement(this->world.appPid));
    EXPECT_EQ(this->string(application, "AXRole"), "AXApplication");
    // Read twice, through two routes: two handles of one element.
    auto fromApplication = ax.elementAttribute(application, "AXFocusedUIElement");
    // Equality and the hash follow the element, not the handle, so an element reached two ways
    // compares and hashes equal while its handles differ.
    EXPECT_EQ(fromApplication, plain);
    EXPECT_NE(fromApplication.handle(), plain.handle());
    EXPECT_EQ(AXElementHash()(fromApplication), AXElementHash()(plain));
    EXPECT_EQ(ax.pid(plain), this->world.appPid);
    EXPECT_EQ(ax.boolAttribute(plain, "AXEnabled"), true);

    auto notes = this->focusOn("notes", "AXTextArea");
    ASSERT_TRUE(notes);
    EXPECT_NE(notes, plain);
    // Moving focus to notes clears AXFocused on plain and updates the application's focused
    // element too.
    EXPECT_EQ(ax.boolAttribute(plain, "AXFocused"), false);
    EXPECT_EQ(ax.elementAttribute(application, "AXFocusedUIElement"), notes);
}

TYPED_TEST(AccessibilityContract, RolesFollowTheFieldsAndTheTreeLeadsToTheWindowAndTheApplication) {
    auto& ax = this->ax();
    auto plain = this->focusOn("plain", "AXTextField");
    ASSERT_TRUE(plain);
    auto application = ax.applicationElement(this->world.appPid);

    auto window = ax.elementAttribute(plain, "AXWindow");
    ASSERT_TRUE(window);
    EXPECT_EQ(this->string(window, "AXRole"), "AXWindow");
    EXPECT_EQ(this->string(window, "AXTitle"), "Orvane fields");
    EXPECT_EQ(ax.elementAttribute(application, "AXFocusedWindow"), window);
    EXPECT_EQ(ax.elementAttribute(window, "AXParent"), application);
    // The application is the root of the tree: its missing parent reads as noValue, not as an
    // unsupported attribute.
    EXPECT_EQ(ax.copyAttributeValue(application, "AXParent").error(), AXError::noValue);
    auto windows = this->read(application, "AXWindows");
    ASSERT_TRUE(windows && windows->asArray());
    EXPECT_EQ(*windows->asArray(), AXValue::Array{AXValue(window)});

    // Up from the field, parent by parent, to its window; the field is among its parent's children.
    auto parent = ax.elementAttribute(plain, "AXParent");
    // The field's parent is its group, not the window, so the window is reached by climbing.
    ASSERT_TRUE(parent);
    auto siblings = this->read(parent, "AXChildren");
    ASSERT_TRUE(siblings && siblings->asArray());
    EXPECT_NE(std::find(siblings->asArray()->begin(), siblings->asArray()->end(), AXValue(plain)),
              siblings->asArray()->end());
    auto climbing = parent;
    // At most 8 steps, so a parent chain that never reaches the window ends the loop; the result
    // must then be the window.
    for (int step = 0; step < 8 && climbing && climbing != window; ++step)
        climbing = ax.elementAttribute(climbing, "AXParent");
    EXPECT_EQ(climbing, window);

    // Every kind of field, by the one mapping of roles.
    std::map<std::string, std::pair<std::string, std::string>> kinds;
    // Each sibling's role and subrole are joined as role/subrole, an empty subrole leaving a
    // trailing slash; the map serves only as a set of kinds.
    for (const auto& child : *siblings->asArray()) {
        const auto& element = *child.asElement();
        kinds[this->string(element, "AXRole").value_or("?") + "/" + this->string(element, "AXSubrole").value_or("")] =
            {};
    }
    EXPECT_TRUE(kinds.contains("AXTextField/"));
    EXPECT_TRUE(kinds.contains("AXTextField/AXSecureTextField"));
    EXPECT_TRUE(kinds.contains("AXTextArea/"));
    EXPECT_TRUE(kinds.contains("AXButton/"));

    auto position = this->read(plain, "AXPosition");
    auto size = this->read(plain, "AXSize");
    ASSERT_TRUE(position && position->asPoint() && size && size->asSize());
    EXPECT_GT(size->asSize()->width, 0);
    EXPECT_GT(size->asSize()->height, 0);
    // An attribute the element lacks is attributeUnsupported, unlike noValue for a known one with
    // nothing in it.
    EXPECT_EQ(this->read(plain, "AXNoSuchAttribute").error(), AXError::attributeUnsupported);
}

TYPED_TEST(AccessibilityContract, ValueAndSelectionCountUtf16UnitsThroughEmojiAndCombiningMarks) {
    auto& ax = this->ax();
    // "e" + COMBINING ACUTE ACCENT, a face outside the Basic Multilingual Plane, "x": five UTF-16 units.
    const std::string text = "e\u0301\U0001F600x";
    this->world.type("plain", text);
    auto plain = this->focusOn("plain", "AXTextField");
    ASSERT_TRUE(plain);

    EXPECT_EQ(this->string(plain, "AXValue"), text);
    auto count = this->read(plain, "AXNumberOfCharacters");
    ASSERT_TRUE(count);
    EXPECT_EQ(count->asInteger(), 5);

    struct Case {
        AXTextRange range;
        std::string selected;
    };
    // Ranges count UTF-16 units: {1,3} covers the accent and both units of the face, {2,2} is the
    // face alone, and {4,0} and {5,0} are empty carets, the last at the very end.
    for (const auto& [range, selected] : {Case{{1, 3}, "\u0301\U0001F600"}, Case{{2, 2}, "\U0001F600"},
                                          Case{{0, 5}, text}, Case{{4, 0}, ""}, Case{{5, 0}, ""}}) {
        ASSERT_EQ(ax.setAttributeValue(plain, "AXSelectedTextRange", AXValue(range)), AXError::success);
        EXPECT_EQ(this->range(plain, "AXSelectedTextRange"), range) << range.location << "+" << range.length;
        EXPECT_EQ(this->string(plain, "AXSelectedText"), selected) << range.location << "+" << range.length;
    }
    auto face = ax.copyParameterizedAttributeValue(plain, "AXStringForRange", AXValue(AXTextRange{2, 2}));
    ASSERT_TRUE(face);
    EXPECT_EQ(face->asString() ? *face->asString() : "", "\U0001F600");
    // {4,2} runs one unit past the five, so it is an illegal argument, as is a parameter that is
    // not a range.
    EXPECT_EQ(ax.copyParameterizedAttributeValue(plain, "AXStringForRange", AXValue(AXTextRange{4, 2})).error(),
              AXError::illegalArgument);
    EXPECT_EQ(ax.copyParameterizedAttributeValue(plain, "AXStringForRange", AXValue("not a range")).error(),
              AXError::illegalArgument);

    // Typing at a caret after the face lands after the face, where the application itself sees it.
    ASSERT_EQ(ax.setAttributeValue(plain, "AXSelectedTextRange", AXValue(AXTextRange{4, 0})), AXError::success);
    ASSERT_EQ(ax.setAttributeValue(plain, "AXSelectedText", AXValue("y")), AXError::success);
    EXPECT_EQ(this->world.fieldText("plain"), "e\u0301\U0001F600yx");
    // Inserting the one-unit y at 4 moves the caret to 5, just after it.
    EXPECT_EQ(this->range(plain, "AXSelectedTextRange"), (AXTextRange{5, 0}));
}

TYPED_TEST(AccessibilityContract, AValueWriteLandsInTheFieldAndReadsBackWithTheCaretAfterIt) {
    auto& ax = this->ax();
    this->world.type("notes", "Hello");
    auto notes = this->focusOn("notes", "AXTextArea");
    ASSERT_TRUE(notes);
    // The field's value is settable, which the value write below relies on.
    EXPECT_EQ(ax.isAttributeSettable(notes, "AXValue"), true);

    const std::string written = "Hello world \U0001F600\nсо второй строкой";
    ASSERT_EQ(ax.setAttributeValue(notes, "AXValue", AXValue(written)), AXError::success);
    // The application applies the write in its own time, so the field's own text is awaited before
    // it is compared.
    EXPECT_TRUE(this->world.waitUntil([&] { return this->world.fieldText("notes") == written; }));
    EXPECT_EQ(this->string(notes, "AXValue"), written);
    // 12 + 2 for the face + 1 + 17.
    const std::int64_t units = 32;
    EXPECT_EQ(this->read(notes, "AXNumberOfCharacters")->asInteger(), units);
    // Writing the whole value leaves the caret as an empty range at its end, unit 32.
    EXPECT_EQ(this->range(notes, "AXSelectedTextRange"), (AXTextRange{units, 0}));

    // Replacing a selection keeps what is around it.
    ASSERT_EQ(ax.setAttributeValue(notes, "AXSelectedTextRange", AXValue(AXTextRange{6, 5})), AXError::success);
    ASSERT_EQ(ax.setAttributeValue(notes, "AXSelectedText", AXValue("there")), AXError::success);
    EXPECT_EQ(this->world.fieldText("notes"), "Hello there \U0001F600\nсо второй строкой");
    // {6,5} was the word world; there is also five units, so the caret lands at 6 + 5 = 11.
    EXPECT_EQ(this->range(notes, "AXSelectedTextRange"), (AXTextRange{11, 0}));
    // A boolean is not text, so the write is an illegal argument.
    EXPECT_EQ(ax.setAttributeValue(notes, "AXValue", AXValue(true)), AXError::illegalArgument);
}

TYPED_TEST(AccessibilityContract, APasswordFieldIsSecureAndNeverShowsItsText) {
    auto& ax = this->ax();
    this->world.type("password", "s3cret");
    auto password = this->focusOn("password", "AXTextField", "AXSecureTextField");
    ASSERT_TRUE(password);

    // The value reads as one bullet per character while the count stays the true six; selected
    // text gives no value, and a string for the whole range must not contain the secret.
    EXPECT_EQ(this->string(password, "AXValue"), "\u2022\u2022\u2022\u2022\u2022\u2022");
    EXPECT_EQ(this->read(password, "AXNumberOfCharacters")->asInteger(), 6);
    EXPECT_EQ(this->read(password, "AXSelectedText").error(), AXError::noValue);
    auto whole = ax.copyParameterizedAttributeValue(password, "AXStringForRange", AXValue(AXTextRange{0, 6}));
    ASSERT_TRUE(whole && whole->asString());
    EXPECT_EQ(whole->asString()->find("s3cret"), std::string::npos);
}

TYPED_TEST(AccessibilityContract, AnApplicationThatStopsAnsweringCostsOnlyTheMessagingTimeout) {
    auto& ax = this->ax();
    this->world.type("plain", "still here");
    auto plain = this->focusOn("plain", "AXTextField");
    ASSERT_TRUE(plain);
    // A timeout of 0.3 s for messages to this element; the read below must then take at least 250
    // ms and well under 2 s.
    ASSERT_EQ(ax.setMessagingTimeout(plain, 0.3f), AXError::success);

    this->world.stopAnswering();
    const auto start = this->world.now();
    auto value = this->read(plain, "AXValue");
    const auto waited = this->world.since(start);
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error(), AXError::cannotComplete);
    EXPECT_GE(waited, 250ms);
    EXPECT_LT(waited, 2s); // far less than the application stays silent
    // Writes fail the same way as reads while the application is silent.
    EXPECT_EQ(ax.setAttributeValue(plain, "AXValue", AXValue("lost")), AXError::cannotComplete);

    this->world.answerAgain();
    // Reads recover once the application answers again; the wait covers a real application that
    // needs time to come back.
    EXPECT_TRUE(this->world.waitUntil([&] { return this->string(plain, "AXValue") == "still here"; }));
}

TYPED_TEST(AccessibilityContract, AProcessWithoutAccessibilityHasAnElementWhoseReadsCannotComplete) {
    auto& ax = this->ax();
    // The process gets an application element carrying its pid even though it has no
    // accessibility, yet every read of it times out as cannotComplete after the 0.5 s limit.
    const auto pid = this->world.processWithoutAccessibility();
    ASSERT_GT(pid, 0);
    auto element = ax.applicationElement(pid);
    ASSERT_TRUE(element);
    EXPECT_EQ(ax.pid(element), pid);
    ASSERT_EQ(ax.setMessagingTimeout(element, 0.5f), AXError::success);
    EXPECT_EQ(this->read(element, "AXRole").error(), AXError::cannotComplete);
    EXPECT_EQ(this->read(element, "AXFocusedUIElement").error(), AXError::cannotComplete);
    // The system-wide element belongs to no process, so asking its pid is an illegal argument.
    EXPECT_EQ(ax.pid(ax.systemWideElement()).error(), AXError::illegalArgument);
}

TYPED_TEST(AccessibilityContract, TheSettableTestSaysWhatAWriteWouldChange) {
    auto& ax = this->ax();
    auto plain = this->focusOn("plain", "AXTextField");
    ASSERT_TRUE(plain);
    auto window = ax.elementAttribute(plain, "AXWindow");
    auto parent = ax.elementAttribute(plain, "AXParent");
    auto siblings = this->read(parent, "AXChildren");
    ASSERT_TRUE(siblings && siblings->asArray());
    AXElement button;
    // The button is found by role among plain's siblings, since no field name leads to its
    // element.
    for (const auto& child : *siblings->asArray())
        if (this->string(*child.asElement(), "AXRole") == "AXButton")
            button = *child.asElement();
    ASSERT_TRUE(button);

    EXPECT_EQ(ax.isAttributeSettable(plain, "AXValue"), true);
    EXPECT_EQ(ax.isAttributeSettable(plain, "AXSelectedTextRange"), true);
    EXPECT_EQ(ax.isAttributeSettable(plain, "AXSelectedText"), true);
    EXPECT_EQ(ax.isAttributeSettable(button, "AXValue"), false);
    EXPECT_EQ(ax.isAttributeSettable(window, "AXValue"), false);
    // An attribute the element lacks is an error, unlike a known attribute that simply cannot be
    // set.
    EXPECT_EQ(ax.isAttributeSettable(plain, "AXNoSuchAttribute").error(), AXError::attributeUnsupported);
    EXPECT_EQ(ax.isAttributeSettable(ax.systemWideElement(), "AXValue"), false);
    // Writing text to a button is a plain failure, unlike the illegalArgument given for a value of
    // the wrong type.
    EXPECT_EQ(ax.setAttributeValue(button, "AXValue", AXValue("typed")), AXError::failure);
}

TYPED_TEST(AccessibilityContract, TheBoundsOfARangeLieInsideTheField) {
    auto& ax = this->ax();
    this->world.type("plain", "bounds");
    auto plain = this->focusOn("plain", "AXTextField");
    ASSERT_TRUE(plain);
    auto position = this->read(plain, "AXPosition")->asPoint().value();
    auto size = this->read(plain, "AXSize")->asSize().value();
    const Rect field{position, size};

    // The rect of the first three units must have a size and lie within the field's frame from
    // AXPosition and AXSize.
    auto bounds = ax.copyParameterizedAttributeValue(plain, "AXBoundsForRange", AXValue(AXTextRange{0, 3}));
    ASSERT_TRUE(bounds && bounds->asRect());
    const auto rect = *bounds->asRect();
    EXPECT_GT(rect.size.width, 0);
    EXPECT_GT(rect.size.height, 0);
    EXPECT_GE(rect.minX(), field.minX());
    EXPECT_LE(rect.maxX(), field.maxX());
    EXPECT_GE(rect.minY(), field.minY());
    EXPECT_LE(rect.maxY(), field.maxY());
    // {5,9} runs past the six units of bounds, so it is an illegal argument; an unknown
    // parameterized attribute has its own error.
    EXPECT_EQ(ax.copyParameterizedAttributeValue(plain, "AXBoundsForRange", AXValue(AXTextRange{5, 9})).error(),
              AXError::illegalArgument);
    EXPECT_EQ(ax.copyParameterizedAttributeValue(plain, "AXNoSuchParameter", AXValue(AXTextRange{0, 1})).error(),
              AXError::parameterizedAttributeUnsupported);
}

TYPED_TEST(AccessibilityContract, AnObserverOfTheApplicationHearsTheFocusMoveOnTheMainExecutor) {
    auto& ax = this->ax();
    auto plain = this->focusOn("plain", "AXTextField");
    ASSERT_TRUE(plain);
    std::vector<std::pair<AXElement, std::string>> heard;
    bool allOnMain = true;
    // The callback notes whether it ran on the world's main executor; allOnMain stays true only if
    // every call did.
    auto observer = ax.createObserver(this->world.appPid, [&](const AXElement& element, const std::string& name) {
        allOnMain = allOnMain && this->world.main().isCurrent();
        heard.emplace_back(element, name);
    });
    ASSERT_TRUE(observer);
    auto application = ax.applicationElement(this->world.appPid);
    ASSERT_EQ((*observer)->addNotification(application, "AXFocusedUIElementChanged"), AXError::success);
    // Registering the same notification twice is refused, and an unknown name is reported as
    // unsupported.
    EXPECT_EQ((*observer)->addNotification(application, "AXFocusedUIElementChanged"),
              AXError::notificationAlreadyRegistered);
    EXPECT_EQ((*observer)->addNotification(application, "AXNoSuchNotification"), AXError::notificationUnsupported);

    auto notes = this->focusOn("notes", "AXTextArea");
    ASSERT_TRUE(notes);
    const auto heardNotes = [&] {
        return std::any_of(heard.begin(), heard.end(), [&](const auto& each) {
            return each.first == notes && each.second == "AXFocusedUIElementChanged";
        });
    };
    // Notifications arrive asynchronously, so the test waits until notes is heard among them.
    EXPECT_TRUE(this->world.waitUntil(heardNotes));
    EXPECT_TRUE(allOnMain);

    ASSERT_EQ((*observer)->removeNotification(application, "AXFocusedUIElementChanged"), AXError::success);
    // Removing twice is refused the same way registering twice was.
    EXPECT_EQ((*observer)->removeNotification(application, "AXFocusedUIElementChanged"),
              AXError::notificationNotRegistered);
    // A negative pid cannot have an observer and is an illegal argument.
    EXPECT_EQ(ax.createObserver(-1, [](auto&, auto&) {}).error(), AXError::illegalArgument);
}

} // namespace
} // namespace orvane::platform
