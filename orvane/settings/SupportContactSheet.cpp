/*
 * Holds what the support sheet shows, derives the identifier from the signed-in account and runs
 * the close callback at most once.
 */
#include "orvane/settings/SupportContactSheet.h"

#include "orvane/account/AccountEmailRules.h"
#include "platform/Uuid.h"

namespace orvane {

SupportContactSheet::SupportContactSheet(std::string supportAddress, std::optional<std::string> supportIdentifier,
                                         std::function<void()> onClose)
    : supportAddress_(std::move(supportAddress)), supportIdentifier_(std::move(supportIdentifier)),
      onClose_(std::move(onClose)) {}

std::optional<std::string> SupportContactSheet::identifierFor(const std::optional<platform::Uuid>& signedInAccount,
                                                              bool sessionIsRetired, platform::Crypto& crypto) {
    // A retired sign-in yields no identifier even when an account id is present. Otherwise the
    // digest decides, also when there is no account.
    if (sessionIsRetired)
        return std::nullopt;
    return supportSubjectDigest(signedInAccount, crypto);
}

void SupportContactSheet::done() {
    if (closed_)
        return;
    // The flag is set before the callback, so a re-entrant done() from inside onClose returns at
    // once.
    closed_ = true;
    // The host may let go of the sheet inside onClose: nothing of it is touched afterwards.
    const auto onClose = onClose_;
    if (onClose)
        onClose();
}

} // namespace orvane
