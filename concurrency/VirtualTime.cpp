/*
 * Implements the virtual scheduler: one map keyed by (due instant, sequence) holds the work of the
 * main executor and of every queue, so the order it runs in is deadline order, FIFO within a
 * deadline. Work enters through enqueue and leaves through runOneDue or drainDueFor, which extract
 * an entry under the lock and then run it outside the lock through runInline. runInline records
 * which executor is running, which is how isCurrent answers. All three clocks derive from
 * continuous_, adjusted by the machine-sleep and wall-step offsets. Executors hold a reference
 * back to this VirtualTime, so each queue removes its own entries when it is destroyed.
 */
#include "concurrency/VirtualTime.h"

#include "concurrency/ServiceScope.h"
#include "concurrency/TimerFiring.h"

#include <algorithm>
#include <cassert>
#include <sstream>
#include <stdexcept>

namespace orvane::concurrency {

// A repeating timer's firing carries the timer's own handle: once the timer is cancelled its pending firing is no
// pending work (virtual time always fires on the deadline, so the leeway plays no part).
class VirtualTime::VirtualExecutor : public TimerFiring {
public:
    explicit VirtualExecutor(VirtualTime& time) : time_(time) {}
    virtual ~VirtualExecutor() = default;
    virtual const std::string& name() const = 0;

    // The leeway is ignored and a negative delay is clamped to zero, so an overdue firing is
    // queued at now, behind work already due.
    void postTimerFiring(Duration delay, Duration, Work work, Cancellable handle, std::source_location where) override {
        time_.enqueue(this, time_.continuousNow() + std::max(delay, Duration::zero()), std::move(work),
                      std::move(handle), where);
    }

protected:
    void postVirtual(Work work, std::source_location where) {
        time_.enqueue(this, time_.continuousNow(), std::move(work), Cancellable(), where);
    }
    // The returned handle is shared with the entry: once it is cancelled, runOneDue and
    // drainDueFor skip the work and the next sweep in enqueue drops it.
    Cancellable postAfterVirtual(Duration delay, Work work, std::source_location where) {
        auto handle = Cancellable::make();
        time_.enqueue(this, time_.continuousNow() + std::max(delay, Duration::zero()), std::move(work), handle, where);
        return handle;
    }
    // running_ is written under the lock by runInline, possibly from a nested run, so it is also
    // read under the lock.
    bool runningHere() const {
        std::lock_guard lock(time_.mutex_);
        return time_.running_ == this;
    }

    VirtualTime& time_;
};

class VirtualTime::VirtualMain final : public MainExecutor, public VirtualTime::VirtualExecutor {
public:
    using VirtualExecutor::VirtualExecutor;
    const std::string& name() const override { return name_; }
    void post(Work work, std::source_location where = std::source_location::current()) override {
        postVirtual(std::move(work), where);
    }
    Cancellable postAfter(Duration delay, Work work,
                          std::source_location where = std::source_location::current()) override {
        return postAfterVirtual(delay, std::move(work), where);
    }
    // Between items the driving thread counts as main, so the test body can post to main and be
    // treated as already on it.
    bool isCurrent() const override { return runningHere() || time_.isDriverThreadIdle(); }
    Clocks& clocks() override { return time_; }
    void run() override { time_.runUntilIdle(); }
    void stop() override {}

private:
    const std::string name_ = "main";
};

class VirtualTime::VirtualQueue final : public SerialQueue, public VirtualTime::VirtualExecutor {
public:
    VirtualQueue(VirtualTime& time, std::string label) : VirtualExecutor(time), label_(std::move(label)) {}
    // Removes the queue's entries so that no queued entry keeps a pointer to a destroyed executor.
    ~VirtualQueue() override { time_.forget(this); }

    const std::string& name() const override { return label_; }
    const std::string& label() const override { return label_; }
    void post(Work work, std::source_location where = std::source_location::current()) override {
        postVirtual(std::move(work), where);
    }
    Cancellable postAfter(Duration delay, Work work,
                          std::source_location where = std::source_location::current()) override {
        return postAfterVirtual(delay, std::move(work), where);
    }
    bool isCurrent() const override { return runningHere(); }
    Clocks& clocks() override { return time_; }

