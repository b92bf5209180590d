// The cell loop, the runtime error report and arithmetic faults, on cells
// built by hand; and programs compiled from text, run both by a plain walk
// over the cells and by the interpreter, which must agree in every output.
#include <unistd.h>

#include <cfenv>
#include <cmath>
#include <fstream>
#include <functional>

#include "compiler/statements.h"
#include "driver/output_setup.h"
#include "exec/translate.h"
#include "exec_nodes.h"
#include "run/report.h"
#include "run/state.h"

using namespace exec_nodes;

namespace {

// Fixture for hand-built cells. `run_cells` executes them from the first cell inside `capture`,
// which yields the exit status and the console text. The tests expect -1 when the cells reach a
// stop and 1 after a runtime error.
class Interpreter : public ExecTest {
protected:
    Outcome run_cells() {
        return capture([&] {
            execute_code(cells_.start());
            return 0.0;
        });
    }
    // `at(n)` is used before cell n is added, to aim forward jumps. Addresses taken this way must
    // stay valid as cells are added.
    Cells cells_;
};

// ---- runtime_error ----

TEST_F(Interpreter, RuntimeErrorQuotesTheCurrentLine) {
    // The quoted text loses its leading blanks and tabs. The line number is right-aligned in four
    // columns.
    run.current_line = line(12, " \t  x = y / 0;");
    Outcome o = capture([] {
        runtime_error("Attempted division by zero");
        return 0.0;
    });
    const std::string expected =
        "\n  12: x = y / 0;\n--> Error: Attempted division by zero\n--> Error occurred while executing line 12\n"
        "\nEnd of run.\n";
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.console, expected);
}

