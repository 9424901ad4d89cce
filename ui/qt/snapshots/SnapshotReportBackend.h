#pragma once

#include "platform/network/HttpSession.h"

#include <functional>
#include <memory>
#include <vector>

namespace orvane::ui {

// A backend in memory for the report sheet's snapshots: every request is acknowledged as a technical report
// ({"ok": true, "report_id": its "X-Request-ID"}). While held, answers wait until `release`; nothing leaves the
// machine. Main thread.
class SnapshotReportBackend final : public platform::HttpSession,
                                    public std::enable_shared_from_this<SnapshotReportBackend> {
public:
    const platform::HttpSessionConfiguration& configuration() const override { return configuration_; }
    std::shared_ptr<platform::HttpTask> startTask(platform::HttpRequest request, concurrency::Executor& executor,
                                                  platform::HttpTaskDelegate delegate = {}) override;
    void finishTasksAndInvalidate() override { invalidated_ = true; }
    void invalidateAndCancel() override { invalidated_ = true; }
    bool isInvalidated() const override { return invalidated_; }

    void hold() { held_ = true; }
    // Answers every held request.
    void release();

private:
    platform::HttpSessionConfiguration configuration_;
    bool invalidated_ = false;
    bool held_ = false;
    std::uint64_t nextTask_ = 1;
    std::vector<std::function<void()>> heldAnswers_;
};

} // namespace orvane::ui
