#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {
class Workspace;
}

namespace orvane::ClipboardForensicsRuntime {

// Clipboard managers that record what is copied, in the order logs list them: the original platform's bundle
// identifiers, then the Linux identities (the clipboard-manager family).
const std::vector<std::string_view>& knownClipboardManagerBundleIDs();

// The known managers that run now, in the table's order (not launch order), each once. Main thread.
std::vector<std::string> runningClipboardManagers(const platform::Workspace& workspace);

// Joined with a comma and no space, as the logs print the list.
std::string joinedManagerList(const std::vector<std::string>& managers);

} // namespace orvane::ClipboardForensicsRuntime
