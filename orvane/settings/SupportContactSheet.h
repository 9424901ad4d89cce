#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {
namespace platform {
class Crypto;
struct Uuid;
} // namespace platform

// The name the support sheet is drawn under; its view model is a std::shared_ptr<SupportContactSheet>.
inline constexpr std::string_view kSupportContactSheetViewName = "settings.supportContactSheet";

// The small sheet that tells the user how to write to support: the support address with its copy button and, while
// an account is signed in, the client identifier (a digest naming the account to support, not its id) with its own
// copy button and a hint to add it to the message. The copy buttons are the design kit's; the sheet holds nothing but
// what it shows and its close. Main thread.
class SupportContactSheet {
public:
    static constexpr std::string_view kTitle = "Написать в поддержку";
    static constexpr std::string_view kLead = "Напишите нам из удобной вам почты.";
    static constexpr std::string_view kCopyAddressHelp = "Скопировать почту";
    static constexpr std::string_view kIdentifierLabel = "ID клиента";
    static constexpr std::string_view kCopyIdentifierHelp = "Скопировать полный ID клиента";
    static constexpr std::string_view kIdentifierHint =
        "Добавьте ID к письму — так мы быстрее найдём ваш аккаунт. Кнопка копирует его целиком.";
    static constexpr std::string_view kDoneTitle = "Готово";

    // Layout: a leading-aligned column exactly 460 wide, spacing 20, inset 24; the card inside it spacing 16, inset
    // 16, on the window background with corners of radius 12; the identifier cut in its middle within 170.
    static constexpr double kWidth = 460;
    static constexpr double kSpacing = 20;
    static constexpr double kInset = 24;
    static constexpr double kCardSpacing = 16;
    static constexpr double kCardInset = 16;
    static constexpr double kCardCornerRadius = 12;
    static constexpr std::string_view kCardFill = "windowBackground";
    static constexpr double kIdentifierWidth = 170;
    static constexpr double kTitleSize = 20;
    static constexpr double kLeadSize = 13;
    static constexpr double kAddressSize = 14;
    static constexpr double kIdentifierLabelSize = 13;
    static constexpr double kIdentifierSize = 12; // monospaced
    static constexpr double kHintSize = 12;

    // `supportAddress` is the build's support e-mail address, shown and copied as configured; `supportIdentifier`
    // none hides the identifier block.
    SupportContactSheet(std::string supportAddress, std::optional<std::string> supportIdentifier,
                        std::function<void()> onClose);

    // The identifier the host passes: the support digest of the signed-in account, none without one or while its
    // sign-in is retired.
    static std::optional<std::string> identifierFor(const std::optional<platform::Uuid>& signedInAccount,
                                                    bool sessionIsRetired, platform::Crypto& crypto);

    const std::string& supportAddress() const { return supportAddress_; }
    const std::optional<std::string>& supportIdentifier() const { return supportIdentifier_; }
    bool showsIdentifier() const { return supportIdentifier_.has_value(); }

    // "Готово" and Escape: `onClose`, once, however often they are pressed before the sheet goes.
    void done();

private:
    std::string supportAddress_;
    std::optional<std::string> supportIdentifier_;
    std::function<void()> onClose_;
    bool closed_ = false;
};

} // namespace orvane
