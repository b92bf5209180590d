// What the generated code translates into, read through the developer dump:
// the operations, their operands, jump targets and lines.
#include "exec/translate.h"

#include "call_nodes.h"
#include "exec_nodes.h"

using namespace exec_nodes;

namespace {

class Translation : public ExecTest {
protected:
    std::string dump() {
        Program program;
        translate_program(program, cells_.start());
        return dump_program(program);
    }
    Cells cells_;
};

// var s, i, a[4];
// s = 0;
// for (i = 0; i < 4; i++) s = s + i * 0.5 - s / 3;
// a[i - 1] /= sqrt(s);
// stop;
TEST_F(Translation, CountedLoopArithmeticAndAnElementStore) {
    Symbol* s = scalar("s");
    Symbol* i = scalar("i");
    Symbol* a = array("a", 4);
    cells_.add(OP_LINE, line(2, "s = 0;"));
    cells_.add(OP_EXPR, assign(ND_ASSIGN, ref(s), num(0)));
    cells_.add(OP_LINE, line(3, "for (i = 0; i < 4; i++) s = s + i * 0.5 - s / 3;"));
    cells_.add(OP_EXPR, assign(ND_ASSIGN, ref(i), num(0)));
    Instruction* test = cells_.add(OP_JUMP_IF_FALSE, bin(ND_LT, ref(i), num(4)), cells_.at(8));
    cells_.add(OP_EXPR, assign(ND_ASSIGN, ref(s),
                               bin(ND_SUB, bin(ND_ADD, ref(s), bin(ND_MUL, ref(i), num(0.5))), bin(ND_DIV, ref(s), num(3)))));
    cells_.add(OP_EXPR, step(ND_POST_INC, ref(i)));
    cells_.add(OP_JUMP, test);
    cells_.add(OP_LINE, line(4, "a[i - 1] /= sqrt(s);"));
    cells_.add(OP_EXPR, assign(ND_DIV_ASSIGN, elem(a, bin(ND_SUB, ref(i), num(1))), call_nodes::call(FN_SQRT, {ref(s)})));
    cells_.add(OP_STOP);
    ASSERT_EQ(cells_.size(), 11u);  // the loop's exit (cell 8) was addressed ahead
    // The loop's test is entered two ways and no line marker says which
    // line is current there, so its operations carry no line. The loop's
    // statement checks its faults in its last operation (SUB_CHECK); after
    // the element store the check is an operation of its own.
    EXPECT_EQ(dump(),
              "   0  MOVE               s <- 0  (line 2)\n"
              "   1  MOVE               i <- 0  (line 3)\n"
              "   2  JUMP_UNLESS_LT     i, 4 -> 9\n"
              "   3  MUL                $0 <- i, 0.5\n"
              "   4  ADD                $0 <- s, $0\n"
              "   5  DIV_BY_CONSTANT    $1 <- s, 3\n"
              "   6  SUB_CHECK          s <- $0, $1\n"
              "   7  STEP_UP_JUMP_IF_LT i <- 4 -> 3\n"
              "   8  JUMP -> 9\n"
              "   9  SQRT               $0 <- s  (line 4)\n"
              "  10  CHECK_DIVISOR      $0  (line 4)\n"
              "  11  SUB                $1 <- i, 1  (line 4)\n"
              "  12  ELEMENT_FORM       $0 <- $0, $1 a[] /=  (line 4)\n"
              "  14  CHECK_FAULTS  (line 4)\n"
              "  15  STOP  (line 4)\n");
}

// Under /T a line marker becomes an operation that prints the trace.
// t = a[j + 1] + max(t, 2);
TEST_F(Translation, TracedLineElementAndCall) {
    run.options.trace_lines = true;
    Symbol* t = scalar("t");
    Symbol* j = scalar("j");
    Symbol* a = array("a", 4);
    cells_.add(OP_LINE, line(1, "t = a[j + 1] + max(t, 2);"));
    cells_.add(OP_EXPR, assign(ND_ASSIGN, ref(t),
                               bin(ND_ADD, elem(a, bin(ND_ADD, ref(j), num(1))),
                                   call_nodes::call(FN_MAX, {ref(t), num(2)}))));
    cells_.add(OP_STOP);
    // An element's node takes a record of its own after its operation
    // (index 2 here), which the dump shows on the operation's line.
    EXPECT_EQ(dump(),
              "   0  LINE  (line 1)\n"
              "   1  ELEMENT_PLUS       $0 <- j, 1 a[]  (line 1)\n"
              "   3  CALL               $1 <- MAX()  (line 1)\n"
              "   4  ADD_CHECK          t <- $0, $1  (line 1)\n"
              "   5  STOP  (line 1)\n");
}

}  // namespace
