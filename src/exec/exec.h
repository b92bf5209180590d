// Executor: the cell loop, frame advance, expression evaluation.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "expr/expr.h"
#include "expr/symbols.h"

struct Instruction;
struct SourceLine;

// Translates the generated code from start and runs it until a stop cell
// (exec/vm.cpp).
void execute_code(Instruction* start);
struct Program;
// The run's program, which the driver has translated statement by statement
// while compiling (ProgramBuilder), and the running of it.
Program& current_program();
void execute_program();
// Drops the program the last run translated (between runs).
void release_program();
// The stop cell's closing of the output, batch and data files.
void close_run_files();
// Closes the current frame's output file (next frame, epilog, stop).
void close_output_file();
// Closes whatever run files are still open when a run ends; what they lost is
// reported without a source line, as the run is already ending.
void close_files_at_end();

void advance_frame();
bool frame_is_selected();

double evaluate_expr(ExprNode* node);
double* lvalue_address(ExprNode* node);

// The value of an operand: a constant or a variable read in place, anything
// else evaluated. The plain evaluator, built-in calls and data-file reads
// read operands through here; the evaluator's prepared routines make the
// same choice once per node instead (read<S> in exec/evaluator.cpp).
inline double operand_value(ExprNode* node) {
    switch (node->kind) {
    case ND_CONSTANT: return node->value;
    case ND_VARIABLE: return node->symbol->value;
    default: return evaluate_expr(node);
    }
}

// The element of an ND_ELEMENT node's array for a subscript value; reports a
// subscript outside the array.
double* element_address(ExprNode* element, double subscript);

// The common case, inline: a subscript in [0, count) truncates to an element
// of the array; null for any other. (Fractions above -1 truncate to 0 as
// well, but they take the slow path: element 0 need not exist.)
inline double* element_in_range(ExprNode* element, double subscript) {
    Symbol* array = element->symbol;
    if (subscript >= 0.0 && subscript < array->element_count) return array->elements + static_cast<int>(subscript);
    return nullptr;
}

// The element for any subscript, with the common case inline.
inline double* element_at(ExprNode* element, double subscript) {
    if (double* place = element_in_range(element, subscript)) [[likely]]
        return place;
    return element_address(element, subscript);
}

// Chooses the evaluation routine of every node of a finished tree and records
// in the root's exec_info whether the tree can raise an arithmetic fault.
// The translation does this for every tree that an operation evaluates; the
// tree must not change afterwards. Unprepared trees evaluate the same way,
// only more slowly.
void prepare_tree(ExprNode* root);
// Only the exec_info of every node: what the translation needs of a tree that
// the evaluator may never see.
void mark_tree(ExprNode* root);
constexpr uint8_t EXEC_MAY_FAULT = 1 << 0;
constexpr uint8_t EXEC_WRITES = 1 << 1;  // the subtree may change a variable

