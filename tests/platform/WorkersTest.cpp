// The pool's one primitive: results come back in order whatever thread made them, a
// failure is raised at its block, and a run left half way stops with nothing running.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/Workers.h"

namespace qm {
namespace {

struct TSlot {
    size_t block = 0;
    size_t value = 0;
};

TEST(WorkersTest, ResultsComeInOrderOnAnyNumberOfThreads) {
    for (const size_t threads : {size_t{1}, size_t{4}}) {
        size_t prepared = 0;
        TOrderedMap<TSlot> map(
            threads, 8,
            [&](size_t block, TSlot& slot) {
                EXPECT_EQ(block, prepared++);
                slot.block = block;
                return block < 500;
            },
            [](size_t block, TSlot& slot) {
                if (block % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
                slot.value = slot.block * slot.block;
            });
        size_t block = 0;
        for (TSlot* slot; (slot = map.Take(block)) != nullptr; ++block) {
            ASSERT_EQ(slot->block, block);
            EXPECT_EQ(slot->value, block * block);
        }
        EXPECT_EQ(block, 500u);
        // Blocks passed over are waited for, and the next one still comes.
        EXPECT_EQ(map.Take(block + 3), nullptr);
    }
}

TEST(WorkersTest, AFailureIsRaisedAtItsBlock) {
    TOrderedMap<TSlot> map(
        4, 16, [](size_t block, TSlot&) { return block < 100; },
        [](size_t block, TSlot& slot) {
            if (block == 37) throw std::runtime_error("block 37");
            slot.value = block;
        });
    for (size_t block = 0; block < 37; ++block) ASSERT_EQ(map.Take(block)->value, block);
    EXPECT_THROW(map.Take(37), std::runtime_error);
    EXPECT_EQ(map.Take(38)->value, 38u);
}

TEST(WorkersTest, ARunLeftHalfWayStopsWithNothingRunning) {
    std::atomic<int> running{0};
    std::atomic<size_t> worked{0};
    size_t prepared = 0;
    try {
        TOrderedMap<TSlot> map(
            4, 8,
            [&](size_t, TSlot&) {
                ++prepared;
                return true;  // endless: only the caller's cancel ends it
            },
            [&](size_t, TSlot&) {
                ++running;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ++worked;
                --running;
            });
        for (size_t block = 0;; ++block) {
            map.Take(block);
            if (block == 10) throw std::runtime_error("cancel");
        }
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(running.load(), 0);
    // Nothing was prepared or worked more than a window past the last block taken.
    EXPECT_LE(prepared, 11u + 8u);
    EXPECT_LE(worked.load(), prepared);
}

TEST(WorkersTest, ForEachBlockDoesEveryBlockOnce) {
    std::vector<std::atomic<int>> done(1000);
    ForEachBlock(done.size(), 4, [&](size_t block) { ++done[block]; });
    for (const auto& count : done) EXPECT_EQ(count.load(), 1);
    ForEachBlock(0, 4, [](size_t) { FAIL(); });
}

}  // namespace
}  // namespace qm
