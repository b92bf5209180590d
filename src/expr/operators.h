// What each operator of an expression computes, written once for the three
// places that compute it: constant folding while compiling (expr/fold.cpp),
// the evaluator (exec/evaluator.cpp) and the run loop (exec/vm.cpp).
//
// The run loop has one operation per operator and calls the per-operator
// function directly, so nothing on its path decides by kind; the functions
// are inline and compile to the same instructions as the expressions they
// hold. binary_op<K> picks one at compile time for the evaluator's routines;
// apply_binary and apply_unary pick one by kind for callers that have only a
// node (folding).
#pragma once
#include <cmath>

#include "expr/expr.h"

// The run-time reports of a zero divisor. A fault in the operands is reported
// as the fault it is, before a check of the language sees its infinity or NaN.
[[noreturn]] void report_division_by_zero();
[[noreturn]] void report_modulo_zero();

// Whether a value counts as true (any value but zero, NaN included).
inline bool is_true(double value) { return value != 0.0; }

// The comparisons as tests: conditional jumps test without making a value.
inline bool is_lt(double l, double r) { return l < r; }
inline bool is_le(double l, double r) { return l <= r; }
inline bool is_gt(double l, double r) { return l > r; }
inline bool is_ge(double l, double r) { return l >= r; }
inline bool is_eq(double l, double r) { return l == r; }
inline bool is_ne(double l, double r) { return l != r; }

inline double op_add(double l, double r) { return l + r; }
inline double op_sub(double l, double r) { return l - r; }
inline double op_mul(double l, double r) { return l * r; }
// The zero test of a divisor (/ and /=).
inline void check_divisor(double r) {
    if (r == 0.0) report_division_by_zero();
}
// The quotient alone, for a divisor already tested or known not to be zero.
inline double quotient(double l, double r) { return l / r; }
inline double op_div(double l, double r) {
    check_divisor(r);
    return quotient(l, r);
}
inline double op_mod(double l, double r) {
    if (r == 0.0) report_modulo_zero();
    return std::fmod(l, r);
}
// Squares and cubes by multiplication, which is far cheaper than pow.
inline double op_pow(double l, double r) {
    if (r == 2.0) return l * l;
    if (r == 3.0) return l * l * l;
    return std::pow(l, r);
}
inline double op_comma(double, double r) { return r; }
inline double op_lt(double l, double r) { return is_lt(l, r) ? 1.0 : 0.0; }
inline double op_le(double l, double r) { return is_le(l, r) ? 1.0 : 0.0; }
inline double op_gt(double l, double r) { return is_gt(l, r) ? 1.0 : 0.0; }
inline double op_ge(double l, double r) { return is_ge(l, r) ? 1.0 : 0.0; }
inline double op_eq(double l, double r) { return is_eq(l, r) ? 1.0 : 0.0; }
inline double op_ne(double l, double r) { return is_ne(l, r) ? 1.0 : 0.0; }
inline double op_and(double l, double r) { return is_true(l) && is_true(r) ? 1.0 : 0.0; }
inline double op_or(double l, double r) { return is_true(l) || is_true(r) ? 1.0 : 0.0; }
inline double op_neg(double r) { return -r; }
inline double op_not(double r) { return is_true(r) ? 0.0 : 1.0; }

// The binary operator K, chosen while compiling.
template <NodeKind K>
inline double binary_op(double l, double r) {
    if constexpr (K == ND_ADD) return op_add(l, r);
    else if constexpr (K == ND_SUB) return op_sub(l, r);
    else if constexpr (K == ND_MUL) return op_mul(l, r);
    else if constexpr (K == ND_DIV) return op_div(l, r);
    else if constexpr (K == ND_MOD) return op_mod(l, r);
    else if constexpr (K == ND_POW) return op_pow(l, r);
    else if constexpr (K == ND_COMMA) return op_comma(l, r);
    else if constexpr (K == ND_LT) return op_lt(l, r);
    else if constexpr (K == ND_LE) return op_le(l, r);
    else if constexpr (K == ND_GT) return op_gt(l, r);
    else if constexpr (K == ND_GE) return op_ge(l, r);
    else if constexpr (K == ND_EQ) return op_eq(l, r);
    else if constexpr (K == ND_NE) return op_ne(l, r);
    else if constexpr (K == ND_AND) return op_and(l, r);
    else if constexpr (K == ND_OR) return op_or(l, r);
    else static_assert(K == ND_ADD, "not a binary operator");
}

// The binary operator of the given kind.
inline double apply_binary(NodeKind kind, double l, double r) {
    switch (kind) {
    case ND_ADD: return op_add(l, r);
    case ND_SUB: return op_sub(l, r);
    case ND_MUL: return op_mul(l, r);
    case ND_DIV: return op_div(l, r);
    case ND_MOD: return op_mod(l, r);
    case ND_POW: return op_pow(l, r);
    case ND_COMMA: return op_comma(l, r);
    case ND_LT: return op_lt(l, r);
    case ND_LE: return op_le(l, r);
    case ND_GT: return op_gt(l, r);
    case ND_GE: return op_ge(l, r);
    case ND_EQ: return op_eq(l, r);
    case ND_NE: return op_ne(l, r);
    case ND_AND: return op_and(l, r);
    default: return op_or(l, r);
    }
}

// The unary operator of the given kind (ND_NEG, ND_NOT).
inline double apply_unary(NodeKind kind, double r) { return kind == ND_NEG ? op_neg(r) : op_not(r); }

// An assignment form K: stores its result at target and returns the form's
// value (steps take no right operand). The zero test of /= is the caller's,
// made before the target is located.
template <NodeKind K>
inline double store_form(double* target, double r) {
    if constexpr (K == ND_ASSIGN) return *target = r;
    else if constexpr (K == ND_ADD_ASSIGN) return *target = op_add(*target, r);
    else if constexpr (K == ND_SUB_ASSIGN) return *target = op_sub(*target, r);
    else if constexpr (K == ND_MUL_ASSIGN) return *target = op_mul(*target, r);
    else if constexpr (K == ND_DIV_ASSIGN) return *target = quotient(*target, r);
    else if constexpr (K == ND_PRE_INC) return *target = op_add(*target, 1.0);
    else if constexpr (K == ND_PRE_DEC) return *target = op_sub(*target, 1.0);
    else if constexpr (K == ND_POST_INC) {
        double old = *target;
        *target = op_add(old, 1.0);
        return old;
    } else if constexpr (K == ND_POST_DEC) {
        double old = *target;
        *target = op_sub(old, 1.0);
        return old;
    } else static_assert(K == ND_ASSIGN, "not an assignment form");
}

// The assignment form of the given kind (ND_ASSIGN to ND_POST_DEC).
inline double apply_store(NodeKind kind, double* target, double r) {
    switch (kind) {
    case ND_ASSIGN: return store_form<ND_ASSIGN>(target, r);
    case ND_ADD_ASSIGN: return store_form<ND_ADD_ASSIGN>(target, r);
    case ND_SUB_ASSIGN: return store_form<ND_SUB_ASSIGN>(target, r);
    case ND_MUL_ASSIGN: return store_form<ND_MUL_ASSIGN>(target, r);
    case ND_DIV_ASSIGN: return store_form<ND_DIV_ASSIGN>(target, r);
    case ND_PRE_INC: return store_form<ND_PRE_INC>(target, r);
    case ND_PRE_DEC: return store_form<ND_PRE_DEC>(target, r);
    case ND_POST_INC: return store_form<ND_POST_INC>(target, r);
    default: return store_form<ND_POST_DEC>(target, r);
    }
}
