// Handles that own a token or a tree: the object goes back to the guarded
// heap when its holder is done, unless it was handed on; a damaged block
// found then still ends the run with the heap's report.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "driver/driver.h"
#include "expr/expr.h"
#include "memory/heap.h"
#include "run/report.h"
#include "run/state.h"
#include "run_capture.h"
#include "source/source.h"

namespace {

using namespace std::string_literals;

// Without checking, a released block is the next one handed out at its size,
// which shows whether a handle gave its object back.
Token* next_token_block() { return heap_new<Token>(MEM_TOKEN); }

TEST(HeapRef, GivesBackUnlessHandedOn) {
    reset_run_state();
    Token* kept;
    {
        TokenRef token(next_token_block());
        kept = token.get();
    }
    EXPECT_EQ(next_token_block(), kept) << "freed at the end of its scope";

    {
        TokenRef handed(next_token_block());
        Token* owner = handed.release();
        EXPECT_FALSE(handed);
        EXPECT_NE(next_token_block(), owner) << "released to a new owner, still in use";

        TokenRef moved(next_token_block());
        Token* object = moved.get();
        TokenRef target = std::move(moved);
        EXPECT_EQ(target.get(), object);
        EXPECT_FALSE(moved);
    }
    reset_run_state();
}

// The run that is ending has made its reports; the end-of-run reset takes the
// blocks back, so nothing more is checked or freed on the way out.
TEST(HeapRef, LeavesItsObjectWhileARunUnwinds) {
    reset_run_state();
    Token* left = nullptr;
    Outcome o = capture_run([&] {
        TokenRef token(next_token_block());
        left = token.get();
        abort_run(3);
    });
    EXPECT_EQ(o.status, 3);
    EXPECT_NE(next_token_block(), left);
    reset_run_state();
}

// A tree handle releases the whole tree, and a damaged guard found by that
// release ends the run with the heap's own report.
TEST(HeapRef, DamageFoundByAReleaseIsReported) {
    reset_run_state();
    run.options.memory_checking = true;
    Outcome o = capture_run([] {
        TreeRef tree(new_node());
        tree->left = new_node();
        tree->left->text = heap_strdup("abc");
        tree->left->text[4] = 'Z';  // one byte past the end of "abc\0"
    });
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.console,
              "Memory type = 10\n"
              "Memory block tail corrupted at offset 0\n"
              "Bad character = 5A\n"
              "Memory block # 3, size=4\n"
              "abc\0\n"s  // the block's bytes as they are
              "\nEnd of run.\n");
    reset_run_state();
}

}  // namespace
