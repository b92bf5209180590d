/*
 * Tests the guarded heap by running code that damages a block's guard bytes and comparing the
 * console report and the status the run ended with. Every case runs through checked, which resets
 * the run state, turns memory checking on and captures the run. Damage is found by heap_check or
 * by the next allocation, and the newest damaged block is the one reported, once per run. With
 * checking off, lasting blocks are packed in 8-byte steps and heap_check verifies nothing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "driver/driver.h"
#include "memory/heap.h"
#include "run/state.h"
#include "run_capture.h"

namespace {

// Runs f with memory checking on and returns the console text and the status
// the run ended with (-1 when it did not end).
template <class F>
std::pair<std::string, int> checked(F f) {
    reset_run_state();
    run.options.memory_checking = true;
    Outcome o = capture_run(f);
    // Resetting again leaves checking off and no blocks behind for the next test.
    reset_run_state();
    return {o.console, o.status};
}

TEST(GuardedHeap, TailDamageReportedWithBlockContents) {
    auto [out, status] = checked([] {
        char* a = static_cast<char*>(heap_alloc(MEM_TEXT, 4));
        std::memcpy(a, "abcd", 4);
        heap_alloc(MEM_NODE, 8);
        // a[4] is the first tail-guard byte, so the damage is at offset 0, and 'A' prints as 41.
        a[4] = 'A';  // one byte past the end
        heap_check();
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out,
              "Memory type = 10\n"
              "Memory block tail corrupted at offset 0\n"
              "Bad character = 41\n"
              "Memory block # 1, size=4\n"
              "abcd\n"
              "\nEnd of run.\n");
}

TEST(GuardedHeap, HighBadByteIsSignExtended) {
    auto [out, status] = checked([] {
        unsigned char* a = static_cast<unsigned char*>(heap_alloc(MEM_ARRAY, 0));
        // A zero-size block's fourth tail byte is at offset 3, and 0xE9 prints as FFE9.
        a[3] = 0xE9;
        heap_check();
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out,
              "Memory type = 14\n"
              "Memory block tail corrupted at offset 3\n"
              "Bad character = FFE9\n"
              "Memory block # 1, size=0\n"
              "\n"
              "\nEnd of run.\n");
}

TEST(GuardedHeap, HeaderDamageFoundAtNextAllocation) {
    auto [out, status] = checked([] {
        char* a = static_cast<char*>(heap_alloc(MEM_SYMBOL, 16));
        // Damage to the head guard is found at the next allocation and reported without the
        // block's contents.
        a[-1] = 0;  // the last head-guard byte
        heap_alloc(MEM_TOKEN, 16);
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out,
              "Memory type = 2\n"
              "--> Error: Memory block header corrupted.\n"
              "\nEnd of run.\n");
}

TEST(GuardedHeap, NewestDamagedBlockIsReportedAndReleasedBlocksStayChecked) {
    auto [out, status] = checked([] {
        char* a = static_cast<char*>(heap_alloc(MEM_TEXT, 2));
        char* b = static_cast<char*>(heap_alloc(MEM_LINE, 2));
        heap_free(a);
        heap_free(b);
        // a[2] and b[3] land in the tail guards of the freed blocks. Only b, of type 11 and block
        // number 2, is reported.
        a[2] = 'x';
        b[3] = 'y';
        heap_check();
    });
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("Memory type = 11\n"), std::string::npos);
    EXPECT_NE(out.find("Memory block # 2, size=2\n"), std::string::npos);
    EXPECT_EQ(out.find("Memory type = 10"), std::string::npos) << "one report per run";
}

// Line records last the whole run and take no tag without /M; under /M they
// are guarded like every other block.
TEST(GuardedHeap, LastingBlocksAreGuardedUnderCheckingAndPackedWithout) {
    auto [out, status] = checked([] {
        char* line = static_cast<char*>(heap_alloc_lasting(MEM_LINE, 3));
        line[3] = 'z';
        heap_check();
    });
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("Memory type = 11\nMemory block tail corrupted at offset 0\n"), std::string::npos) << out;
    reset_run_state();
    // After the reset, checking is off. A 3-byte block then takes 8 bytes, a 9-byte block 16, and
    // an empty block 8.
    char* a = static_cast<char*>(heap_alloc_lasting(MEM_LINE, 3));
    char* b = static_cast<char*>(heap_alloc_lasting(MEM_LINE, 9));
    char* c = static_cast<char*>(heap_alloc_lasting(MEM_LINE, 0));
    char* d = static_cast<char*>(heap_alloc_lasting(MEM_LINE, 1));
    EXPECT_EQ(b - a, 8);
    EXPECT_EQ(c - b, 16);
    EXPECT_EQ(d - c, 8) << "an empty block still has an address of its own";
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % alignof(double), 0u);
}

TEST(GuardedHeap, IntactBlocksPassAndCheckingOffDoesNothing) {
    auto [out, status] = checked([] {
        // Fifty alloc/free pairs of sizes 0 to 49 leave nothing to report, and the run does not
        // end (-1).
        for (int i = 0; i < 50; i++) heap_free(heap_alloc(MEM_NODE, static_cast<size_t>(i)));
        heap_check();
    });
    EXPECT_EQ(status, -1);
    EXPECT_EQ(out, "");
    reset_run_state();
    char* p = static_cast<char*>(heap_alloc(MEM_TEXT, 1));
    heap_check();  // nothing is verified without /M
    heap_free(p);
}

TEST(GuardedHeap, RequestThatCannotBeMetEndsTheRunInEitherMode) {
    for (bool checking : {false, true}) {
        reset_run_state();
        run.options.memory_checking = checking;
        // Too big for the size and its guard bytes together: must not wrap to a small block.
        Outcome o = capture_run([] { heap_alloc(MEM_ARRAY, SIZE_MAX - 8); });
        reset_run_state();
        EXPECT_EQ(o.status, 1) << "checking " << checking;
        EXPECT_EQ(o.console, "--> Error: Insufficient free memory space is available.\n\nEnd of run.\n");
    }
}

TEST(GuardedHeap, ZeroFillIgnoresNonPositiveCounts) {
    char buf[4] = {'a', 'b', 'c', 'd'};
    zero_fill(buf, 0);
    zero_fill(buf, -3);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    // A count of 2 clears only the first two bytes. Zero and negative counts changed nothing
    // above.
    zero_fill(buf, 2);
    EXPECT_EQ(buf[1], 0);
    EXPECT_EQ(buf[2], 'c');
}

}  // namespace
