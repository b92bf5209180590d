// Parsing a built-in function call: the name against the table, the argument
// list, and the checks of argument count and string arguments.
#include <cstring>
#include <utility>

#include "expr/expr.h"
#include "expr/functions.h"
#include "run/report.h"
#include "run/state.h"
#include "run/text.h"

namespace {

void check_argument_count(ExprNode* call, const BuiltinFunction* row, int count) {
    if (row->arg_count != VARIABLE_ARGS) {
        if (count != row->arg_count) expression_error(call, "Incorrect number of arguments for function");
        return;
    }
    switch (row->code) {
    case FN_SPLINE:
    case FN_LINEAR:
        // x, then pairs of points.
        if (count < 5)
            expression_error(call, "Function requires at least 5 arguments");
        else if (count % 2 == 0)
            expression_error(call, "Function requires an odd number of arguments");
        break;
    case FN_SPLINEF:
    case FN_LINEARF:
        // Pairs of points only; x is the frame fraction.
        if (count < 4)
            expression_error(call, "Function requires at least 4 arguments");
        else if (count % 2 != 0)
            expression_error(call, "Function requires an even number of arguments");
        break;
    default:
        // The writing and reading functions check their own minimum when they run.
        break;
    }
}

}  // namespace

// call: name "(" { [ "," ] assignment } ")"
void parse_call(ExprNode* node) {
    node->kind = ND_CALL;
    std::string upper = node_name(node);
    for (char& c : upper) c = upper_ascii(c);
    const BuiltinFunction* row = find_builtin(upper.c_str());
    if (!row) {
        expression_error(node, strprintf("Unrecognized function name: %s", upper.c_str()));
        return;
    }
    node->func_code = row->code;
    if (row->no_fold) node->flags |= NF_NO_FOLD;
    if (row->string_args) node->flags |= NF_STRING_ARGS;
    if (row->raw_args) node->flags |= NF_RAW_ARGS;

    int count = 0;
    ExprNode* last = nullptr;
    for (NodeKind t = peek_node()->kind; t != ND_RPAREN; t = peek_node()->kind) {
        if (t == ND_END) {
            expression_error(next_node().get(), "Missing right parenthesis");
            return;
        }
        // One comma before an argument is dropped; none is required.
        TreeRef comma;
        if (t == ND_COMMA) comma = next_node();
        ExprNode* arg = parse_assignment_level().release();
        arg->next_arg = nullptr;
        if (last)
            last->next_arg = arg;
        else
            node->args = arg;
        last = arg;
        if (run.expr_error_flag) return;
        count++;
        if (arg->kind == ND_STRING && !(node->flags & NF_STRING_ARGS)) {
            expression_error(arg, "Invalid argument to function");
            return;
        }
    }
    next_node().reset();
    note_constant_operands(node);
    check_argument_count(node, row, count);
}
