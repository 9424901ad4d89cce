#pragma once

#include "orvane/history/HistoryWriteLease.h"
#include "orvane/session/rules/RecoverableWorkPolicy.h"
#include "platform/Uuid.h"

#include <memory>
#include <string>

// What the session coordinator's cloud delivery and protection members name in its header, kept light.
namespace orvane {
namespace concurrency {
class MainExecutor;
class SerialQueue;
} // namespace concurrency
namespace platform {
struct NetworkPath;
class NetworkPathMonitorFactory;
} // namespace platform

class AudioCaptureRecoveryLease;
class CaptureRecoveryPrivacyDiscards;
class DictationSessionCoordinator;
class OpenAITranscriptionClient;
struct CloudReceiptChoice;

// How a replay pass goes on after one record.
enum class CloudReplayOutcome { nextRecord, endPass };

// What one record's steps of a pass share once the account's credential is known. The coordinator is held weakly
// and looked up again after every wait.
struct CloudReplayContext {
    std::weak_ptr<DictationSessionCoordinator> weak;
    HistoryWriteLease lease;
    platform::Uuid generation;
    std::shared_ptr<OpenAITranscriptionClient> client;
    std::string bearerToken;
};

} // namespace orvane