    // Called from outside the queue, this first runs the queue's already-due work so the barrier
    // observes it. Called from inside, it runs at once. In both cases the work runs on the calling
    // thread with this queue marked as running.
    void sync(Work work) override {
        if (!runningHere())
            time_.drainDueFor(this);
        time_.runInline(this, work);
    }

private:
    std::string label_;
};

namespace {
constexpr Duration kClockOrigin = std::chrono::hours(1);
}

// start_ equals the initial continuous time, so elapsed() starts at zero. The constructing thread
// becomes the driver that isDriverThreadIdle checks for.
VirtualTime::VirtualTime(WallInstant wallStart)
    : continuous_(kClockOrigin), start_(kClockOrigin), wallStart_(wallStart), driver_(std::this_thread::get_id()),
      main_(std::make_unique<VirtualMain>(*this)), scope_(std::make_unique<ServiceScope>(*this)) {}

VirtualTime::~VirtualTime() {
    scope_.reset();
    // Destroy pending work before the executors it points at.
    std::map<Key, Entry> pending;
    {
        std::lock_guard lock(mutex_);
        // Entries are moved out under the lock and destroyed at the end of the block, after the
        // lock is released, because their captures may post again or take mutex_. This happens
        // while main_ is still alive, since members are destroyed only after this body.
        pending.swap(entries_);
    }
}

WallInstant VirtualTime::defaultWallStart() {
    using namespace std::chrono;
    return sys_days(year(2026) / December / 1) + hours(9);
}

MainExecutor& VirtualTime::main() {
    return *main_;
}

std::shared_ptr<SerialQueue> VirtualTime::makeSerialQueue(std::string label) {
    return std::make_shared<VirtualQueue>(*this, std::move(label));
}

ContinuousInstant VirtualTime::continuousNow() const {
    std::lock_guard lock(mutex_);
    return continuous_;
}

UptimeInstant VirtualTime::uptime() const {
    std::lock_guard lock(mutex_);
    // For example, a continuous time of origin+10 s with 3 s of machine sleep gives an uptime of
    // origin+7 s.
    return UptimeInstant(continuous_.time_since_epoch() - machineSleep_);
}

WallInstant VirtualTime::wallNow() const {
    std::lock_guard lock(mutex_);
    // Wall time follows continuous time, so sleepMachine moves it too, while stepWallClock moves
    // only wall time.
    return wallStart_ +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(continuous_ - start_ + wallStep_);
}

void VirtualTime::blockingSleep(Duration duration) {
    std::lock_guard lock(mutex_);
    // Nothing runs here: entries that become overdue wait for the next runUntilIdle or advance.
    continuous_ += std::max(duration, Duration::zero());
}

void VirtualTime::sleepMachine(Duration d) {
    std::lock_guard lock(mutex_);
    continuous_ += d;
    machineSleep_ += d;
}

void VirtualTime::stepWallClock(Duration d) {
    std::lock_guard lock(mutex_);
    wallStep_ += d;
}

Duration VirtualTime::elapsed() const {
    return continuousNow() - start_;
}

// Cancelled timers stay queued until their deadline but are not pending work.
std::optional<ContinuousInstant> VirtualTime::nextDeadline() const {
    std::lock_guard lock(mutex_);
    // The map is ordered by deadline, so the first live entry found is the earliest.
    for (const auto& [key, entry] : entries_)
        if (!entry.handle.isCancelled())
            return key.first;
    return std::nullopt;
}

std::size_t VirtualTime::pendingCount() const {
    std::lock_guard lock(mutex_);
    return std::count_if(entries_.begin(), entries_.end(),
                         [](const auto& item) { return !item.second.handle.isCancelled(); });
}

std::vector<VirtualTime::PendingWork> VirtualTime::pendingWork() const {
    std::lock_guard lock(mutex_);
    std::vector<PendingWork> pending;
    for (const auto& [key, entry] : entries_)
        if (!entry.handle.isCancelled())
            pending.push_back({key.first, entry.target->name(), entry.where});
    return pending;
}

std::string VirtualTime::describePendingWork() const {
    const auto now = continuousNow();
    std::ostringstream out;
    for (const auto& item : pendingWork()) {
        out << "in " << toMilliseconds(item.due - now) << " ms on " << item.executor << ", posted from "
            << item.postedFrom.file_name() << ':' << item.postedFrom.line() << " (" << item.postedFrom.function_name()
            << ")\n";
    }
    return out.str();
}

// A cancelled entry would stay queued, with its work's captures, until its deadline: days away for some timers, and a
// service that re-arms such a timer leaves one behind each time. Once the queue has doubled since the last sweep the
// cancelled entries go, so they never outnumber the live ones by much, at a constant cost per entry. Their work is
// destroyed outside the lock, as its captures may post again.
void VirtualTime::enqueue(VirtualExecutor* target, ContinuousInstant due, Work work, Cancellable handle,
                          std::source_location where) {
    std::map<Key, Entry> dropped;
    std::lock_guard lock(mutex_);
    // The sequence number breaks ties between equal deadlines in posting order. As for the sweep:
    // reaching 64 entries triggers one, and if 40 live entries remain the next sweep comes at 80;
    // if only 10 remain it stays at 64.
    entries_.emplace(Key{due, nextSequence_++}, Entry{target, std::move(work), std::move(handle), where});
    if (entries_.size() < sweepAt_)
        return;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.handle.isCancelled())
            dropped.insert(entries_.extract(it++));
        else
            ++it;
    }
    sweepAt_ = std::max(kFirstSweep, 2 * entries_.size());
}

