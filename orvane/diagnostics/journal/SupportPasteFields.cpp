/*
 * Copies the six paste verification fields it knows into a fresh set under their support_ names.
 * sanitizedSupportFields then drops any field whose value fails the support checks.
 */
#include "orvane/diagnostics/journal/SupportPasteFields.h"

#include "orvane/diagnostics/journal/SupportFieldEncoding.h"

#include <array>
#include <string_view>
#include <utility>

namespace orvane {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kPasteFieldNames = {{
    {"verify_verdict", "support_paste_verdict"},
    {"verify_reason", "support_paste_reason"},
    {"verify_clipboard_restore", "support_paste_restore"},
    {"verify_retry_count", "support_paste_retry_count"},
    {"verify_dispatch_app_matches", "support_paste_frontmost_matches"},
    {"verify_payload_matches_before_restore", "support_paste_payload_matches_before_restore"},
}};

} // namespace

DiagnosticFields supportPasteFields(const DiagnosticFields& verificationFields) {
    DiagnosticFields renamed;
    // Missing source keys are skipped. For example, {verify_verdict: verified, verify_extra: x}
    // yields only {support_paste_verdict: verified}.
    for (const auto& [source, journal] : kPasteFieldNames) {
        if (const auto found = verificationFields.find(source); found != verificationFields.end()) {
            renamed.emplace(journal, found->second);
        }
    }
    return sanitizedSupportFields(renamed);
}

} // namespace orvane