TEST_F(Interpreter, RuntimeErrorWritesEachLineToConsoleThenListing) {
    char path[] = "/tmp/lumo_listingXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    run.listing_file = std::fopen(path, "w");
    run.current_line = line(3, "y = 1;");
    Outcome o = capture([] {
        runtime_error("Modulo 0 attempted");
        return 0.0;
    });
    std::ifstream in(path);
    std::string listing((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path);
    // Every line of the report goes to the listing file as well, byte for byte.
    EXPECT_EQ(listing, o.console);
    EXPECT_EQ(listing, "\n   3: y = 1;\n--> Error: Modulo 0 attempted\n--> Error occurred while executing line 3\n"
                       "\nEnd of run.\n");
}

TEST_F(Interpreter, RuntimeErrorCutsTheQuotedLineTo70Characters) {
    std::string text = "\t\t" + std::string(100, 'a');
    // The two tabs are dropped and 100 letters are cut to 70. A four-digit number fills its column
    // with no padding, so 78 = 7 + 70 + 1.
    run.current_line = line(1234, text.c_str());
    Outcome o = capture([] {
        runtime_error("m");
        return 0.0;
    });
    EXPECT_EQ(o.console.substr(0, 78), "\n1234: " + std::string(70, 'a') + "\n");
}

TEST_F(Interpreter, RuntimeErrorWhileCompilingQuotesTheLineBeingRead) {
    // While compiling, only the source line being read is set. The last line of the report then
    // says "on line" instead of "while executing line".
    run.current_source_line = line(4, "  bfile \"`nosuch`\";");
    Outcome o = capture([] {
        runtime_error("Unrecognized substitution name: nosuch");
        return 0.0;
    });
    EXPECT_EQ(o.console,
              "\n   4: bfile \"`nosuch`\";\n--> Error: Unrecognized substitution name: nosuch\n"
              "--> Error occurred on line 4\n\nEnd of run.\n");
}

TEST_F(Interpreter, RuntimeErrorWhileCompilingWithEchoLeavesTheLineOut) {
    // With echo on, the line has already been shown, so only the error lines follow.
    run.options.echo_source = true;
    run.current_source_line = line(4, "bfile \"`nosuch`\";");
    Outcome o = capture([] {
        runtime_error("x");
        return 0.0;
    });
    EXPECT_EQ(o.console, "--> Error: x\n--> Error occurred on line 4\n\nEnd of run.\n");
}

TEST_F(Interpreter, RuntimeErrorWithoutAnyLine) {
    // With no line known, only the message and the end notice are printed.
    run.current_source_line = nullptr;
    Outcome o = capture([] {
        runtime_error("x");
        return 0.0;
    });
    EXPECT_EQ(o.console, "--> Error: x\n\nEnd of run.\n");
}

// ---- cells ----

TEST_F(Interpreter, StopAloneRunsNothing) {
    cells_.add(OP_STOP);
    Outcome o = run_cells();
    // Reaching the stop gives status -1. Only the header is printed, and no frame is made.
    EXPECT_EQ(o.status, -1);
    EXPECT_EQ(o.console, "Executing...\n\n");
    EXPECT_EQ(run.frames_generated, 0);
}

TEST_F(Interpreter, TraceGoesToTheConsoleOnly) {
    char path[] = "/tmp/lumo_listingXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    run.listing_file = std::fopen(path, "w");
    // Tracing prints each line marker as it runs. The listing gets only the header.
    run.options.trace_lines = true;
    Symbol* x = scalar("x");
    cells_.add(OP_LINE, line(1, "  x = 1;"));
    cells_.add(OP_EXPR, assign(ND_ASSIGN, ref(x), num(1)));
    cells_.add(OP_LINE, line(2, "stop;"));
    cells_.add(OP_STOP);
    Outcome o = run_cells();
    // The listing file is released before it is read back, so the expected text is found in it.
    run.listing_file.reset();
    std::ifstream in(path);
    std::string listing((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path);
    EXPECT_EQ(o.console, "Executing...\n\n--> Line 1:   x = 1;\n--> Line 2: stop;\n");
    EXPECT_EQ(listing, "Executing...\n\n");
    EXPECT_EQ(x->value, 1.0);
}

TEST_F(Interpreter, ConditionOfMinusZeroJumps) {
    Symbol* y = scalar("y");
    Symbol* z = scalar("z");
    cells_.add(OP_LINE, line(1, "if (-0.0) y = 1;"));
    // -0.0 compares equal to zero, so the condition is false and the jump to cell 4 skips y = 1.
    // 1e-300 is not zero, so z is set.
    cells_.add(OP_JUMP_IF_FALSE, un(ND_NEG, num(0.0)), cells_.at(4));
    cells_.add(OP_LINE, line(1, "if (-0.0) y = 1;"));
    cells_.add(OP_EXPR, assign(ND_ASSIGN, ref(y), num(1)));
    cells_.add(OP_LINE, line(2, "if (tiny) z = 1;"));                   // 4
    cells_.add(OP_JUMP_IF_FALSE, num(1e-300), cells_.at(8));
    cells_.add(OP_LINE, line(2, "if (tiny) z = 1;"));
    cells_.add(OP_EXPR, assign(ND_ASSIGN, ref(z), num(1)));
    cells_.add(OP_STOP);                                                 // 8
    Outcome o = run_cells();
    EXPECT_EQ(o.status, -1);
    EXPECT_EQ(y->value, 0.0);
    EXPECT_EQ(z->value, 1.0);
}

// i = 0; while (i < 5) { s += i; i++; } with the loop body split by a block's
// link cell, and a do loop: do { d += 2; } while (d < 7);
TEST_F(Interpreter, LoopsThroughLinkCells) {
    Symbol* i = scalar("i");
    Symbol* s = scalar("s");
    Symbol* d = scalar("d");
    SourceLine* l1 = line(1, "i = 0;");
    SourceLine* l2 = line(2, "while (i < 5) {");
    SourceLine* l3 = line(3, "s += i;");
    SourceLine* l4 = line(4, "i++;");
    SourceLine* l5 = line(5, "do d += 2;");
    SourceLine* l6 = line(6, "while (d < 7);");
    cells_.add(OP_LINE, l1);                                          // 0
    cells_.add(OP_EXPR, assign(ND_ASSIGN, ref(i), num(0)));
    cells_.add(OP_LINE, l2);                                          // 2: top
    // The while loop: s takes 0+1+2+3+4 = 10 and i ends at 5, then the jump goes to cell 11.
    cells_.add(OP_JUMP_IF_FALSE, bin(ND_LT, ref(i), num(5)), cells_.at(11));
    cells_.add(OP_LINE, l3);
    cells_.add(OP_EXPR, assign(ND_ADD_ASSIGN, ref(s), ref(i)));
    // A link cell is a plain jump to the very next cell, as found where one code block ends.
    cells_.add(OP_JUMP, cells_.at(7));                                // 6: link
    cells_.add(OP_LINE, l4);                                          // 7
    cells_.add(OP_EXPR, step(ND_POST_INC, ref(i)));
    cells_.add(OP_JUMP, cells_.at(2));
    cells_.add(OP_STOP);                                              // 10: never reached
    cells_.add(OP_LINE, l5);                                          // 11: exit, do top
    cells_.add(OP_EXPR, assign(ND_ADD_ASSIGN, ref(d), num(2)));
    cells_.add(OP_LINE, l6);
    // The do loop: d takes 2, 4, 6, 8. At 8 the test fails and the jump leaves to cell 16.
    cells_.add(OP_JUMP_IF_FALSE, bin(ND_LT, ref(d), num(7)), cells_.at(16));
    cells_.add(OP_JUMP, cells_.at(11));
    cells_.add(OP_STOP);                                              // 16
    Outcome o = run_cells();
    EXPECT_EQ(o.status, -1) << o.console;
    EXPECT_EQ(s->value, 10.0);
    EXPECT_EQ(i->value, 5.0);
    EXPECT_EQ(d->value, 8.0);
}

// A statement's line marker ends one code block and its expression cell
// begins the next: the link cell between them does not lose the line.
TEST_F(Interpreter, LinkInsideAStatementKeepsItsLine) {
    Symbol* x = scalar("x", 1.0);
    Symbol* y = scalar("y", 0.0);
    cells_.add(OP_LINE, line(1, "x = x / 1;"));
    cells_.add(OP_EXPR, assign(ND_ASSIGN, ref(x), bin(ND_DIV, ref(x), num(1))));
    cells_.add(OP_LINE, line(2, "x = 1 / y;"));
    cells_.add(OP_JUMP, cells_.at(4));  // link
    cells_.add(OP_EXPR, assign(ND_ASSIGN, ref(x), bin(ND_DIV, num(1), ref(y))));
    cells_.add(OP_STOP);
    Outcome o = run_cells();
    EXPECT_EQ(o.console, "Executing...\n\n\n   2: x = 1 / y;\n--> Error: Attempted division by zero\n"
                         "--> Error occurred while executing line 2\n\nEnd of run.\n");
}

// Code that only a conditional jump leads to runs under the jump's line,
// with or without a marker of its own.
TEST_F(Interpreter, CodeReachedOnlyByAJumpKeepsTheJumpsLine) {
    Symbol* x = scalar("x", 1.0);
    Symbol* y = scalar("y", 0.0);
    cells_.add(OP_LINE, line(1, "x = x / 1;"));
    cells_.add(OP_EXPR, assign(ND_ASSIGN, ref(x), bin(ND_DIV, ref(x), num(1))));
    cells_.add(OP_LINE, line(2, "if (y) x = 1; else x = 1 / y;"));
    // y is 0, so the jump lands on cell 6, which has no marker of its own, and the stop at cell 5
    // never runs.
    cells_.add(OP_JUMP_IF_FALSE, ref(y), cells_.at(6));
    cells_.add(OP_EXPR, assign(ND_ASSIGN, ref(x), num(1)));
    cells_.add(OP_STOP);
    cells_.add(OP_EXPR, assign(ND_ASSIGN, ref(x), bin(ND_DIV, num(1), ref(y))));  // 6
    cells_.add(OP_STOP);
    Outcome o = run_cells();
    EXPECT_EQ(o.console, "Executing...\n\n\n   2: if (y) x = 1; else x = 1 / y;\n"
                         "--> Error: Attempted division by zero\n--> Error occurred while executing line 2\n"
                         "\nEnd of run.\n");
}

TEST_F(Interpreter, InvalidOpcode) {
    cells_.add(OP_LINE, line(5, "nextframe;"));
    // 99 matches no opcode. The report names the number and quotes the last marker's line.
    cells_.add(static_cast<Opcode>(99));
    Outcome o = run_cells();
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.console, "Executing...\n\n\n   5: nextframe;\n--> Error: Invalid opcode in generated code: 99\n"
                         "--> Error occurred while executing line 5\n\nEnd of run.\n");
}

TEST_F(Interpreter, ErrorQuotesTheLineOfItsStatement) {
    Symbol* x = scalar("x", 1.0);
    cells_.add(OP_LINE, line(1, "x = 2;"));
    cells_.add(OP_EXPR, assign(ND_ASSIGN, ref(x), num(2)));
    cells_.add(OP_LINE, line(2, "x = x / 0;"));
    cells_.add(OP_EXPR, assign(ND_ASSIGN, ref(x), bin(ND_DIV, ref(x), num(0))));
    cells_.add(OP_STOP);
    Outcome o = run_cells();
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.console, "Executing...\n\n\n   2: x = x / 0;\n--> Error: Attempted division by zero\n"
                         "--> Error occurred while executing line 2\n\nEnd of run.\n");
    EXPECT_EQ(x->value, 2.0);
}

