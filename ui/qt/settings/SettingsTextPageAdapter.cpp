/*
 * Turns the Text settings page, reached through the shared settings view, into Qt values for QML,
 * and sends QML's clicks, focus and key presses back to it. Every getter reads the page again on
 * each call. A single changed signal, raised by the view's change callback or by a theme
 * appearance change, therefore refreshes every bound property at once. The spoken sentence is
 * rebuilt as Qt rich text from its plain text and its marked spans, coloured from theme tokens.
 * Card and menu actions take indexes into the lists as last read, and those indexes are resolved
 * against the page when the call arrives.
 */
#include "ui/qt/settings/SettingsTextPageAdapter.h"

#include "orvane/settings/TavrinSettingsView.h"
#include "ui/qt/kit/Theme.h"
#include "ui/qt/settings/SettingsPickerData.h"

#include <algorithm>

namespace orvane::ui {

namespace {

// Shared by both choice menus so the greeting and quotes maps have the same keys. Rows keep the
// menu's order, so a row's position in "rows" is the index that clickMenuRow later receives.
template <class T>
QVariantMap textChoiceMenuMap(const TavrinTextChoiceMenu<T>& menu) {
    QVariantList rows;
    for (const auto& row : menu.rows())
        rows.append(QVariantMap{
            {"title", QString::fromStdString(row.title)}, {"checked", row.checked}, {"enabled", row.enabled}});
    return {
        {"buttonTitle", QString::fromStdString(menu.buttonTitle())},
        {"accessibilityLabel", QString::fromStdString(menu.accessibilityLabel())},
        {"open", *menu.isPresented()},
        {"rows", rows},
    };
}

// The fragment is HTML-escaped before it is wrapped, so a '<' or '&' in the sentence shows as text
// instead of breaking the font, s or u markup. Any mark other than struckThrough is drawn
// underlined in the accent colour.
QString textSpanMarkup(std::string_view fragment, TextStyleExampleMark mark, const QString& struckColor,
                       const QString& underlinedColor) {
    const QString text = settingsText(fragment).toHtmlEscaped();
    return mark == TextStyleExampleMark::struckThrough
               ? QStringLiteral("<font color=\"%1\"><s>%2</s></font>").arg(struckColor, text)
               : QStringLiteral("<font color=\"%1\"><u>%2</u></font>").arg(underlinedColor, text);
}

} // namespace

// The members are initialised in declaration order, so view_ is already set when its onChange is
// subscribed. The subscription is kept as a member for the adapter's lifetime, and its callback
// only re-emits changed for QML to re-read.
SettingsTextPageAdapter::SettingsTextPageAdapter(std::shared_ptr<TavrinSettingsView> view, const Theme& theme,
                                                 QObject* parent)
    : QObject(parent), view_(std::move(view)), theme_(theme),
      subscription_(view_->onChange([this] { Q_EMIT changed(); })) {
    // An appearance change alters no page state, but it can alter the theme colours that
    // spokenSentence bakes into its markup, so it is forwarded as the same changed signal.
    connect(&theme_, &Theme::appearanceChanged, this, &SettingsTextPageAdapter::changed);
}

SettingsTextPageAdapter::~SettingsTextPageAdapter() = default;

QVariantMap SettingsTextPageAdapter::texts() const {
    using Page = TavrinSettingsTextPage;
    return {
        {"title", settingsText(Page::kTitle)},
        {"introduction", settingsText(Page::kIntroduction)},
        {"modeCaption", settingsText(Page::kModeCaption)},
        {"modeNote", settingsText(Page::kModeNote)},
        {"styleSection", settingsText(Page::kStyleSectionTitle)},
        {"greetingTitle", settingsText(Page::kGreetingTitle)},
        {"greetingCaption", settingsText(Page::kGreetingCaption)},
        {"quotesTitle", settingsText(Page::kQuotesTitle)},
        {"quotesCaption", settingsText(Page::kQuotesCaption)},
        {"lowercaseTitle", settingsText(Page::kLowercaseTitle)},
        {"lowercaseCaption", settingsText(Page::kLowercaseCaption)},
        {"lowercaseAccessibility", settingsText(Page::kLowercaseAccessibilityLabel)},
        {"exampleSection", settingsText(Page::kExampleSectionTitle)},
        {"spokenHeader", settingsText(Page::kSpokenHeader)},
        {"exampleIdentifier", settingsText(Page::kExampleIdentifier)},
        {"legend", settingsText(Page::kLegend)},
    };
}

bool SettingsTextPageAdapter::showsModeBlock() const {
    return view_->textPage().showsModeBlock();
}

QVariantList SettingsTextPageAdapter::modeCards() const {
    QVariantList cards;
    // The cards are rebuilt from the page on each read. Their list position is the index that
    // clickModeCard and focusModeCard later receive.
    for (const auto& card : view_->textPage().modeCards())
        cards.append(QVariantMap{
            {"mode", settingsText(rawValue(card.mode))},
            {"title", QString::fromStdString(card.title)},
            {"description", QString::fromStdString(card.description)},
            {"selected", card.selected},
            {"focused", card.focused},
            {"symbol", settingsText(card.symbol)},
            {"symbolColor", settingsText(card.symbolColor)},
            {"borderColor", settingsText(card.borderColor)},
            {"borderWidth", card.borderWidth},
            {"accessibilityValue", settingsText(card.accessibilityValue)},
        });
    return cards;
}

QVariantMap SettingsTextPageAdapter::greetingMenu() const {
    return textChoiceMenuMap(view_->textPage().greetingMenu());
}

QVariantMap SettingsTextPageAdapter::quotesMenu() const {
    return textChoiceMenuMap(view_->textPage().quotesMenu());
}

bool SettingsTextPageAdapter::lowercase() const {
    return view_->textPage().lowercaseSwitch();
}

// Walks the spans in offset order, alternating escaped plain text and marked fragments. For
// example, with text "abcdef" and spans at offset 3 length 2 and offset 1 length 1, the sort puts
// offset 1 first. The loop emits "a", a marked "b", "c", a marked "de", and then the tail "f". A
// span starting before the end of the previous one, such as offset 4 after "de" ended at 5, is
// skipped.
QString SettingsTextPageAdapter::spokenSentence() const {
    const TextStyleExampleSource source = view_->textPage().spokenSentence();
    // Copied so the spans can be sorted without touching the page's source.
    std::vector<TextStyleExampleSpan> spans = source.spans;
    std::ranges::sort(spans, {}, &TextStyleExampleSpan::offset);
    // Struck in the secondary text colour, corrected in the accent.
    const QString struck = theme_.token("textSecondary").name(QColor::HexArgb);
    const QString underlined = theme_.token("accent").name(QColor::HexArgb);
    QString markup;
    std::size_t at = 0;
    const std::string_view text = source.text;
    for (const auto& span : spans) {
        if (span.offset < at)
            continue; // overlapping marks are not expected; the first one wins
        markup += settingsText(text.substr(at, span.offset - at)).toHtmlEscaped();
        markup += textSpanMarkup(source.fragment(span), span.mark, struck, underlined);
        // at marks the first character not yet emitted. After the loop, substr(at) adds whatever
        // follows the last mark, or the whole text when there are no spans.
        at = span.offset + span.length;
    }
    markup += settingsText(text.substr(at)).toHtmlEscaped();
    return markup;
}

QString SettingsTextPageAdapter::resultHeader() const {
    return QString::fromStdString(view_->textPage().resultHeader());
}

QString SettingsTextPageAdapter::result() const {
    return QString::fromStdString(view_->textPage().result());
}

QString SettingsTextPageAdapter::hiddenResult() const {
    return QString::fromStdString(view_->textPage().hiddenResult());
}

bool SettingsTextPageAdapter::legendVisible() const {
    return view_->textPage().legendVisible();
}

// The cards are re-read so the index maps to the mode at its current position. An index outside
// the list does nothing.
void SettingsTextPageAdapter::clickModeCard(int index) {
    const auto cards = view_->textPage().modeCards();
    if (index >= 0 && static_cast<std::size_t>(index) < cards.size())
        view_->textPage().clickModeCard(cards[static_cast<std::size_t>(index)].mode);
}

// Unlike a click, an index outside the list is not ignored here: it clears the focus, which is how
// -1 reaches the page.
void SettingsTextPageAdapter::focusModeCard(int index) {
    const auto cards = view_->textPage().modeCards();
    if (index >= 0 && static_cast<std::size_t>(index) < cards.size())
        view_->textPage().focusModeCard(cards[static_cast<std::size_t>(index)].mode);
    else
        view_->textPage().focusModeCard(std::nullopt);
}

void SettingsTextPageAdapter::pressReturn(bool withModifiers) {
    view_->textPage().pressReturn(withModifiers);
}

// A menu name other than the two known ones is ignored.
void SettingsTextPageAdapter::clickMenuButton(const QString& menu) {
    TavrinSettingsTextPage& page = view_->textPage();
    if (menu == QLatin1String("greeting"))
        page.greetingMenu().clickButton();
    else if (menu == QLatin1String("quotes"))
        page.quotesMenu().clickButton();
}

void SettingsTextPageAdapter::clickMenuRow(const QString& menu, int index) {
    // Rejected before the cast, since a negative int cast to std::size_t would wrap to a huge row
    // index. The upper bound is left to the menu.
    if (index < 0)
        return;
    TavrinSettingsTextPage& page = view_->textPage();
    if (menu == QLatin1String("greeting"))
        page.greetingMenu().clickRow(static_cast<std::size_t>(index));
    else if (menu == QLatin1String("quotes"))
        page.quotesMenu().clickRow(static_cast<std::size_t>(index));
}

// Both menus are dismissed regardless of which one is open, so one outside click or Escape closes
// either.
void SettingsTextPageAdapter::dismissMenus() {
    view_->textPage().greetingMenu().dismiss();
    view_->textPage().quotesMenu().dismiss();
}

void SettingsTextPageAdapter::setLowercase(bool on) {
    view_->textPage().setLowercaseSwitch(on);
}

} // namespace orvane::ui
