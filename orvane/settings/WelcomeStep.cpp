/*
 * modeSentence reads the stored recording mode anew on each call through the kept defaults
 * reference, which must outlive the step; continueTapped only forwards to its callback when one is
 * set.
 */
#include "orvane/settings/WelcomeStep.h"

#include "orvane/capture/hotkey/RecordingActivationMode.h"

namespace orvane {

WelcomeStep::WelcomeStep(const ChannelDefaults& defaults, std::function<void()> onContinue)
    : defaults_(defaults), onContinue_(std::move(onContinue)) {}

std::string_view WelcomeStep::modeSentence() const {
    return loadRecordingActivationMode(defaults_) == RecordingActivationMode::holdToTalk ? kHoldToTalkSentence
                                                                                         : kTapToggleSentence;
}

void WelcomeStep::continueTapped() const {
    if (onContinue_)
        onContinue_();
}

} // namespace orvane