TEST_F(Interpreter, EpilogClosesTheOutputFileAndStopClosesTheRest) {
    run.output_file = std::tmpfile();
    run.batch_file = std::tmpfile();
    cells_.add(OP_LINE, line(1, "epilog;"));
    // The epilog closes only the output file; the batch file stays open until the stop.
    cells_.add(OP_EPILOG);
    cells_.add(OP_STOP);
    Outcome o = run_cells();
    EXPECT_EQ(o.status, -1);
    EXPECT_TRUE(run.in_epilog);
    EXPECT_EQ(run.output_file.get(), nullptr);
    EXPECT_EQ(run.batch_file.get(), nullptr);
}

TEST_F(Interpreter, NextFrameCountsFrames) {
    cells_.add(OP_LINE, line(1, "nextframe;"));
    cells_.add(OP_NEXTFRAME);
    cells_.add(OP_NEXTFRAME);
    cells_.add(OP_STOP);
    Outcome o = run_cells();
    EXPECT_EQ(o.status, -1);
    EXPECT_EQ(run.frame_counter, 2);
    EXPECT_EQ(run.frames_generated, 2);
    // Each nextframe adds one to the frame counter and to frames made, and curframe follows the
    // counter.
    EXPECT_EQ(run.sym_curframe->value, 2.0);
}

