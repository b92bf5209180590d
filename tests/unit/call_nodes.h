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
    std::memcpy(n->name, symbol->name, sizeof n->name);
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

// Each test starts from a clean run state with the predefined variables the
// built-ins read, and leaves a clean state behind.
class RunStateTest : public testing::Test {
protected:
    void SetUp() override {
        reset_run_state();
        sym_curframe = make_symbol("curframe", 0.0);
        sym_firstframe = make_symbol("firstframe", 1.0);
        sym_lastframe = make_symbol("lastframe", 999999.0);
        sym_stepinc = make_symbol("stepinc", 1.0);
        sym_srand = make_symbol("srand", 1.0);
    }
    void TearDown() override { reset_run_state(); }

    struct Outcome {
        std::string console;
        int status;  // -1 when the run did not end
        double value;
    };

    // Runs f with the console captured; a runtime error ends it with RunEnd.
    template <class F>
    Outcome capture(F f) {
        testing::internal::CaptureStdout();
        Outcome o{"", -1, 0.0};
        try {
            o.value = f();
        } catch (const RunEnd& end) {
            o.status = end.status;
        }
        o.console = testing::internal::GetCapturedStdout();
        return o;
    }

    // Evaluates the call; it must end the run with exactly this message.
    void expect_error(ExprNode* node, const std::string& message) {
        Outcome o = capture([&] { return call_builtin(node); });
        EXPECT_EQ(o.status, 1) << message;
        EXPECT_NE(o.console.find("--> Error: " + message + "\n"), std::string::npos)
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
