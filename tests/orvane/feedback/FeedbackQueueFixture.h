/*
 * Builds a FeedbackQueue over a real temporary directory through the simulated file system, and
 * scripts everything around it. The endpoint, principal, clock and sender are lambdas that read
 * the fixture's public fields on each call, so a test can change `endpoint`, `principal` or `now`
 * between steps without rebuilding the queue. The sender records every call and answers from the
 * `answers` deque. A held answer parks the send until `releaseHeld`. `runToEnd` spawns a task on
 * the virtual main queue and drains it, so each queue call finishes before the next assertion.
 * Tests call `makeQueue` again after changing `channel` or the marker file.
 */
#pragma once

// A feedback queue on a real temporary directory, with providers and a sender the test scripts, on virtual time.
#include "concurrency/Continuation.h"
#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"
#include "orvane/diagnostics/report/DiagnosticHistoryAttachmentDeletionFence.h"
#include "orvane/feedback/FeedbackQueue.h"
#include "orvane/feedback/FeedbackSendError.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "platform/sim/SimCrypto.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimProcess.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <sys/stat.h>

namespace orvane::testsupport {

// Two authenticated owners. Tests use them to check that one account's items never go with, or get
// purged by, the other's credentials.
inline const FeedbackPrincipal kQueueOwnerA{FeedbackPrincipal::Kind::authenticatedSubject,
                                            "0b2a0c6e-3b1f-4d5e-9a7c-aaaaaaaaaaaa"};
inline const FeedbackPrincipal kQueueOwnerB{FeedbackPrincipal::Kind::authenticatedSubject,
                                            "0b2a0c6e-3b1f-4d5e-9a7c-bbbbbbbbbbbb"};

class FeedbackQueueFixture : public ::testing::Test {
protected:
    // One scripted answer of the sender: success, a server status, or another failure; `hold` keeps the call open
    // until the test releases it.
    struct SenderAnswer {
        // An answer with no status and no transient flag means the send succeeds. This is also
        // what an empty deque yields.
        std::optional<int> status = std::nullopt;
        bool transient = false;
        bool hold = false;
    };
    struct SenderCall {
        std::string feedbackID;
        std::optional<std::filesystem::path> audio;
        std::string token;
    };

    FeedbackQueueFixture() { makeQueue(); }

    // The old queue is destroyed before the new one is built, so two queues never exist over the
    // same directory at once.
    void makeQueue() {
        queue_.reset();
        queue_ = std::make_unique<FeedbackQueue>(FeedbackQueue::Dependencies{
            .files = files,
            .directory = files.feedbackQueueDirectory(),
            .endpointProvider = [this]() -> concurrency::Task<std::optional<FeedbackQueueEndpoint>> {
                co_return endpoint;
            },
            .principalProvider = [this]() -> concurrency::Task<std::optional<FeedbackPrincipal>> {
                co_return principal;
            },
            .sender = [this](FeedbackSubmission submission, std::optional<std::filesystem::path> audio,
                             FeedbackQueueEndpoint to) { return send(std::move(submission), std::move(audio), to); },
            .now = [this] { return now; },
            .fence = fence,
            .crypto = crypto,
            .channel = channel,
            .logger = platform::Logger(log, "com.varnel.dictation.dev", "feedback")});
    }

    FeedbackQueue& queue() { return *queue_; }

    // The call is recorded before its answer is consumed, so a held send already shows in `calls`.
    // If both are set, a status wins over `transient`, because it throws first: the status becomes
    // a server error carrying that code, and `transient` becomes a generic runtime error.
    concurrency::Task<void> send(FeedbackSubmission submission, std::optional<std::filesystem::path> audio,
                                 FeedbackQueueEndpoint to) {
        calls.push_back({submission.feedbackID(), audio, to.token});
        SenderAnswer answer = answers.empty() ? SenderAnswer{} : answers.front();
        if (!answers.empty()) {
            answers.pop_front();
        }
        if (answer.hold) {
            co_await concurrency::withContinuation<void>(
                [this](concurrency::Continuation<void> resume) { held.push_back(std::move(resume)); });
        }
        if (answer.status) {
            throw FeedbackSendError::server(*answer.status);
        }
        if (answer.transient) {
            throw std::runtime_error("connection lost");
        }
    }

    // Resumes the oldest parked send. A test must only call this after a held answer has actually
    // been reached.
    void releaseHeld() {
        auto resume = std::move(held.front());
        held.pop_front();
        resume.resume();
    }

    // The fingerprint is "fp-" followed by the token. For example, "token-a" gives "fp-token-a",
    // so changing the token changes the fingerprint that a 401 block is compared against.
    FeedbackQueueEndpoint endpointFor(const FeedbackPrincipal& owner, std::string token) {
        return {"https://api.example.com/v1/feedback", token, owner, "fp-" + token};
    }

    FeedbackSubmission submission(std::string id, std::string text = "комментарий") {
        return FeedbackSubmission({.feedbackID = std::move(id),
                                   .requestID = "99999999-8888-4777-8666-555544443333",
                                   .friendCode = "ABC-234",
                                   .text = std::move(text)});
    }

    QueuedFeedback item(std::string id, std::optional<FeedbackPrincipal> owner = kQueueOwnerA) {
        return {.submission = submission(std::move(id)),
                .audioFilePath = std::nullopt,
                .ownerPrincipal = std::move(owner),
                .createdAt = ReferenceDate::fromWall(now),
                .authBlock = std::nullopt};
    }

    std::filesystem::path directory() const { return files.feedbackQueueDirectory(); }
    std::filesystem::path fileOf(const std::string& id) const { return directory() / (id + ".json"); }
    bool exists(const std::string& id) const { return std::filesystem::exists(fileOf(id)); }

    // Fails the test, listing the pending work, if the task has not finished once virtual time is
    // idle. An unreleased held send is the usual cause.
    template <class T>
    T runToEnd(concurrency::Task<T> task) {
        auto handle = concurrency::spawn(time.main(), std::move(task));
        time.runUntilIdle();
        EXPECT_TRUE(handle.isDone()) << time.describePendingWork();
        return handle.get();
    }

    std::size_t logged(std::string_view message) const { return log.withMessage(message).size(); }

    concurrency::VirtualTime time;
    testsupport::TemporaryDirectory temporary;
    platform::sim::SimFileSystem fileSystem{temporary.path()};
    platform::sim::SimProcess process;
    platform::sim::SimCrypto crypto;
    platform::sim::SimLog log;
    // Declared after the simulated file system, process and crypto it is built from. Members
    // initialise in declaration order.
    PrivateFileBoundary files{fileSystem, process, crypto};
    DiagnosticHistoryAttachmentDeletionFence fence{platform::Logger(log, "com.varnel.dictation.dev", "diagnostics")};
    // A fixed wall instant. Tests move it forward to age items past expiry.
    concurrency::WallInstant now = std::chrono::sys_days(std::chrono::year(2026) / 3 / 12);
    std::optional<FeedbackQueueEndpoint> endpoint = endpointFor(kQueueOwnerA, "token-a");
    std::optional<FeedbackPrincipal> principal = kQueueOwnerA;
    std::optional<AppChannel> channel = AppChannel::dev;
    std::deque<SenderAnswer> answers;
    std::vector<SenderCall> calls;
    std::deque<concurrency::Continuation<void>> held;

private:
    // Held through a pointer so `makeQueue` can replace it mid-test.
    std::unique_ptr<FeedbackQueue> queue_;
};

} // namespace orvane::testsupport