// ---- arithmetic faults ----

struct Fault {
    const char* name;
    double left;
    NodeKind kind;
    double right;
    const char* message;
};

class Faults : public Interpreter, public testing::WithParamInterface<Fault> {};

TEST_P(Faults, EndTheRunAtTheirStatement) {
    const Fault& f = GetParam();
    Symbol* x = scalar("x");
    // The left operand is read from a variable, so the fault happens at run time.
    Symbol* l = scalar("l", f.left);
    cells_.add(OP_LINE, line(1, "x = 1;"));
    cells_.add(OP_EXPR, assign(ND_ASSIGN, ref(x), num(1)));
    cells_.add(OP_LINE, line(2, "x = l op r;"));
    cells_.add(OP_EXPR, assign(ND_ASSIGN, ref(x), bin(f.kind, ref(l), num(f.right))));
    cells_.add(OP_LINE, line(3, "x = 3;"));
    cells_.add(OP_EXPR, assign(ND_ASSIGN, ref(x), num(3)));
    cells_.add(OP_STOP);
    Outcome o = run_cells();
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.console, std::string("Executing...\n\n\n   2: x = l op r;\n--> Error: ") + f.message +
                             "\n--> Error occurred while executing line 2\n\nEnd of run.\n");
    // After the report no overflow, division-by-zero or invalid flag may be left raised.
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT) & (FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID), 0);
}

