#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane {
class DiagnosticAttachmentTransport;
class DiagnosticHistoryAttachmentDeletionFence;

// What the report sheets' attachment uploaders are made with, installed by the runtime: the process's one deletion
// fence, the transport (the feedback client) whose strict sends deliver the items, the installation's friend code (made
// when missing) and the build number.
struct HistoryAttachmentRuntime {
    DiagnosticHistoryAttachmentDeletionFence& fence;
    std::shared_ptr<const DiagnosticAttachmentTransport> client;
    std::function<std::string()> friendCode;
    std::optional<std::string> clientBuild;
};

} // namespace orvane
