#pragma once
// The program's worker threads: one pool of long-lived threads, and one way to use
// them, TOrderedMap. A caller maps blocks of work on the threads and takes the results
// back on its own thread in the blocks' order; it never sees a thread.
//
// The rule about memory: what a thread allocates goes back, once freed, to that
// thread's malloc arena, out of reach of the other threads. So the room of every result
// (a slot) is made on the calling thread: the slots are built there, and Prepare, which
// readies a slot for its next block, runs there too. A block's work fills the room its
// slot has and makes none of its own, so a large job leaves no memory stranded with the
// pool's threads.
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

namespace qm {

namespace workers {

// The untyped core of TOrderedMap: blocks prepared in order on the calling thread, at
// most a window ahead of the one taken; worked on by up to threads threads (the calling
// one among them, which works a block itself rather than wait for one nobody took).
class TRun {
public:
    // prepare(block, slot): readies slot for block, on the calling thread; false when
    // there is no such block (the end). work(block, slot): the block's work, on any thread.
    using TPrepare = std::function<bool(size_t block, size_t slot)>;
    using TWork = std::function<void(size_t block, size_t slot)>;

    TRun(size_t threads, size_t window, TPrepare prepare, TWork work);
    // Stops the run: a block being worked on is finished, none is begun, and no thread
    // of the pool is left in the run when it returns. The one place a run is joined,
    // whether it ended, was cancelled or is left by an exception.
    ~TRun();
    TRun(const TRun&) = delete;
    TRun& operator=(const TRun&) = delete;

    // Waits until block is done (working it here when no thread took it) and gives its
    // slot; the blocks before it are done with, and their slots serve later blocks.
    // Raises here the failure of the block's work. -1 past the last block.
    long Take(size_t block);

    // Called by the pool's threads: works blocks until none is left to take.
    void Help();

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);
    static constexpr size_t kRun = 16;  // the most blocks a helper takes at once
    struct TSlot {
        size_t done = kNone;  // the block whose work ended in this slot
        std::exception_ptr failure;
    };

    // Prepares blocks up to the window past taken_; the lock is released meanwhile.
    void PrepareAhead(std::unique_lock<std::mutex>& lock);
    // Works block (claimed) into its slot; the lock is released meanwhile.
    void Work(std::unique_lock<std::mutex>& lock, size_t block);

    TPrepare prepare_;
    TWork work_;
    size_t window_;
    size_t helpersWanted_;
    std::vector<TSlot> slots_;
    std::mutex mutex_;
    std::condition_variable moreWork_, blockDone_;
    size_t taken_ = 0;      // the consumer is done with the blocks before it
    size_t prepared_ = 0;   // blocks prepared
    size_t claimed_ = 0;    // blocks some thread took, in order
    size_t end_ = kNone;    // the number of blocks, once prepare said so
    size_t waitingFor_ = kNone;  // the block the caller waits for
    size_t helpers_ = 0;    // pool threads inside the run
    size_t queued_ = 0;     // pool threads asked for and not yet come
    bool stop_ = false;
};

}  // namespace workers

// Maps blocks of work on the pool's threads and hands their results to the calling
// thread in their order. The slots (window of them) are built here, on the calling
// thread; prepare(block, Slot&) readies one for its block, on the calling thread, and
// says false when there is no such block; work(block, Slot&) does the block's work
// into it, on any thread. Take(block) waits for a block, in order, and gives its slot
// (nullptr past the last block); a slot taken stays the caller's until the next Take.
// A failure of a block's work is raised by the Take of that block. The map stops and
// joins when it goes: an exception or a cancel of the caller's loop needs nothing more.
template <typename Slot>
class TOrderedMap {
public:
    template <typename Prepare, typename Work>
    TOrderedMap(size_t threads, size_t window, Prepare&& prepare, Work&& work)
        : slots_(window == 0 ? 1 : window),
          run_(threads, slots_.size(),
               [this, prepare = std::forward<Prepare>(prepare)](size_t block, size_t slot) mutable {
                   return prepare(block, slots_[slot]);
               },
               [this, work = std::forward<Work>(work)](size_t block, size_t slot) mutable {
                   work(block, slots_[slot]);
               }) {}
    TOrderedMap(const TOrderedMap&) = delete;
    TOrderedMap& operator=(const TOrderedMap&) = delete;

    Slot* Take(size_t block) {
        const long slot = run_.Take(block);
        return slot < 0 ? nullptr : &slots_[static_cast<size_t>(slot)];
    }

private:
    std::vector<Slot> slots_;  // built before the run, and outlive it
    workers::TRun run_;
};

// The threads a job of count blocks is worth when threads were asked (0: one per
// core), a thread being worth its start for perThread blocks.
size_t WorkerThreads(int asked, size_t count, size_t perThread);

// Works count blocks on up to threads threads, the calling one among them, and returns
// once all are done; results are left where work puts them (made by the caller).
void ForEachBlock(size_t count, size_t threads, const std::function<void(size_t block)>& work);

}  // namespace qm