// 1e300·1e300 and 1.7e308 + 1.7e308 exceed the largest double. (−8)^(1/3) is a negative base to a
// non-integer power, which is invalid. 0^−1 is a pole, raising division by zero. 10^400 overflows.
INSTANTIATE_TEST_SUITE_P(
    Interpreter, Faults,
    testing::Values(Fault{"Overflow", 1e300, ND_MUL, 1e300, "Floating point error: overflow"},
                    Fault{"AddOverflow", 1.7e308, ND_ADD, 1.7e308, "Floating point error: overflow"},
                    Fault{"CubeRootOfNegative", -8, ND_POW, 1.0 / 3, "Floating point error: invalid operation"},
                    Fault{"ZeroToMinusOne", 0, ND_POW, -1, "Floating point error: division by zero"},
                    Fault{"HugePower", 10, ND_POW, 400, "Floating point error: overflow"}),
    [](const testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

TEST_F(Interpreter, FaultInAConditionIsCaughtBeforeTheJump) {
    Symbol* big = scalar("big", 1e200);
    Symbol* y = scalar("y");
    cells_.add(OP_LINE, line(1, "if (big * big > 0) y = 1;"));
    // big·big is infinite and compares above 0, so the jump would fall through to y = 1. The fault
    // check before the jump ends the run first, leaving y at 0.
    cells_.add(OP_JUMP_IF_FALSE, bin(ND_GT, bin(ND_MUL, ref(big), ref(big)), num(0)), cells_.at(4));
    cells_.add(OP_LINE, line(1, "if (big * big > 0) y = 1;"));
    cells_.add(OP_EXPR, assign(ND_ASSIGN, ref(y), num(1)));
    cells_.add(OP_STOP);
    Outcome o = run_cells();
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(has_error(o, "Floating point error: overflow")) << o.console;
    EXPECT_EQ(y->value, 0.0);
}

TEST_F(Interpreter, OverflowIsNamedBeforeInvalidOperation) {
    Symbol* big = scalar("big", 1e200);
    Symbol* x = scalar("x");
    // big*big - big*big: infinity minus infinity.
    cells_.add(OP_LINE, line(1, "x = big * big - big * big;"));
    // This raises both overflow and invalid. The report must name overflow.
    cells_.add(OP_EXPR, assign(ND_ASSIGN, ref(x), bin(ND_SUB, bin(ND_MUL, ref(big), ref(big)),
                                                       bin(ND_MUL, ref(big), ref(big)))));
    cells_.add(OP_STOP);
    Outcome o = run_cells();
    EXPECT_TRUE(has_error(o, "Floating point error: overflow")) << o.console;
}

TEST_F(ExecTest, FaultChecksSeeOnlyFaultsSinceTheyWereCleared) {
    // `volatile` keeps the products at run time. The overflow raised before `clear_float_faults`
    // must not be reported, so the first check returns normally with status -1.
    volatile double big = 1e300;
    volatile double product = big * big;
    (void)product;
    clear_float_faults();
    Outcome o = capture([] {
        check_float_faults();
        return 1.0;
    });
    EXPECT_EQ(o.status, -1);
    volatile double zero = 0.0;
    // A fault raised after the clear is reported.
    volatile double quotient = 1.0 / zero;
    (void)quotient;
    o = capture([] {
        check_float_faults();
        return 1.0;
    });
    EXPECT_TRUE(has_error(o, "Floating point error: division by zero")) << o.console;
}

// ---- compiled programs: the interpreter against a plain walk ----

class Programs : public testing::Test {
protected:
    // Each test leaves the shared run state reset.
    void TearDown() override { reset_run_state(); }

    // Compiles text with the predefined variables the driver makes.
    Instruction* compile(const std::string& text, const StatementDone& statement_done = nullptr, bool trace = false) {
        // Compiles from a temporary file whose name carries the process id. The compiler's console
        // output is captured and shown only if compiling fails, in which case null is returned.
        // `statement_done`, when given, is handed each statement's first and end cells.
        reset_run_state();
        std::string path = testing::TempDir() + "interp_" + std::to_string(getpid()) + ".lmo";
        {
            std::ofstream out(path, std::ios::binary);
            out << text;
        }
        std::FILE* file = std::fopen(path.c_str(), "r");
        EXPECT_NE(file, nullptr);
        source_open(file);
        predefine_variables();
        run.options.trace_lines = trace;
        testing::internal::CaptureStdout();
        Instruction* code = compile_program(statement_done);
        std::string console = testing::internal::GetCapturedStdout();
        std::remove(path.c_str());
        EXPECT_NE(code, nullptr) << console;
        return code;
    }

    // The cells as the plain evaluator runs them, one after the other.
    static void walk(Instruction* cell) {
        console_and_listing("Executing...\n\n");
        for (;;) {
            switch (cell->opcode) {
            case OP_JUMP_IF_FALSE: {
                double v = evaluate_expr(static_cast<ExprNode*>(cell->operand1));
                check_float_faults();
                // Zero takes the jump's target in operand2; any other value goes on to the next
                // cell.
                cell = v == 0.0 ? static_cast<Instruction*>(cell->operand2) : cell + 1;
                break;
            }
            case OP_JUMP: cell = static_cast<Instruction*>(cell->operand1); break;
            case OP_LINE:
                run.current_line = static_cast<SourceLine*>(cell->operand1);
                if (run.options.trace_lines) console_write(strprintf("--> Line %d: %s\n", run.current_line->number, run.current_line->text()));
                cell++;
                break;
            // Stop closes the run's files and ends the walk.
            case OP_STOP: close_run_files(); return;
            case OP_NEXTFRAME: advance_frame(); cell++; break;
            case OP_EPILOG:
                run.in_epilog = true;
                // The epilog closes only the output file, as `execute_code` does.
                if (run.output_file) {
                    run.output_file.reset();
                }
                cell++;
                break;
            case OP_EXPR:
                evaluate_expr(static_cast<ExprNode*>(cell->operand1));
                check_float_faults();
                cell++;
                break;
            default: runtime_error("bad opcode");
            }
        }
    }

    // Appends the exit status to the console text, so one comparison covers both.
    static std::string run_with(const std::function<void()>& f) {
        Outcome o = capture_run(f);
        return o.console + "[status " + std::to_string(o.status) + "]";
    }

    // Runs the program three ways: the plain walk, `execute_code`, and the program built statement
    // by statement. Each starts from a fresh compile, since `compile` resets the run state.
    void expect_same(const std::string& text, bool trace = false) {
        Instruction* code = compile(text);
        // On a compile failure, `compile` has already recorded it.
        if (!code) return;
        run.options.trace_lines = trace;
        std::string plain = run_with([&] { walk(code); });
        code = compile(text);
        run.options.trace_lines = trace;
        std::string translated = run_with([&] { execute_code(code); });
        EXPECT_EQ(translated, plain) << text;
        // Nothing may be printed before the header.
        EXPECT_EQ(plain.find("Executing"), 0u) << plain;
        // As the driver runs it: translated statement by statement while it
        // compiles, the cells used again and the trees given back.
        std::string by_statement;
        {
            // The builder lives only while compiling. `finish` completes the program before
            // `execute_program` runs it.
            ProgramBuilder builder(current_program());
            code = compile(text, [&](Instruction* first, Instruction* end) { builder.add(first, end); }, trace);
            builder.finish();
        }
        by_statement = run_with([&] { execute_program(); });
        EXPECT_EQ(by_statement, plain) << text;
    }
};

TEST_F(Programs, Loops) {
    // Traced by hand: s = 0+1+2+4+5+6+7 = 25. The while loop makes n 26, and the do loop leaves it
    // at −2. The endless for loop stops with i at 13, and the nested loops add 2 to s. The output
    // is "3 2 27 −2".
    expect_same(R"(var i, j, s, n;
for (i = 0; i < 10; i++) {
    if (i == 3) continue;
    if (i == 8) break;
    s += i;
}
while (j < 4) { j++; n = n * 2 + j; }
do { n -= 7; } while (n > 0);
for (;;) { if (++i > 12) break; }
i = 0;
while (i < 3) { j = 0; while (j < i) { s += j * i; j++; } i++; }
print("%g %g %g %g\n", i, j, s, n);
)");
}

TEST_F(Programs, OrderOfEvaluation) {
    // Side effects inside expressions must happen in the same order in every runner. Only
    // agreement is checked, not the values.
    expect_same(R"(var x, y, z, a[5], i, t;
x = 5;
y = x++ + x;
z = x + x++;
t = (x = 1) - (x = 10);
i = 1;
a[i++] = i;
a[i] = (i = 3);
t = t + a[i--] * 100 + a[i] * 10 + i;
y = (x > 1) + (z > 100) + !x + -x;
z = x * (x += 1), y;
a[0] += 2; a[0] *= 3; a[0] -= 1; a[0] /= 2; a[4]++; --a[4]; ++a[4]; a[4]--;
print("%g %g %g %g %g %g %g\n", x, y, z, t, i, a[0], a[4]);
print("%g %g %g\n", 7 % -3, x ^ 3, 2 ^ 0.5);
)");
}

TEST_F(Programs, RuntimeErrorInALoop) {
    expect_same(R"(var i, x;
for (i = 3; i > -3; i--) {
    x = 12 / i;
    print("%g\n", x);
}
)");
}

// 49 two-cell statements fill a code block but for one cell, so the
// marker of the last statement ends the block and its expression begins
// the next.
TEST_F(Programs, StatementAcrossCodeBlocks) {
    // The var line, x = x / 1 and 48 copies of x = 1 make up the statements before the faulty one.
    // y is 0, so the last statement divides by zero. The program runs with and without a trace.
    std::string text = "var x, y;\nx = x / 1;\n";
    for (int i = 0; i < 48; i++) text += "x = 1;\n";
    text += "x = 1 / y;\n";
    expect_same(text);
    expect_same(text, true);
}

TEST_F(Programs, SubscriptErrorReportsItsLine) {
    expect_same(R"(var a[3], i;
for (i = 0; i < 5; i++)
    a[i] = i;
)");
}

TEST_F(Programs, FaultsAndTrace) {
    expect_same(R"(var x, y;
x = 1e200;
y = x / 3;
if (y > 1) y = y * x;
print("never\n");
)",
                true);
}

TEST_F(Programs, Frames) {
    expect_same(R"(var k;
firstframe = 2; stepinc = 2;
for (k = 0; k < 6; k++) {
    nextframe;
    print("frame %g of %g\n", curframe, k);
}
epilog;
nextframe;
print("%g\n", curframe);
)");
}

// Operations made for the busiest shapes: one-argument maths built-ins, the
// step and test of a counted loop, constant divisors, a[j + 1].
TEST_F(Programs, MathsCallsAsOperations) {
    // sqrt(−0.0) is −0 under IEEE rules. In the next two programs, sin of an infinite value and
    // sqrt(−1) raise an invalid operation.
    expect_same(R"(var i, s, x;
for (i = 0; i < 50; i++) s = s + sin(i) + cos(i * 3) + sqrt(i / 2);
print("%.15g\n", s);
x = sqrt(s) + sin(sqrt(4)) + cos(x = 60);
print("%.15g %g\n", x, sqrt(-0.0));
)");
    expect_same("var x;\nx = 1e200;\nprint(\"%g\\n\", sin(x * x));\n");
    expect_same("var x;\nx = -2;\nprint(\"%g\\n\", sqrt(x + 1));\n");
}

TEST_F(Programs, CountedLoopsAndElements) {
    // a holds 10 down to 5. The last loop reaches a[6], past the last element, and ends the run.
    expect_same(R"(var i, j, n, s, a[6];
for (i = 0; i < 6; i++) a[i] = 10 - i;
for (i = 0; i < 5; i++) {
    if (i == 2) continue;
    s = s + a[i + 1] / 4 - a[i] / 0.5;
}
j = 0;
while (j < 5) { if (a[j + 1] > 7) { j++; continue; } s += j; j++; }
n = 3;
for (i = 0; i < n; i++) n = n - 0.5;
for (i = 0; i < i; i++) s = -1;
print("%g %g %g %g\n", i, j, n, s);
for (j = 0; j < 9; j++) s = s + a[j + 1];
)");
    // A subscript of about 1e300 and a division by zero, each in a program of its own.
    expect_same("var a[3], j;\nj = 1;\nprint(\"%g\\n\", a[j + 1e300]);\n");
    expect_same("var x;\nx = 5;\nx = x / 0 + 1;\n");
}

}  // namespace