void VirtualTime::forget(VirtualExecutor* target) {
    std::map<Key, Entry> dropped;
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.target == target)
            dropped.insert(entries_.extract(it++));
        else
            ++it;
    }
}

bool VirtualTime::isDriverThreadIdle() const {
    std::lock_guard lock(mutex_);
    return running_ == nullptr && std::this_thread::get_id() == driver_;
}

// Removes the earliest entry if it is due by `limit` and moves the clock to its deadline. It
// returns true even for a cancelled entry, so runUntilIdle's count includes skipped entries.
bool VirtualTime::runOneDue(ContinuousInstant limit) {
    Entry entry;
    {
        std::lock_guard lock(mutex_);
        if (entries_.empty() || entries_.begin()->first.first > limit)
            return false;
        auto node = entries_.extract(entries_.begin());
        // The clock never moves backward, which matters for entries queued with a deadline already
        // in the past.
        continuous_ = std::max(continuous_, node.key().first);
        entry = std::move(node.mapped());
    }
    if (!entry.handle.isCancelled())
        runInline(entry.target, entry.work);
    return true;
}

// The previous executor is restored rather than cleared, so a sync inside running work hands the
// mark back to the outer executor. The Restore guard also restores it if the work throws.
void VirtualTime::runInline(VirtualExecutor* target, Work& work) {
    VirtualExecutor* previous;
    {
        std::lock_guard lock(mutex_);
        previous = running_;
        running_ = target;
    }
    struct Restore {
        VirtualTime& time;
        VirtualExecutor* previous;
        ~Restore() {
            std::lock_guard lock(time.mutex_);
            time.running_ = previous;
        }
    } restore{*this, previous};
    work();
}

// A barrier on a queue first runs what is already due there, in order, so `sync` observes it.
void VirtualTime::drainDueFor(VirtualExecutor* target) {
    for (;;) {
        Entry entry;
        {
            std::lock_guard lock(mutex_);
            auto it = entries_.begin();
            // This skips due entries of other executors, which stay queued, and stops at the first
            // entry that is not yet due; the map's order makes the match this executor's earliest
            // due entry.
            while (it != entries_.end() && it->first.first <= continuous_ && it->second.target != target)
                ++it;
            if (it == entries_.end() || it->first.first > continuous_)
                return;
            entry = std::move(entries_.extract(it).mapped());
        }
        if (!entry.handle.isCancelled())
            runInline(entry.target, entry.work);
    }
}

std::size_t VirtualTime::runUntilIdle() {
    std::size_t count = 0;
    // Now is read again on each pass, but running due work never moves the clock past now. The
    // loop therefore ends once nothing, including freshly posted work, is due.
    while (runOneDue(continuousNow()))
        ++count;
    return count;
}

void VirtualTime::advance(Duration d) {
    advanceTo(continuousNow() + d);
}

void VirtualTime::advanceTo(ContinuousInstant instant) {
    // Each entry due by `instant` runs with the clock set to its own deadline. Afterwards the
    // clock lands on `instant`, and stays put if `instant` is already in the past.
    while (runOneDue(instant)) {
    }
    std::lock_guard lock(mutex_);
    continuous_ = std::max(continuous_, instant);
}

} // namespace orvane::concurrency
