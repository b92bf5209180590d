// Hand-built call nodes and run scaffolding for the tests of the built-in
// functions: the calls are made directly, without the compiler.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "builtins/builtins.h"
#include "driver/driver.h"
#include "exec/exec.h"
#include "expr/expr.h"
#include "expr/functions.h"
#include "expr/symbols.h"
#include "memory/heap.h"
#include "run_capture.h"

namespace call_nodes {

inline ExprNode* constant(double value) {
    ExprNode* n = new_node();
    n->kind = ND_CONSTANT;
    n->value = value;
    return n;
}

inline ExprNode* string_literal(const char* text) {
    ExprNode* n = new_node();
    n->kind = ND_STRING;
    n->text = heap_strdup(text);
    return n;
}

inline Symbol* make_symbol(const char* name, double value = 0.0) {
    Symbol* s = heap_new<Symbol>(MEM_SYMBOL);
    std::strncpy(s->name, name, sizeof s->name - 1);
    s->value = value;
    return s;
}

inline ExprNode* variable(Symbol* symbol) {
    ExprNode* n = new_node();
    n->kind = ND_VARIABLE;
    n->symbol = symbol;
    return n;
}

// A call with the flags its function has in the function table.
inline ExprNode* call(FunctionCode code, std::initializer_list<ExprNode*> args) {
    ExprNode* n = new_node();
    n->kind = ND_CALL;
    n->func_code = code;
    switch (code) {
    case FN_READ: n->flags = NF_NO_FOLD | NF_STRING_ARGS | NF_RAW_ARGS; break;
    case FN_LINEAR: case FN_LINEARF: case FN_SPLINE: case FN_SPLINEF: n->flags = NF_NO_FOLD | NF_RAW_ARGS; break;
    case FN_PRINT: case FN_BWRITE: case FN_OWRITE: case FN_WRITE: case FN_CREATE: case FN_OPEN:
        n->flags = NF_NO_FOLD | NF_STRING_ARGS;
        break;
    default: break;
    }
    ExprNode** tail = &n->args;
    for (ExprNode* a : args) {
        *tail = a;
        tail = &a->next_arg;
    }
    return n;
}

// A call whose arguments are all constants.
inline ExprNode* call_of(FunctionCode code, std::initializer_list<double> values) {
    ExprNode* n = call(code, {});
    ExprNode** tail = &n->args;
    for (double v : values) {
        *tail = constant(v);
        tail = &(*tail)->next_arg;
    }
    return n;
}

// The built-ins' tests: a clean run state with the predefined variables, and
// calls evaluated directly.
class BuiltinTest : public RunStateTest {
protected:
    // Evaluates the call; it must end the run with exactly this message.
    void expect_error(ExprNode* node, const std::string& message) {
        Outcome o = capture([&] { return call_builtin(node); });
        EXPECT_EQ(o.status, 1) << message;
        EXPECT_TRUE(has_error(o, message))
            << "expected " << message << ", console was:\n" << o.console;
    }

    // Evaluates the call; it must not end the run.
    double value_of(ExprNode* node) {
        Outcome o = capture([&] { return call_builtin(node); });
        EXPECT_EQ(o.status, -1) << o.console;
        return o.value;
    }
};

}  // namespace call_nodes
