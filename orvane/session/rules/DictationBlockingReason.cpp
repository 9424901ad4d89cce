/*
 * Converts dictation blocking reasons to and from their raw text through one row table, so both
 * directions read the same three pairs, and lists every case separately in declaration order.
 */
#include "orvane/session/rules/DictationBlockingReason.h"

#include "orvane/records/RawValueTable.h"

namespace orvane {
namespace {

// Each raw text equals its case name; a new case needs a row here, an entry in the list below and
// both array sizes raised.
constexpr std::array<rawvalues::Row<DictationBlockingReason>, 3> kBlockingReasonRows = {{
    {DictationBlockingReason::accessibilityPermission, "accessibilityPermission"},
    {DictationBlockingReason::microphonePermission, "microphonePermission"},
    {DictationBlockingReason::hotkeyRegistration, "hotkeyRegistration"},
}};

} // namespace

const std::array<DictationBlockingReason, 3>& allDictationBlockingReasons() {
    static constexpr std::array<DictationBlockingReason, 3> all = {DictationBlockingReason::accessibilityPermission,
                                                                   DictationBlockingReason::microphonePermission,
                                                                   DictationBlockingReason::hotkeyRegistration};
    return all;
}

std::string_view rawValue(DictationBlockingReason reason) {
    return rawvalues::rawOf(kBlockingReasonRows, reason);
}

std::optional<DictationBlockingReason> dictationBlockingReasonFromRaw(std::string_view raw) {
    return rawvalues::fromRaw(kBlockingReasonRows, raw);
}

} // namespace orvane
