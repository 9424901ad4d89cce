/*
 * Builds the bridge's error from its failure code, attaching a fixed message for each code.
 */
#include "orvane/account/BrowserAppSessionBridgeError.h"

namespace orvane {
namespace {

const char* bridgeFailureText(BrowserAppSessionBridgeFailure code) {
    switch (code) {
    case BrowserAppSessionBridgeFailure::unavailable:
        return "the website's app-session service is unavailable";
    case BrowserAppSessionBridgeFailure::changedAccount:
        return "the account changed during the app-session hand-over";
    }
    // Reached only for a code outside the two listed values.
    return "app-session hand-over failed";
}

} // namespace

BrowserAppSessionBridgeError::BrowserAppSessionBridgeError(BrowserAppSessionBridgeFailure code)
    : CodedError(code, bridgeFailureText(code)) {}

} // namespace orvane
