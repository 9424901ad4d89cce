#include "ReadyResultOutboxTestSupport.h"

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::testsupport {
namespace {

using Step = ReadyResultOutboxStep;

enum class ChildEnd { killed, finished, failed };

// Every operation is run in a child process that kills itself with SIGKILL at one point between its file changes:
// the first point on the first run, the second on the next, until a run finishes. After each kill the parent opens
// the outbox afresh, as the next launch would, and checks what it finds.
class ReadyResultOutboxCrashSafetyTest : public OutboxFixture {
protected:
    ChildEnd runKilledAt(int stopAt, const std::function<void()>& operation) {
        std::fflush(nullptr);
        const ::pid_t child = ::fork();
        if (child == 0) {
            int reached = 0;
            onStep_ = [&](Step step) {
                if (step != Step::audioChunkRead && ++reached == stopAt) {
                    ::kill(::getpid(), SIGKILL);
                }
            };
            try {
                operation();
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
            return ChildEnd::killed;
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildEnd::finished : ChildEnd::failed;
    }

    // Runs the operation killed at every point in turn; `check` sees the state after each kill, `reset` rebuilds the
    // starting state before each run. Returns how many points the operation has.
    int killAtEveryStep(const std::function<void()>& reset, const std::function<void()>& operation,
                        const std::function<void(int)>& check) {
        for (int stopAt = 1; stopAt < 32; ++stopAt) {
            reset();
            const ChildEnd end = runKilledAt(stopAt, operation);
            if (end == ChildEnd::finished) {
                return stopAt - 1;
            }
            EXPECT_EQ(end, ChildEnd::killed) << "the operation failed before point " << stopAt;
            SCOPED_TRACE("killed at point " + std::to_string(stopAt));
            check(stopAt);
        }
        ADD_FAILURE() << "the operation never finished";
        return 0;
    }

    void resetOutbox(const std::vector<ReadyResultOutboxPayload>& staged) {
        fs::remove_all(outboxDirectory());
        fs::remove_all(legacyDirectory());
        for (const ReadyResultOutboxPayload& payload : staged) {
            commit(payload);
        }
    }

    // A writer that dies halfway through its temporary, as a crash inside an atomic write would.
    ReadyResultOutboxIO::Writer writerDyingInside(const std::string& targetName) {
        const auto atomic = outbox().atomicWriter();
        return [atomic, targetName](std::span<const std::uint8_t> bytes, const fs::path& target, const fs::path& root) {
            if (target.filename() == targetName) {
                const fs::path temporary =
                    target.parent_path() / ".tavrin-atomic-0e1f2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b.tmp";
                const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                [[maybe_unused]] const auto written = ::write(descriptor, bytes.data(), bytes.size() / 2);
                ::kill(::getpid(), SIGKILL);
            }
            atomic(bytes, target, root);
        };
    }

    void expectNoTemporaries() {
        for (const std::string& name : outboxNames(outboxDirectory())) {
            EXPECT_FALSE(name.starts_with(".tavrin-atomic-")) << name;
        }
    }
};

TEST_F(ReadyResultOutboxCrashSafetyTest, ACommitKilledAnywhereLeavesTheOldOrTheNewRecordAndTheNextCommitCompletesIt) {
    const ReadyResultOutboxPayload other = outboxPayload(2);
    const ReadyResultOutboxPayload payload = outboxPayload(1);
    const int points = killAtEveryStep(
        [&] { resetOutbox({other}); }, [&] { commit(payload); },
        [&](int) {
            const ReadyResultOutboxInventory found = inventory();
            EXPECT_TRUE(found.corruptRequestIDs.empty());
            EXPECT_EQ(found.unknownEntryCount, 0u);
            const bool done = found.committed.size() == 2;
            EXPECT_TRUE(done || found.committed == std::vector{other.entry});
            const ReadyResultOutboxStage again = commit(payload);
            EXPECT_EQ(again, done                                ? ReadyResultOutboxStage::alreadyCommitted
                             : found.audioOnlyRequestIDs.empty() ? ReadyResultOutboxStage::committed
                                                                 : ReadyResultOutboxStage::repairedAudioOnly);
            EXPECT_EQ(inventory().committed, (std::vector{payload.entry, other.entry}));
            EXPECT_EQ(outbox().loadStaged(payload.entry.id, accountRoot_, kNamespace), payload);
        });
    EXPECT_EQ(points, 3); // lock taken, audio written, sidecar written
}

TEST_F(ReadyResultOutboxCrashSafetyTest, ACommitKilledInsideAnAtomicWriteLeavesATemporaryTheNextOpenRemoves) {
    const ReadyResultOutboxPayload payload = outboxPayload(1);
    for (const std::string& dying : {outboxName(1, ".m4a"), outboxName(1, ".json")}) {
        SCOPED_TRACE(dying);
        resetOutbox({outboxPayload(2)});
        const ChildEnd end = runKilledAt(
            0, [&] { outbox().commit(payload, accountRoot_, kNamespace, writerDyingInside(dying), capacity()); });
        ASSERT_EQ(end, ChildEnd::killed);
        const ReadyResultOutboxInventory found = inventory();
        expectNoTemporaries();
        EXPECT_TRUE(found.corruptRequestIDs.empty());
        EXPECT_EQ(found.committed, std::vector{outboxPayload(2).entry});
        EXPECT_EQ(found.audioOnlyRequestIDs.size(), dying.ends_with(".json") ? 1u : 0u);
        commit(payload);
        EXPECT_EQ(outbox().loadStaged(payload.entry.id, accountRoot_, kNamespace), payload);
    }
}

TEST_F(ReadyResultOutboxCrashSafetyTest, ARemovalKilledAnywhereLeavesARecordOrAResidueThatTheNextRemovalTakes) {
    const ReadyResultOutboxPayload payload = outboxPayload(1);
    const ReadyResultOutboxPayload other = outboxPayload(2);
    const int points = killAtEveryStep(
        [&] {
            resetOutbox({payload, other});
        },
        [&] { outbox().remove(payload, accountRoot_, kNamespace); },
        [&](int) {
            const ReadyResultOutboxInventory found = inventory();
            EXPECT_TRUE(found.corruptRequestIDs.empty());
            const bool stillStaged = found.committed.size() == 2;
            EXPECT_TRUE(stillStaged || found.committed == std::vector{other.entry});
            EXPECT_TRUE(stillStaged ? found.audioOnlyRequestIDs.empty() : found.audioOnlyRequestIDs.size() <= 1u);
            outbox().remove(payload, accountRoot_, kNamespace);
            const ReadyResultOutboxInventory after = inventory();
            EXPECT_EQ(after.committed, std::vector{other.entry});
            EXPECT_TRUE(after.audioOnlyRequestIDs.empty());
        });
    EXPECT_EQ(points, 3); // lock taken, sidecar removed, audio removed
}

TEST_F(ReadyResultOutboxCrashSafetyTest, StrippingKilledAnywhereKeepsEveryEntryAndARepeatFinishesIt) {
    const ReadyResultOutboxPayload first = outboxPayload(1);
    const ReadyResultOutboxPayload second = outboxPayload(2);
    const std::set<platform::Uuid> both{first.entry.id, second.entry.id};
    const int points = killAtEveryStep(
        [&] {
            resetOutbox({first, second});
        },
        [&] { maintenance().stripAudio(both, accountRoot_, kNamespace); },
        [&](int) {
            const ReadyResultOutboxInventory found = inventory();
            EXPECT_TRUE(found.audioOnlyRequestIDs.empty());
            // Each record is whole, before or after, or the text-only sidecar beside its old audio, which the
            // inventory reports until the strip is repeated; the entry is never lost.
            EXPECT_EQ(found.committed.size() + found.corruptRequestIDs.size(), 2u);
            EXPECT_LE(found.corruptRequestIDs.size(), 1u);
            maintenance().stripAudio(both, accountRoot_, kNamespace);
            EXPECT_EQ(inventory().committed, (std::vector{first.entry.withoutAudio(), second.entry.withoutAudio()}));
            EXPECT_FALSE(outboxItemPresent(outboxFile(1, ".m4a")));
            EXPECT_FALSE(outboxItemPresent(outboxFile(2, ".m4a")));
        });
    EXPECT_EQ(points, 5); // lock taken, then sidecar rewritten and audio removed for each record
}

TEST_F(ReadyResultOutboxCrashSafetyTest, ALegacyMergeKilledAnywhereResumesAtTheNextOpen) {
    const ReadyResultOutboxPayload kept = outboxPayload(1);
    const ReadyResultOutboxPayload textOnly = outboxPayload(2, 0);
    const ReadyResultOutboxPayload current = outboxPayload(9);
    const auto reset = [&] {
        resetOutbox({kept, textOnly, current});
        outboxMakeDirectory(legacyDirectory());
        for (const std::uint8_t n : {1, 2}) {
            for (const char* extension : {".json", ".m4a"}) {
                if (outboxItemPresent(outboxFile(n, extension))) {
                    fs::rename(outboxFile(n, extension), legacyDirectory() / outboxName(n, extension));
                }
            }
        }
    };
    const int points = killAtEveryStep(
        reset, [&] { inventory(); },
        [&](int) {
            EXPECT_EQ(inventory().committed, (std::vector{kept.entry, textOnly.entry, current.entry}));
            EXPECT_TRUE(outboxNames(legacyDirectory()).empty());
        });
    EXPECT_EQ(points, 6); // three changes for the record with audio, two for the text-only one, then the lock
}

} // namespace
} // namespace orvane::testsupport
