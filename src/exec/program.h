// Executor internals shared by the evaluator and the translated program.
#pragma once

struct Instruction;

#include "expr/expr.h"
#include "expr/symbols.h"

// The element of an ND_ELEMENT node's array for a subscript value; reports a
// subscript outside the array.
double* element_address(ExprNode* element, double subscript);

// The same, with the common case inline: a subscript in [0, count) truncates
// to an element of the array. (Fractions above -1 truncate to 0 as well, but
// they take the slow path: element 0 need not exist.)
inline double* element_at(ExprNode* element, double subscript) {
    Symbol* array = element->symbol;
    if (subscript >= 0.0 && subscript < array->element_count)
        return array->elements + static_cast<int>(subscript);
    return element_address(element, subscript);
}

// The reports of a zero divisor. A fault in the operands is reported as the
// fault it is, before a check of the language sees its infinity or NaN.
[[noreturn]] void report_division_by_zero();
[[noreturn]] void report_modulo_zero();

// Translates the generated code from start into the run's program and runs
// it until a stop cell.
void run_program(Instruction* start);
// Drops the translated program (between runs).
void release_program();

// EXEC_ bits of ExprNode::exec_info beyond EXEC_MAY_FAULT (exec.h).
constexpr unsigned char EXEC_WRITES = 1 << 1;  // the subtree may change a variable
