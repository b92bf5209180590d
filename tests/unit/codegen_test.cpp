// Statement compiler: real command-file text compiled in-process, the cells
// walked in the order the interpreter sees them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "compiler/code.h"
#include "compiler/diagnostics.h"
#include "compiler/statements.h"
#include "driver/driver.h"
#include "driver/output_setup.h"
#include "exec/exec.h"
#include "expr/expr.h"
#include "expr/symbols.h"
#include "run/report.h"
#include "run/state.h"
#include "source/source.h"

namespace {

// code is the head of the compiled cells, or null when compilation failed. console holds
// everything the compiler printed to standard output, diagnostics included.
struct Compiled {
    Instruction* code;
    std::string console;
};

// Compiles text as a command file, with the five predefined variables made
// as the driver makes them. The run state stays until the next compile.
Compiled compile_text(const std::string& text) {
    // Clearing first means the run fields each test reads afterwards (code blocks, counts,
    // settings) come from this text alone.
    reset_run_state();
    // The process id keeps concurrent test processes that share TempDir from overwriting each
    // other's source file.
    std::string path = testing::TempDir() + "codegen_" + std::to_string(getpid()) + ".lmo";
    {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    std::FILE* file = std::fopen(path.c_str(), "r");
    EXPECT_NE(file, nullptr);
    // The predefined variables exist before compile_program runs, so declarations such as "var
    // firstframe" find them already made.
    source_open(file);
    predefine_variables();

    // Diagnostics are printed to standard output. Capturing it lets the tests compare the messages
    // exactly and lets cells_of require an empty console.
    testing::internal::CaptureStdout();
    Instruction* code = compile_program();
    std::string console = testing::internal::GetCapturedStdout();
    std::remove(path.c_str());
    return {code, console};
}

// The cells from the first one up to emit_position, as the interpreter steps
// through them: the next cell in memory, and across a block's link cell.
std::vector<Instruction*> walk(Instruction* start) {
    // Cells are returned as pointers, so describe can map jump targets back to walk positions.
    std::vector<Instruction*> cells;
    Instruction* cell = start;
    // in_block counts the ordinary cells taken from the current block. When it reaches
    // ORDINARY_CELLS, the next cell is the link: with 99, cells 0 to 98 are ordinary and cell 99
    // jumps to the next block.
    int in_block = 0;
    // The walk ends at emit_position, the next free cell, so it covers exactly what has been
    // emitted so far.
    while (cell != run.emit_position) {
        // A link cell is an unconditional jump with no second operand. Anything else there means
        // the block layout is off, and the walk still follows operand1.
        if (in_block == ORDINARY_CELLS) {
            EXPECT_EQ(cell->opcode, OP_JUMP) << "link cell";
            EXPECT_EQ(cell->operand2, nullptr) << "link cell";
            cell = static_cast<Instruction*>(cell->operand1);
            in_block = 0;
            continue;
        }
        cells.push_back(cell++);
        in_block++;
        // This guard ends a walk that would otherwise cycle forever through a bad chain of links.
        if (cells.size() > 100000) {
            ADD_FAILURE() << "runaway walk";
            break;
        }
    }
    return cells;
}

// Binary nodes print in prefix form, so "x = x + 1" prints as "(= x (+ x 1))". A null child prints
// as "null".
std::string tree_text(const ExprNode* node) {
    if (!node) return "null";
    auto binary = [&](const char* op) {
        std::string text = "(";
        text += op;
        text += " ";
        text += tree_text(node->left);
        text += " ";
        text += tree_text(node->right);
        text += ")";
        return text;
    };
    switch (node->kind) {
    // %g prints whole numbers without a fraction, so the constant 1 prints as "1".
    case ND_CONSTANT: return strprintf("%g", node->value);
    case ND_VARIABLE: return node->symbol ? node->symbol->name : "?";
    case ND_END: return "end";
    case ND_ASSIGN: return binary("=");
    case ND_ADD: return binary("+");
    case ND_SUB: return binary("-");
    case ND_LT: return binary("<");
    case ND_GT: return binary(">");
    case ND_EQ: return binary("==");
    case ND_POST_INC: return tree_text(node->left) + "++";
    // Negation keeps its operand in the right child, not the left.
    case ND_NEG: return std::string("-").append(tree_text(node->right));
    // Kinds without a case print as "#" and their number, so an unexpected tree still shows up in
    // a failure message.
    default: return std::string("#").append(std::to_string(node->kind));
    }
}

// One text per cell; jump targets are given as cell numbers of the walk.
std::vector<std::string> describe(Instruction* start) {
    std::vector<Instruction*> cells = walk(start);
    std::map<const Instruction*, size_t> index;
    for (size_t i = 0; i < cells.size(); i++) index[cells[i]] = i;
    // Maps a jump operand to its position in this walk. It gives "?" for a null target and
    // "outside" for a target that is not among the walked cells.
    auto target = [&](void* p) -> std::string {
        if (!p) return "?";
        auto it = index.find(static_cast<Instruction*>(p));
        return it == index.end() ? "outside" : std::to_string(it->second);
    };
    std::vector<std::string> out;
    for (Instruction* c : cells) {
        switch (c->opcode) {
        // A LINE cell carries its source line and prints "none" when there is none.
        case OP_LINE: {
            auto* line = static_cast<SourceLine*>(c->operand1);
            out.push_back("LINE " + (line ? std::to_string(line->number) : std::string("none")));
            break;
        }
        case OP_EXPR: out.push_back("EXPR " + tree_text(static_cast<ExprNode*>(c->operand1))); break;
        case OP_JUMP_IF_FALSE:
            out.push_back("JUMP_IF_FALSE " + tree_text(static_cast<ExprNode*>(c->operand1)) + " ->" +
                          target(c->operand2));
            break;
        case OP_JUMP: out.push_back("JUMP ->" + target(c->operand1)); break;
        case OP_STOP: out.push_back("STOP"); break;
        case OP_NEXTFRAME: out.push_back("NEXTFRAME"); break;
        case OP_EPILOG: out.push_back("EPILOG"); break;
        default: out.push_back("opcode " + std::to_string(c->opcode)); break;
        }
    }
    return out;
}

using Cells = std::vector<std::string>;

// Compiles text that must compile cleanly and returns its cells.
Cells cells_of(const std::string& text) {
    // A clean compile means code was produced and nothing at all was printed.
    Compiled c = compile_text(text);
    EXPECT_NE(c.code, nullptr) << c.console;
    EXPECT_EQ(c.console, "");
    if (!c.code) return {};
    return describe(c.code);
}

std::string repeat(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; i++) out += text;
    return out;
}

// The search restarts one character after each match, so overlapping occurrences are counted too.
int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

// ---------------------------------------------------------------------------
// Blocks and emission (no parsing involved).

TEST(CodeBlocks, EmptyFileIsOneStopCell) {
    // Even an empty file yields the final STOP, which is the only cell in the first block.
    Compiled c = compile_text("");
    ASSERT_NE(c.code, nullptr);
    EXPECT_EQ(describe(c.code), (Cells{"STOP"}));
    EXPECT_EQ(run.block_cell_count, 1);

    // Comments, empty statements and an empty brace pair emit nothing at all.
    EXPECT_EQ(describe(compile_text("// nothing\n/* at all */\n;;\n{ }\n").code), (Cells{"STOP"}));
}

TEST(CodeBlocks, NinetyNineCellsFillABlockAndLinkAnEmptyOne) {
    // 49 statements of two cells each and the final stop.
    Compiled c = compile_text(repeat("nextframe;\n", 49));
    // The cells number 49 · 2 + 1 = 99, so they fill every ordinary cell of the first block.
    ASSERT_NE(c.code, nullptr) << c.console;
    Cells cells = describe(c.code);
    ASSERT_EQ(cells.size(), 99u);
    EXPECT_EQ(cells[97], "NEXTFRAME");
    EXPECT_EQ(cells[98], "STOP");
    // The link sits right after the ordinary cells and points at emit_position. That is the first
    // cell of a fresh block, so the link is made as soon as the block fills, not when the next
    // cell is emitted.
    Instruction* link = &run.code_start[ORDINARY_CELLS];
    EXPECT_EQ(link->opcode, OP_JUMP);
    EXPECT_EQ(link->operand1, run.emit_position);
    EXPECT_EQ(link->operand2, nullptr);
    EXPECT_EQ(run.block_cell_count, 0);
    EXPECT_EQ(run.emit_position->opcode, 0) << "the second block stays empty";

    // One cell fewer leaves the first block open.
    c = compile_text(repeat("nextframe;\n", 48));
    ASSERT_NE(c.code, nullptr) << c.console;
    // The cells number 48 · 2 + 1 = 97, so emit_position sits on index 97 of the same block.
    EXPECT_EQ(run.block_cell_count, 97);
    EXPECT_EQ(run.emit_position, &run.code_start[97]);
}

// The empty compile leaves STOP in cell 0, so emitted cell i lands on walk position i + 1.
TEST(CodeBlocks, EmitReturnsTheCellWrittenAcrossBlocks) {
    compile_text("");
    Instruction* first = run.code_start;
    std::vector<Instruction*> written;
    for (int i = 0; i < 250; i++) written.push_back(emit_instruction(OP_EPILOG, nullptr, nullptr));
    // The stop and 98 of these fill the first block; cell 98 is its last ordinary cell.
    EXPECT_EQ(written[97], &first[98]);
    // The 99th emitted cell would be walk position 99, but that slot is the link. It lands on the
    // second block's first cell, which the link's operand1 points to.
    EXPECT_NE(written[98], &first[99]);
    EXPECT_EQ(written[98], first[99].operand1);
    std::vector<Instruction*> cells = walk(first);
    ASSERT_EQ(cells.size(), 251u);
    for (int i = 0; i < 250; i++) EXPECT_EQ(cells[i + 1], written[i]);
    // The 251 cells are two full blocks of 99 plus 53 in the third: 251 % 99 = 53.
    EXPECT_EQ(run.block_cell_count, 251 % 99);
}

// A stray closing brace fails the compile: no code is returned, code_start stays null and the
// error count is non-zero.
TEST(CodeBlocks, FailedCompilationReturnsNoCode) {
    Compiled c = compile_text("nextframe;\n}\n");
    EXPECT_EQ(c.code, nullptr);
    EXPECT_EQ(run.code_start, nullptr);
    EXPECT_NE(run.compile_error_count, 0);
}

// ---------------------------------------------------------------------------
// Cell sequences of the statements.

TEST(CellSequence, SimpleStatements) {
    // Each executable statement gets a LINE cell with its line number, then its own cells;
    // declarations emit none. The closing STOP is always appended, so a final "STOP;" produces two
    // STOP cells.
    EXPECT_EQ(cells_of("var x;\nx = 1;\n"), (Cells{"LINE 2", "EXPR (= x 1)", "STOP"}));
    EXPECT_EQ(cells_of("stop;\nnextframe;\nepilog;\nepilogue;\nSTOP;"),
              (Cells{"LINE 1", "STOP", "LINE 2", "NEXTFRAME", "LINE 3", "EPILOG", "LINE 4", "EPILOG", "LINE 5",
                     "STOP", "STOP"}));
}

// The flag is set while compiling, even for a nextframe that can never run, as under "if (0)".
TEST(CellSequence, FrameStatementsAreNoted) {
    cells_of("stop;");
    EXPECT_FALSE(run.frame_statements_seen);
    cells_of("if (0) nextframe;");
    EXPECT_TRUE(run.frame_statements_seen);
    cells_of("epilog;");
    EXPECT_TRUE(run.frame_statements_seen);
}

// The false jump skips the body. In the second text the then-part ends with a JUMP to 7 that skips
// the else part, and the false jump lands on 5, where the else begins.
TEST(CellSequence, IfAndElse) {
    EXPECT_EQ(cells_of("var a, x;\nif (a > 1)\n  x = 2;\n"),
              (Cells{"LINE 2", "JUMP_IF_FALSE (> a 1) ->4", "LINE 3", "EXPR (= x 2)", "STOP"}));
    // In the third text the inner if's false jump at 3 goes to its else (7). The outer false jump
    // goes past both, to the STOP at 9.
    EXPECT_EQ(cells_of("var a, x;\nif (a) x = 1;\nelse x = 2;\nx = 3;"),
              (Cells{"LINE 2", "JUMP_IF_FALSE a ->5", "LINE 2", "EXPR (= x 1)", "JUMP ->7", "LINE 3", "EXPR (= x 2)",
                     "LINE 4", "EXPR (= x 3)", "STOP"}));
    // Parentheses are optional; else binds to the nearest if.
    EXPECT_EQ(cells_of("var a, b, x;\nif a > 1 if b x = 1; else x = 2;"),
              (Cells{"LINE 2", "JUMP_IF_FALSE (> a 1) ->9", "LINE 2", "JUMP_IF_FALSE b ->7", "LINE 2", "EXPR (= x 1)",
                     "JUMP ->9", "LINE 2", "EXPR (= x 2)", "STOP"}));
}

TEST(CellSequence, ConditionRunsOnPastItsParenthesis) {
    // if (a) -b; is the condition (a) - b with an empty body.
    EXPECT_EQ(cells_of("var a, b;\nif (a) -b;\n"), (Cells{"LINE 2", "JUMP_IF_FALSE (- a b) ->2", "STOP"}));
    // The body is empty here, so the false jump lands at 3, just past the back jump to the loop's
    // start.
    EXPECT_EQ(cells_of("var a, b;\nwhile (a) -b;\n"),
              (Cells{"LINE 2", "JUMP_IF_FALSE (- a b) ->3", "JUMP ->0", "STOP"}));
}

// The back jump targets the loop's LINE cell (0), so the condition is evaluated again on each
// pass. The false jump leaves past that back jump.
TEST(CellSequence, While) {
    EXPECT_EQ(cells_of("var x;\nwhile (x < 3)\n  x = x + 1;\n"),
              (Cells{"LINE 2", "JUMP_IF_FALSE (< x 3) ->5", "LINE 3", "EXPR (= x (+ x 1))", "JUMP ->0", "STOP"}));
}

// The back jump goes to 2, the condition's LINE cell, not to the initializer. The increment is
// compiled after the body with its own LINE cell.
TEST(CellSequence, For) {
    EXPECT_EQ(cells_of("var x, y;\nfor (x = 1; x < 3; x++)\n  y = x;\n"),
              (Cells{"LINE 2", "EXPR (= x 1)", "LINE 2", "JUMP_IF_FALSE (< x 3) ->9", "LINE 3", "EXPR (= y x)",
                     "LINE 2", "EXPR x++", "JUMP ->2", "STOP"}));
    // Empty parts: the condition becomes 1, the others are still emitted.
    EXPECT_EQ(cells_of("for (;;) { stop; }"),
              (Cells{"LINE 1", "EXPR end", "LINE 1", "JUMP_IF_FALSE 1 ->9", "LINE 1", "STOP", "LINE 1", "EXPR end",
                     "JUMP ->2", "STOP"}));
}

TEST(CellSequence, Do) {
    EXPECT_EQ(cells_of("var x;\ndo\n  x = x + 1;\nwhile\n (x < 5);\n"),
              (Cells{"LINE 2", "LINE 3", "EXPR (= x (+ x 1))", "LINE 5", "JUMP_IF_FALSE (< x 5) ->6", "JUMP ->0",
                     "STOP"}));
}

// With a continue the loop runs the increment (13), and with a break it goes to the STOP at 16.
// Break and continue emit a bare JUMP with no LINE cell.
TEST(CellSequence, BreakAndContinueArePatched) {
    // continue in a for goes to the increment's line marker, break past the back jump.
    EXPECT_EQ(cells_of("var i;\nfor (i = 0; i < 9; i++) {\n if (i == 2) continue;\n if (i == 5) break;\n"
                       " if (i == 7) break;\n}\n"),
              (Cells{"LINE 2", "EXPR (= i 0)", "LINE 2", "JUMP_IF_FALSE (< i 9) ->16",
                     "LINE 3", "JUMP_IF_FALSE (== i 2) ->7", "JUMP ->13",
                     "LINE 4", "JUMP_IF_FALSE (== i 5) ->10", "JUMP ->16",
                     "LINE 5", "JUMP_IF_FALSE (== i 7) ->13", "JUMP ->16",
                     "LINE 2", "EXPR i++", "JUMP ->2", "STOP"}));
    // In while the continue target is the back jump, in do the condition's line marker.
    EXPECT_EQ(cells_of("while (1) { continue; break; }"),
              (Cells{"LINE 1", "JUMP_IF_FALSE 1 ->5", "JUMP ->4", "JUMP ->5", "JUMP ->0", "STOP"}));
    // The do's continue lands on the condition's LINE cell at 3, and its break lands on 6, past
    // the back jump.
    EXPECT_EQ(cells_of("do { continue; break; } while (0);"),
              (Cells{"LINE 1", "JUMP ->3", "JUMP ->6", "LINE 1", "JUMP_IF_FALSE 0 ->6", "JUMP ->0", "STOP"}));
}

// The inner break targets 6, just after the inner back jump. The outer break targets 8, past the
// outer one.
TEST(CellSequence, BreakLeavesOnlyTheInnermostLoop) {
    EXPECT_EQ(cells_of("while (1) {\n while (2) break;\n break;\n}"),
              (Cells{"LINE 1", "JUMP_IF_FALSE 1 ->8", "LINE 2", "JUMP_IF_FALSE 2 ->6", "JUMP ->6", "JUMP ->2",
                     "JUMP ->8", "JUMP ->0", "STOP"}));
}

// Because break consumes its ";", the else attaches to the if. The then-part still ends in a JUMP
// (5 to 8) over the else part.
TEST(CellSequence, BreakTakesItsSemicolon) {
    EXPECT_EQ(cells_of("var c, x;\nwhile (1) if (c) break; else x = 1;"),
              (Cells{"LINE 2", "JUMP_IF_FALSE 1 ->9", "LINE 2", "JUMP_IF_FALSE c ->6", "JUMP ->9", "JUMP ->8",
                     "LINE 2", "EXPR (= x 1)", "JUMP ->0", "STOP"}));
    // Inside do, a break jumps past the loop's back jump, to the STOP at 5.
    EXPECT_EQ(cells_of("do break; while (0);"),
              (Cells{"LINE 1", "JUMP ->5", "LINE 1", "JUMP_IF_FALSE 0 ->5", "JUMP ->0", "STOP"}));
    // Without a ";" the next token begins the next statement, unreported.
    EXPECT_EQ(cells_of("while (1) { break }"),
              (Cells{"LINE 1", "JUMP_IF_FALSE 1 ->4", "JUMP ->4", "JUMP ->0", "STOP"}));
}

// The walk crosses the link at code_start[99], so the loop's cells are numbered straight through
// across both blocks.
TEST(CellSequence, LoopAcrossABlockBoundary) {
    // The loop's first cell is cell 96 of the first block; its body continues in the second.
    Compiled c = compile_text("var x;\n" + repeat("nextframe;\n", 48) + "while (x < 3) { x++; x++; }\n");
    ASSERT_NE(c.code, nullptr) << c.console;
    Cells cells = describe(c.code);
    ASSERT_EQ(cells.size(), 104u);
    EXPECT_EQ(cells[96], "LINE 50");
    EXPECT_EQ(cells[97], "JUMP_IF_FALSE (< x 3) ->103");
    EXPECT_EQ(cells[102], "JUMP ->96");
    // The false jump points straight at the STOP in the second block, the last cell emitted, not
    // at the link.
    EXPECT_EQ(static_cast<Instruction*>(run.code_start[97].operand2), run.emit_position - 1);
    // Cell 99 of the first block is the link, an ordinary JUMP.
    EXPECT_EQ(run.code_start[99].opcode, OP_JUMP);
}

// An initialized array, subchar, ofile and bfile all act during compilation and add no cells.
TEST(CellSequence, CompileTimeStatementsEmitNothing) {
    EXPECT_EQ(cells_of("var a[3] = {1};\nsubchar \"!\";\nofile \"f###\";\nbfile \"run\";\n"), (Cells{"STOP"}));
}

// Each loop is 8 cells: LINE, EXPR end, LINE, JUMP_IF_FALSE, the break's JUMP, LINE, EXPR end and
// the back JUMP.
TEST(CellSequence, ThirtySequentialLoopsCompile) {
    EXPECT_EQ(cells_of(repeat("for (;;) break;\n", 30)).size(), 30u * 8 + 1);
    // The depth returns to 0 after each loop closes, so loops in sequence never add up toward the
    // nesting limit.
    EXPECT_EQ(run.loop_depth, 0);
}

// ---------------------------------------------------------------------------
// Compile-time settings.

TEST(CompileTimeStatements, Subchar) {
    // A one-character string becomes the substitution character.
    Compiled c = compile_text("subchar \"!\";");
    EXPECT_NE(c.code, nullptr);
    EXPECT_EQ(run.subst_char, '!');

    // A longer string is reported, yet its first character still takes effect.
    c = compile_text("subchar \"ab\";\n");
    EXPECT_EQ(c.code, nullptr);
    EXPECT_EQ(run.subst_char, 'a');
    EXPECT_EQ(c.console,
              "\n   1: subchar \"ab\";\n"
              "--> Error: String parameter for subchar must be 1 character\n"
              "--> Error occurred on line 1\n");

    // A non-string is reported once and the default stays in force. The recovery skips to the ";",
    // so the following stop compiles.
    c = compile_text("subchar 5; stop;");
    EXPECT_EQ(count_of(c.console, "--> Error: String value expected after subchar\n"), 1);
    EXPECT_EQ(run.subst_char, DEFAULT_SUBST_CHAR);

    // A missing semicolon is reported, but the setting is still applied.
    c = compile_text("subchar \"!\" stop;");
    EXPECT_EQ(count_of(c.console, "--> Error: Missing semicolon at end of statement\n"), 1);
    EXPECT_EQ(run.subst_char, '!');
}

// Each of these patterns compiles and is stored exactly as written.
TEST(CompileTimeStatements, Ofile) {
    for (const char* pattern : {"f###", "###", "out/f##.txt"}) {
        Compiled c = compile_text(std::string("ofile \"") + pattern + "\";");
        EXPECT_NE(c.code, nullptr) << pattern;
        EXPECT_EQ(run.output_pattern, pattern);
    }
    // Each pattern without the required marker is reported in its own statement, yet still stored.
    Compiled c = compile_text("ofile \"f.inc\";\nofile \"g.inc\";");
    EXPECT_EQ(count_of(c.console, "--> Error: Output file name must contain '###' string\n"), 2);
    EXPECT_EQ(run.output_pattern, "g.inc") << "the last one wins, reported or not";

    // This name has 129 characters and is stored whole, with no truncation.
    std::string long_name = repeat("d/", 60) + "f####.inc";
    c = compile_text("ofile \"" + long_name + "\";");
    EXPECT_EQ(run.output_pattern, long_name);
    // Give the long text's storage back now: while the weak placeholder of
    // output_pattern still exists, the string is destroyed twice at exit.
    std::string().swap(run.output_pattern);

    // The offending token is pushed back and skipped to the ";".
    c = compile_text("var x;\nofile x;\nx = 1;");
    EXPECT_EQ(c.console,
              "\n   2: ofile x;\n"
              "--> Error: File name expected as string argument\n"
              "--> Error occurred on line 2\n");
}

// The string is stored as the batch name exactly as given.
TEST(CompileTimeStatements, Bfile) {
    Compiled c = compile_text("bfile \"run.bat\";");
    EXPECT_NE(c.code, nullptr);
    EXPECT_EQ(run.batch_name, "run.bat");

    // Expanded at compile time, with the substitution character and values in force there.
    c = compile_text("var n = 4;\nbfile \"a`n`\";\nsubchar \"!\";\nn = 5;\nbfile \"b!n!_!##!.bat\";\n");
    // The name uses n's declared value, 4, because "n = 5" only runs at run time. It uses "!"
    // because the subchar before it has already taken effect.
    EXPECT_NE(c.code, nullptr) << c.console;
    EXPECT_EQ(run.batch_name, "b4_00.bat");

    // The non-string is skipped up to its ";". The missing semicolon after "b" is reported, and
    // the name is still set to b.
    c = compile_text("bfile 3;\nbfile \"b\"\nstop;");
    EXPECT_EQ(count_of(c.console, "--> Error: File name expected as string argument\n"), 1);
    EXPECT_EQ(count_of(c.console, "--> Error: Missing semicolon at end of statement\n"), 1);
    EXPECT_EQ(run.batch_name, "b");
}

// ---------------------------------------------------------------------------
// Errors and recovery.

TEST(StatementErrors, MissingSemicolonStartsTheNextStatement) {
    // The missing ";" is noticed at the start of "y", so the message speaks of the previous
    // statement. "y = 2" is then compiled, which keeps the error count at 1.
    Compiled c = compile_text("var x, y;\nx = 1 y = 2;\n");
    EXPECT_EQ(c.code, nullptr);
    EXPECT_EQ(c.console,
              "\n   2: x = 1 y = 2;\n"
              "--> Error: Semicolon missing at end of previous statement\n"
              "--> Error occurred on line 2\n");
    // This is the only error, yet the whole compile returns no code.
    EXPECT_EQ(run.compile_error_count, 1);
}

TEST(StatementErrors, SyntaxErrorSkipsToTheSemicolon) {
    Compiled c = compile_text("var x;\nx = 1 ); x = 2;\n)\n");
    EXPECT_EQ(c.code, nullptr);
    EXPECT_EQ(c.console,
              "\n   2: x = 1 ); x = 2;\n"
              "--> Error: Syntax error\n"
              "--> Error occurred on line 2\n"
              "\n   3: )\n"
              "--> Error: Syntax error\n"
              "--> Error occurred on line 3\n");
}

TEST(StatementErrors, MessagesOfTheStatementTable) {
    struct Case {
        const char* text;
        const char* message;
        int line;
    };
    const Case cases[] = {
        {"var x;\n}\n", "There is no matching open brace for this close brace", 2},
        {"var x;\nelse x = 1;\n", "This ELSE is not within an IF statement", 2},
        {"while (1) ;\nbreak;\n", "BREAK statement is not in range of WHILE or FOR statment.", 2},
        {"var x;\n{ continue; }\n", "CONTINUE statement is not in range of WHILE or FOR statment.", 2},
        {"var x;\nwhile x < 1 x++;\n", "Missing left parenthesis", 2},
        {"var x;\nfor x = 1; ; ) ;\n", "Missing left parenthesis", 2},
        {"var x;\nfor (x = 1; x < 2; x++ ;\n", "Missing right parenthesis", 2},
        {"var x;\nfor (x = 1 x < 2) ;\n", "Syntax error", 2},
        {"var x;\nfor (x = 1; x < 2 x++) ;\n", "Syntax error", 2},
        {"var x;\ndo x++;\nx++;\n", "Expected keyword WHILE", 3},
        {"var x;\ndo x++;\nwhile x < 2;\n", "Missing left parenthesis", 3},
        {"stop\n", "Missing semicolon at end of statement", 1},
        {"var x;\nnextframe x++;\n", "Missing semicolon at end of statement", 2},
        {"var x;\nepilog\n}", "Missing semicolon at end of statement", 2},
    };
    // Each text must produce its message exactly once, so recovery from the first error must not
    // trigger a second copy.
    for (const Case& t : cases) {
        Compiled c = compile_text(t.text);
        EXPECT_EQ(c.code, nullptr) << t.text;
        EXPECT_EQ(count_of(c.console, std::string("--> Error: ") + t.message + "\n"), 1) << t.text << c.console;
        EXPECT_NE(c.console.find(strprintf("--> Error occurred on line %d\n", t.line)), std::string::npos)
            << t.text << c.console;
        // A failed loop must not leave its entry on the loop stack.
        EXPECT_EQ(run.loop_depth, 0) << t.text;
    }
}

// After the else is reported, "x = 1;" compiles as a plain statement. The only other error is the
// missing ";" in "x = 2 x = 3".
TEST(StatementErrors, ElseWithoutIfCompilesWhatFollows) {
    Compiled c = compile_text("var x;\nelse x = 1; x = 2 x = 3;");
    EXPECT_EQ(count_of(c.console, "--> Error: This ELSE is not within an IF statement\n"), 1);
    EXPECT_EQ(count_of(c.console, "--> Error: Semicolon missing at end of previous statement\n"), 1);
}

TEST(StatementErrors, UnmatchedOpenBraceNamesItsLine) {
    Compiled c = compile_text("var x;\n{\n  x = 1;\n  { x = 2; }\n");
    EXPECT_EQ(c.code, nullptr);
    EXPECT_EQ(c.console, "--> Error: The open brace on line 2 is not properly matched\n");
}

// Closing the for brings the depth back to 0, so the second break stands outside any loop.
TEST(StatementErrors, BreakAfterAClosedLoop) {
    Compiled c = compile_text("for (;;) break;\nbreak;\n");
    EXPECT_EQ(c.console,
              "\n   2: break;\n"
              "--> Error: BREAK statement is not in range of WHILE or FOR statment.\n"
              "--> Error occurred on line 2\n");
}

TEST(StatementErrors, ThirtyNestedLoops) {
    std::string text;
    for (int i = 1; i <= 30; i++) text += "while (1)\n";
    text += "break;\n";
    Compiled c = compile_text(text);
    EXPECT_EQ(c.code, nullptr);
    EXPECT_EQ(c.console,
              "\n  30: while (1)\n"
              "--> Error: Statements are nested too deeply\n"
              "--> Error occurred on line 30\n");

    // Twenty-nine compile.
    Compiled d = compile_text(repeat("while (1)\n", 29) + "break;\n");
    // At 29 loops the innermost break is in range, and every loop is closed again.
    EXPECT_NE(d.code, nullptr) << d.console;
    EXPECT_EQ(run.loop_depth, 0);
}

TEST(StatementErrors, LoopsBeyondTheLimitNeverTouchTheLoopStack) {
    // Loops 30 to 35 are reported and leave the depth raised; the break and
    // continue inside them and the closing of the 29 open loops stay within
    // the stack.
    Compiled c = compile_text(repeat("while (1) {\n", 35) + "break; continue;\n" + repeat("}\n", 35) + "break;\n");
    // Each of loops 30 to 35 is reported once, and nothing else is.
    EXPECT_EQ(c.code, nullptr);
    EXPECT_EQ(count_of(c.console, "--> Error: "), 6) << c.console;
    EXPECT_EQ(count_of(c.console, "--> Error: Statements are nested too deeply\n"), 6);
    // 35 − 29 = 6 loops beyond the limit leave their depth in place.
    EXPECT_EQ(run.loop_depth, 6);

    // do loops beyond the limit, with their error cascade: nothing may index
    // the stack out of range (the sanitizer build checks this).
    c = compile_text(repeat("while (1) {\n", 28) + repeat("do { for (;;) { continue;\n", 4) +
                     repeat("} } while (1);\n", 4) + repeat("break; }\n", 28) + "break; continue;\n");
    EXPECT_EQ(c.code, nullptr);
    // Only a non-negative depth is required after this cascade; the exact value is not.
    EXPECT_GE(run.loop_depth, 0);
}

TEST(StatementErrors, DeepNestingIsReportedNotRecursed) {
    // The limit counts blocks and ifs, not the statement inside the innermost:
    // 1000 of them compile, with that statement.
    Compiled ok = compile_text("var x;\n" + repeat("{", 1000) + "x = 1;" + repeat("}", 1000) + "\n");
    // 1000 nested blocks stay within the limit, and so do 999 ifs plus the block inside the
    // innermost.
    EXPECT_NE(ok.code, nullptr) << ok.console.substr(0, 300);
    ok = compile_text("var x;\n" + repeat("if (1)\n", 999) + "{ x = 1; }\n");
    EXPECT_NE(ok.code, nullptr) << ok.console.substr(0, 300);

    // One more, and the innermost block is reported and skipped; the braces stay matched.
    Compiled c = compile_text("var x;\n" + repeat("{", 1001) + "x = 1;" + repeat("}", 1001) + "\nx = 2;\n");
    // One nesting level more gives exactly one error. The skipped inner block keeps the braces
    // balanced, so no brace error follows.
    EXPECT_EQ(c.code, nullptr);
    EXPECT_EQ(count_of(c.console, "--> Error: "), 1) << c.console.substr(0, 300);
    EXPECT_EQ(count_of(c.console, "--> Error: Statements are nested too deeply\n"), 1);

    // Far deeper nesting of blocks, if and else parts and loop bodies.
    c = compile_text("var x;\n" + repeat("{ if (x)\n", 20000) + "x = 1;" + repeat("}\n", 20000) + "x = 2;\n");
    // Nesting far past the limit still gives a single error, not one per level.
    EXPECT_EQ(count_of(c.console, "--> Error: "), 1) << c.console.substr(0, 300);
    c = compile_text("var x;\n" + repeat("if (x) x = 1; else\n", 5000) + "x = 2;\nx = 3;\n");
    EXPECT_EQ(count_of(c.console, "--> Error: "), 1) << c.console.substr(0, 300);
    // Nested loop bodies far past the limit give no unmatched-brace error, so the skipped text
    // still has its braces counted.
    c = compile_text(repeat("while (1) { for (;;)\n", 10000) + ";" + repeat("}\n", 10000));
    EXPECT_EQ(c.code, nullptr);
    EXPECT_EQ(count_of(c.console, "--> Error: There is no matching open brace"), 0);
}

// ---------------------------------------------------------------------------
// Declarations.

std::vector<double> elements_of(const Symbol* s) {
    // A scalar, missing storage or a count of 0 or below all give an empty vector. Declarations
    // such as "neg[-3]" leave negative counts.
    if (!s || !s->elements || s->element_count <= 0) return {};
    return std::vector<double>(s->elements, s->elements + s->element_count);
}

TEST(Declarations, ScalarsArraysAndLists) {
    Compiled c = compile_text("var a, b = 2, c[3] = {1, 2};\nint d = 2 * 3 + 1; float e[2] = {5}; double f = -1.5;\n");
    ASSERT_NE(c.code, nullptr) << c.console;
    // Declarations add no cells. Their values are set while compiling.
    EXPECT_EQ(describe(c.code), (Cells{"STOP"}));
    EXPECT_EQ(find_symbol("a")->value, 0.0);
    EXPECT_EQ(find_symbol("a")->elements, nullptr);
    EXPECT_EQ(find_symbol("b")->value, 2.0);
    EXPECT_EQ(find_symbol("c")->element_count, 3);
    EXPECT_EQ(elements_of(find_symbol("c")), (std::vector<double>{1, 2, 0}));
    // The constant expression 2 * 3 + 1 is folded to 7 at compile time.
    EXPECT_EQ(find_symbol("d")->value, 7.0);
    EXPECT_EQ(elements_of(find_symbol("e")), (std::vector<double>{5, 0}));
    EXPECT_EQ(find_symbol("f")->value, -1.5);

    // A single value sets only the first element; a list of one value sets a scalar.
    c = compile_text("var c[3] = 7, s = {4}, t = {};");
    ASSERT_NE(c.code, nullptr) << c.console;
    // "= 7" without braces fills only element 0. "= {}" leaves the scalar at 0.
    EXPECT_EQ(elements_of(find_symbol("c")), (std::vector<double>{7, 0, 0}));
    EXPECT_EQ(find_symbol("s")->value, 4.0);
    EXPECT_EQ(find_symbol("t")->value, 0.0);
}

// Declaring a predefined variable again is no error. An initializer replaces its value, and
// without one the value it already had stays.
TEST(Declarations, PredefinedVariablesTakeValuesSilently) {
    Compiled c = compile_text("var firstframe = 10, lastframe = 20;\nvar stepinc, srand;\n");
    ASSERT_NE(c.code, nullptr) << c.console;
    EXPECT_EQ(c.console, "");
    EXPECT_EQ(find_symbol("firstframe")->value, 10.0);
    EXPECT_EQ(find_symbol("lastframe")->value, 20.0);
    EXPECT_EQ(find_symbol("stepinc")->value, 1.0) << "kept";
    EXPECT_EQ(find_symbol("srand")->value, 1.0) << "kept";
}

TEST(Declarations, SecondDefinition) {
    Compiled c = compile_text("var x = 5;\nvar X;\nvar x;\nvar y, x = 3;\n");
    EXPECT_EQ(c.code, nullptr);
    EXPECT_EQ(c.console,
              "\n   3: var x;\n"
              "--> Error: Variable defined more than once: x\n"
              "--> Error occurred on line 3\n"
              "\n   4: var y, x = 3;\n"
              "--> Error: Variable defined more than once: x\n"
              "--> Error occurred on line 4\n");
    // Names are case-sensitive, so X is a separate variable. A duplicate is reported, yet its
    // initializer still applies: x ends at 3.
    EXPECT_EQ(find_symbol("x")->value, 3.0);
    EXPECT_EQ(find_symbol("X")->value, 0.0);

    c = compile_text("var x = 5;\nvar x;\n");
    EXPECT_EQ(find_symbol("x")->value, 5.0) << "a redeclared variable keeps its value";

    // An array declared again gets new storage.
    c = compile_text("var a[2] = {1, 2};\nvar a[3];\n");
    // The new size takes effect and the earlier values are gone, so the three elements are all
    // zero.
    EXPECT_EQ(elements_of(find_symbol("a")), (std::vector<double>{0, 0, 0}));
}

TEST(Declarations, ArraySizes) {
    Compiled c = compile_text("var big[9000];\n");
    EXPECT_EQ(c.code, nullptr);
    // This message carries an extra blank line before the line report.
    EXPECT_EQ(c.console,
              "\n   1: var big[9000];\n"
              "--> Error: The maximum allowable array size is 8000\n\n"
              "--> Error occurred on line 1\n");
    // The oversized array is still made, clamped to 8000 elements.
    EXPECT_EQ(find_symbol("big")->element_count, 8000);
    EXPECT_EQ(elements_of(find_symbol("big")).size(), 8000u);

    c = compile_text("var m[8000], n[2.9];\n");
    ASSERT_NE(c.code, nullptr) << c.console;
    EXPECT_EQ(find_symbol("m")->element_count, 8000);
    // A fractional size is cut down: 2.9 gives 2 elements.
    EXPECT_EQ(find_symbol("n")->element_count, 2);

    // Sizes are compared before any narrowing: none wraps below the maximum.
    c = compile_text("var w[65538], v[32768], u[1e300];\n");
    // Each of the three sizes is rejected on its own, so the message appears three times.
    EXPECT_EQ(count_of(c.console, "--> Error: The maximum allowable array size is 8000\n"), 3) << c.console;
    for (const char* name : {"w", "v", "u"}) EXPECT_EQ(find_symbol(name)->element_count, 8000) << name;

    // Sizes below 1 still make an array (every subscript fails at run time).
    c = compile_text("var z[0], neg[-3] = 4, far[-40000];\n");
    ASSERT_NE(c.code, nullptr) << c.console;
    for (const char* name : {"z", "neg", "far"}) EXPECT_NE(find_symbol(name)->elements, nullptr) << name;
    // The count is kept as declared, even when it is zero or negative.
    EXPECT_EQ(find_symbol("z")->element_count, 0);
    EXPECT_EQ(find_symbol("neg")->element_count, -3);
    EXPECT_LT(find_symbol("far")->element_count, 0);

    // With zero elements, even one initial value is too many.
    c = compile_text("var z[0] = {1};\n");
    EXPECT_EQ(count_of(c.console, "--> Error: Too many initial values specified\n"), 1);
}

TEST(Declarations, SizeMustBeConstant) {
    Compiled c = compile_text("var N = 4;\nvar n[N];\n");
    EXPECT_EQ(c.code, nullptr);
    EXPECT_EQ(c.console,
              "\n   2: var n[N];\n"
              "--> Error: Only a constant expression may be specified.\n"
              "--> Error occurred on line 2\n");
    // The size that was not constant is reported, and the array is still made, with 0 elements.
    EXPECT_EQ(find_symbol("n")->element_count, 0);
    EXPECT_NE(find_symbol("n")->elements, nullptr);

    c = compile_text("var N;\nvar s = N + 1;\n");
    EXPECT_EQ(count_of(c.console, "--> Error: Only a constant expression may be specified.\n"), 1);
    // An initializer that is not constant is reported, and the variable keeps 0.
    EXPECT_EQ(find_symbol("s")->value, 0.0);
}

TEST(Declarations, InitialValueLists) {
    Compiled c = compile_text("var c[2] = {1, 2, 3, 4};\n");
    EXPECT_EQ(c.console,
              "\n   1: var c[2] = {1, 2, 3, 4};\n"
              "--> Error: Too many initial values specified\n"
              "--> Error occurred on line 1\n");
    // The values that fit are kept, and the rest are dropped.
    EXPECT_EQ(elements_of(find_symbol("c")), (std::vector<double>{1, 2}));

    c = compile_text("var s = {1, 2};\n");
    EXPECT_EQ(count_of(c.console, "--> Error: Too many initial values specified\n"), 1);
    // A scalar given two values keeps the first.
    EXPECT_EQ(find_symbol("s")->value, 1.0);

    // A list takes plain numbers only; a single value may be any constant expression.
    c = compile_text("var c[2] = {-1};\nvar s = -1;\n");
    EXPECT_EQ(c.console,
              "\n   1: var c[2] = {-1};\n"
              "--> Error: Right brace missing or misplaced\n"
              "--> Error occurred on line 1\n");
    // The scalar line compiles cleanly, so "-1" is rejected only inside a brace list.
    EXPECT_EQ(find_symbol("s")->value, -1.0);

    c = compile_text("var c[3] = {1, 2;\nvar d;\nvar e;\n");
    EXPECT_EQ(count_of(c.console, "--> Error: Right brace missing or misplaced\n"), 1);
    // d is never declared because its statement is the one skipped. e, after the next ";", is
    // declared.
    EXPECT_EQ(find_symbol("d"), nullptr) << "the recovery skips to the ; after the one that ended the list";
    EXPECT_NE(find_symbol("e"), nullptr);
}

TEST(Declarations, SyntaxErrors) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"var 5;\n", "Syntax error"},
        {"var a,;\n", "Syntax error"},
        {"var a b;\n", "Syntax error"},
        {"var a[3;\n", "Right bracket missing"},
    };
    for (const Case& t : cases) {
        Compiled c = compile_text(t.text);
        EXPECT_EQ(c.code, nullptr) << t.text;
        EXPECT_EQ(count_of(c.console, "--> Error: "), 1) << t.text << c.console;
        // Each text gives exactly one error, of exactly that wording.
        EXPECT_EQ(count_of(c.console, std::string("--> Error: ") + t.message + "\n"), 1) << t.text << c.console;
    }

    // The declaration stops at the keyword and the rest up to the next ";" is skipped.
    Compiled c = compile_text("var a = 1 var b;\nvar d;\n");
    EXPECT_EQ(c.console,
              "\n   1: var a = 1 var b;\n"
              "--> Error: Syntax error\n"
              "--> Error occurred on line 1\n");
    // a is made with its value before the parser stops at the second var.
    EXPECT_EQ(find_symbol("a")->value, 1.0);
    // b falls in the skipped text, so it is never declared.
    EXPECT_EQ(find_symbol("b"), nullptr);
    EXPECT_NE(find_symbol("d"), nullptr);
}

}  // namespace
