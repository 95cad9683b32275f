#include "platform/Workers.h"

#include <algorithm>
#include <deque>
#include <system_error>
#include <thread>
#include <utility>

namespace qm {

namespace {

// The long-lived threads. A run asks for helpers; a thread that comes takes the run's
// blocks until none is left, then waits for the next request. Threads are started as
// requests find none idle, up to a bound, and live until the program ends.
class TPool {
public:
    static TPool& Shared() {
        static TPool pool;
        return pool;
    }

    // Asks for count helpers of run. Those no thread comes for are worked by the run's
    // caller.
    void Ask(workers::TRun* run, size_t count) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            for (size_t i = 0; i < count; ++i) queue_.push_back(run);
            while (idle_ < queue_.size() && threads_.size() < kMost) {
                try {
                    threads_.emplace_back([this] { Serve(); });
                    ++idle_;
                } catch (const std::system_error&) {
                    break;  // no more threads to be had: those there share the work
                }
            }
        }
        wake_.notify_all();
    }

    // Withdraws the requests of run no thread took yet; how many there were.
    size_t Withdraw(workers::TRun* run) {
        const std::lock_guard<std::mutex> lock(mutex_);
        const size_t before = queue_.size();
        std::erase(queue_, run);
        return before - queue_.size();
    }

private:
    // Enough for the parallel flushes of a rewrite on a small machine too.
    static constexpr size_t kMost = 16;

    TPool() = default;
    ~TPool() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    void Serve() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (queue_.empty()) return;
            workers::TRun* run = queue_.front();
            queue_.pop_front();
            --idle_;
            lock.unlock();
            run->Help();
            lock.lock();
            ++idle_;
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<workers::TRun*> queue_;
    std::vector<std::thread> threads_;
    size_t idle_ = 0;
    bool stop_ = false;
};

}  // namespace

namespace workers {

TRun::TRun(size_t threads, size_t window, TPrepare prepare, TWork work)
    : prepare_(std::move(prepare)), work_(std::move(work)), window_(std::max<size_t>(1, window)),
      helpersWanted_(threads > 1 ? threads - 1 : 0), slots_(window_) {
    std::unique_lock<std::mutex> lock(mutex_);
    PrepareAhead(lock);
    const size_t helpers = std::min(helpersWanted_, prepared_);
    if (helpers == 0) return;
    queued_ = helpers;
    lock.unlock();
    TPool::Shared().Ask(this, helpers);
}

TRun::~TRun() {
    std::unique_lock<std::mutex> lock(mutex_);
    stop_ = true;
    moreWork_.notify_all();
    lock.unlock();
    const size_t withdrawn = TPool::Shared().Withdraw(this);
    lock.lock();
    queued_ -= withdrawn;
    blockDone_.wait(lock, [&] { return helpers_ == 0 && queued_ == 0; });
}

void TRun::PrepareAhead(std::unique_lock<std::mutex>& lock) {
    // Room is made a step at a time, not at every block taken: a helper waiting for room
    // then wakes once a step instead of at every block.
    const size_t step = std::max<size_t>(1, window_ / 8);
    if (prepared_ > taken_ && prepared_ + step > taken_ + window_) return;
    size_t added = 0;
    while (end_ == kNone && !stop_ && prepared_ < taken_ + window_) {
        const size_t block = prepared_;
        // The slot's last block is done and taken: no thread touches the slot now.
        lock.unlock();
        const bool more = prepare_(block, block % window_);
        lock.lock();
        if (!more) {
            end_ = block;
            break;
        }
        prepared_ = block + 1;
        ++added;
    }
    // Helpers with nothing left to take go once the end is known.
    if (added > 1 || end_ != kNone)
        moreWork_.notify_all();
    else if (added == 1)
        moreWork_.notify_one();
}

void TRun::Work(std::unique_lock<std::mutex>& lock, size_t block) {
    TSlot& slot = slots_[block % window_];
    lock.unlock();
    std::exception_ptr failure;
    try {
        work_(block, block % window_);
    } catch (...) {
        failure = std::current_exception();
    }
    lock.lock();
    slot.failure = failure;
    slot.done = block;
}

long TRun::Take(size_t block) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        const size_t at = taken_;
        PrepareAhead(lock);
        if (at > block || (end_ != kNone && at >= end_)) return -1;
        TSlot& slot = slots_[at % window_];
        if (claimed_ == at) {
            ++claimed_;
            Work(lock, at);
        } else {
            waitingFor_ = at;
            blockDone_.wait(lock, [&] { return slot.done == at; });
            waitingFor_ = kNone;
        }
        // A block passed over is waited for all the same: its slot serves a later one.
        taken_ = at + 1;
        if (at == block) {
            if (slot.failure) std::rethrow_exception(std::exchange(slot.failure, nullptr));
            return static_cast<long>(at % window_);
        }
    }
}

void TRun::Help() {
    std::unique_lock<std::mutex> lock(mutex_);
    --queued_;
    ++helpers_;
    for (;;) {
        moreWork_.wait(lock, [&] { return stop_ || claimed_ < prepared_ || (end_ != kNone && claimed_ >= end_); });
        if (stop_ || claimed_ >= prepared_) break;
        // With many blocks ready a helper takes a run of them, its share: the lock is
        // taken once a run instead of at every block.
        const size_t first = claimed_;
        const size_t count = std::clamp<size_t>((prepared_ - claimed_) / (helpersWanted_ + 1), 1, kRun);
        claimed_ += count;
        lock.unlock();
        std::exception_ptr failures[kRun];
        for (size_t i = 0; i < count; ++i) {
            try {
                work_(first + i, (first + i) % window_);
            } catch (...) {
                failures[i] = std::current_exception();
            }
        }
        lock.lock();
        for (size_t i = 0; i < count; ++i) {
            TSlot& slot = slots_[(first + i) % window_];
            slot.failure = failures[i];
            slot.done = first + i;
        }
        // Only the block the caller waits for wakes it.
        if (waitingFor_ != kNone && waitingFor_ - first < count) blockDone_.notify_all();
    }
    --helpers_;
    blockDone_.notify_all();
}

}  // namespace workers

size_t WorkerThreads(int asked, size_t count, size_t perThread) {
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t wanted = asked > 0 ? static_cast<size_t>(asked) : cores;
    return std::max<size_t>(1, std::min(wanted, count / std::max<size_t>(1, perThread)));
}

void ForEachBlock(size_t count, size_t threads, const std::function<void(size_t block)>& work) {
    struct TNone {};
    const size_t window = std::max<size_t>(1, std::min(count, 4 * threads));
    TOrderedMap<TNone> map(
        threads, window, [count](size_t block, TNone&) { return block < count; },
        [&work](size_t block, TNone&) { work(block); });
    for (size_t block = 0; map.Take(block) != nullptr; ++block) {
    }
}

}  // namespace qm