// Top-level statements without a loop run once and are packed until they
// run; loops stay whole between the groups.
class PackedStatements : public Programs {
protected:
    // Builds the program statement by statement, as the driver does, and returns the dump of its
    // operations.
    std::string dump_built(const std::string& text) {
        ProgramBuilder builder(current_program());
        compile(text, [&](Instruction* first, Instruction* end) { builder.add(first, end); });
        builder.finish();
        return dump_program(current_program());
    }
};

TEST_F(PackedStatements, GroupsAroundALoop) {
    const std::string text = R"(var x, i;
x = 1.5;
if (x > 0) x = 2; else x = 3;
for (i = 0; i < 3; i++) x = x + 1;
x = x * 4;
print("%g\n", x);
)";
    EXPECT_EQ(dump_built(text),
              "   0  UNPACK             5 operations\n"
              "    |    0  MOVE               x <- 1.5  (line 2)\n"
              "    |    1  JUMP_UNLESS_GT     x, 0 -> 4  (line 3)\n"
              "    |    2  MOVE               x <- 2  (line 3)\n"
              "    |    3  JUMP -> 5  (line 3)\n"
              "    |    4  MOVE               x <- 3  (line 3)\n"
              "    |    5  JUMP -> after the group\n"
              "   1  MOVE               i <- 0  (line 4)\n"
              "   2  JUMP_UNLESS_LT     i, 3 -> 5  (line 4)\n"
              "   3  ADD                x <- x, 1  (line 4)\n"
              "   4  STEP_UP_JUMP_IF_LT i <- 3 -> 3  (line 4)\n"
              "   5  UNPACK             4 operations\n"
              "    |    0  MUL_CHECK          x <- x, 4  (line 5)\n"
              "    |    1  CALL               $0 <- PRINT()  (line 6)\n"
              "    |    2  CHECK_FAULTS  (line 6)\n"
              "    |    3  STOP  (line 6)\n"
              "    |    4  JUMP -> after the group\n");
    // The packed program must also print the same as the plain walk.
    expect_same(text);
}

