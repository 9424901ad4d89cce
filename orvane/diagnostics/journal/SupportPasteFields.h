#pragma once

#include "orvane/diagnostics/trace/DiagnosticFields.h"

namespace orvane {

// The paste verification fields of a delivery under their journal names ("verify_verdict" becomes
// "support_paste_verdict", and so on for the reason, the clipboard restore, the retry count, whether the frontmost
// application matched at dispatch and whether the pasteboard still held the payload before the restore), passed
// through the support field checks. Keys outside these six are never copied. Pure.
DiagnosticFields supportPasteFields(const DiagnosticFields& verificationFields);

} // namespace orvane