// Enough statements for several groups, each with a way round an else,
// and an error in the last group that must quote its own line.
TEST_F(PackedStatements, ManyGroupsKeepTheirJumpsAndLines) {
    // 3000 pairs of statements leave x at 3000. After the print, y / (x − 3000) divides by zero in
    // the last group, which must quote its own line.
    std::string text = "var x, y;\n";
    for (int i = 0; i < 3000; i++)
        text += "if (x > " + std::to_string(i % 7) + ") y = y + x * 0.5; else y = y - 1.25;\nx = x + 1;\n";
    text += "print(\"%.17g %g\\n\", y, x);\ny = y / (x - 3000);\nprint(\"never\\n\");\n";
    expect_same(text);
}

// A statement keeps up to a few hundred constants by it while it may be
// packed; beyond that, and for a loop, they go to the program's store. A
// statement may also be longer than a group.
TEST_F(PackedStatements, StatementsWithManyConstantsAndOperations) {
    std::string sum = "x";
    // Each term adds a constant i.5, so the statement carries 300 constants over 301 source lines.
    for (int i = 1; i <= 300; i++) sum += "\n + " + std::to_string(i) + ".5 * y";
    std::string text = "var x, y, i;\ny = 2;\nx = " + sum + ";\n";
    // The same sum inside a loop, and 2500 statements inside one if block.
    text += "for (i = 0; i < 3; i++) x = " + sum + ";\n";
    text += "if (y > 0) {\n";
    for (int i = 0; i < 2500; i++) text += "x = x * 0.5 + y * " + std::to_string(i % 10) + ";\n";
    text += "}\nprint(\"%.17g\\n\", x);\n";
    expect_same(text);
}
