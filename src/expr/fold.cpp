// Constant folding: operators and built-in calls whose operands are all
// constants are computed while compiling and the subtree becomes a constant.
// Folding has its own domain checks and messages; they are compile errors
// reported at the node, while checks made inside the numeric routines and
// arithmetic faults end the run as they would at run time.
#include <cmath>

#include "builtins/builtins.h"
#include "builtins/numeric.h"
#include "expr/expr.h"
#include "expr/functions.h"
#include "expr/operators.h"
#include "expr/walk_stack.h"
#include "run/convert.h"
#include "run/report.h"

namespace {

bool uses_left(NodeKind kind) {
    return kind != ND_NEG && kind != ND_NOT;
}

bool is_foldable_operator(NodeKind kind) {
    switch (kind) {
    case ND_ADD: case ND_SUB: case ND_MUL: case ND_DIV: case ND_MOD: case ND_POW:
    case ND_NEG:
    case ND_LT: case ND_LE: case ND_GT: case ND_GE: case ND_EQ: case ND_NE:
    case ND_AND: case ND_OR: case ND_NOT:
        return true;
    default:
        return false;
    }
}

bool is_constant_or_absent(const ExprNode* node) {
    return node == nullptr || node->kind == ND_CONSTANT;
}

// Folds one operator node whose operands have been folded already.
void fold_operator(ExprNode* node) {
    if (!is_foldable_operator(node->kind)) return;
    if (node->right == nullptr || (uses_left(node->kind) && node->left == nullptr)) return;
    if (!is_constant_or_absent(node->left) || !is_constant_or_absent(node->right)) return;

    double l = node->left ? node->left->value : 0.0;
    double r = node->right->value;
    // A zero divisor written as a constant is a compile error at the node,
    // not the run-time report that op_div and op_mod would make.
    if ((node->kind == ND_DIV || node->kind == ND_MOD) && r == 0.0) {
        expression_error(node, "Division by zero");
        return;
    }

    clear_float_faults();
    double value = 0.0;
    if (node->kind == ND_NEG || node->kind == ND_NOT)
        value = apply_unary(node->kind, r);
    else if (node->kind == ND_POW && r == 3.0)
        // A constant cube folds through pow, as folded constants always
        // have: the run loop's multiplication can differ in the last place,
        // and a folded constant must keep its value.
        value = std::pow(l, r);
    else
        value = apply_binary(node->kind, l, r);
    check_float_faults();

    if (node->left) free_node(node->left);
    free_node(node->right);
    node->left = nullptr;
    node->right = nullptr;
    node->value = value;
    node->kind = ND_CONSTANT;
}

// What computing a constant call came to.
enum class CallFold { VALUE, ERROR, LEAVE };

// Computes the value of a call with constant arguments a[0..3], making the
// compile-time checks first. ERROR: a check failed and was reported.
// LEAVE: the call is kept for run time.
CallFold compute_call(ExprNode* node, const double* a, double& value) {
    double a1 = a[0];
    double r = a1 * DEG_TO_RAD;
    auto fail = [node](const char* message) {
        expression_error(node, message);
        return CallFold::ERROR;
    };
    switch (node->func_code) {
    case FN_ACOS: value = std::acos(a1) * RAD_TO_DEG; break;
    case FN_ASIN: value = std::asin(a1) * RAD_TO_DEG; break;
    case FN_ATAN: value = std::atan(a1) * RAD_TO_DEG; break;
    case FN_COS: value = std::cos(r); break;
    case FN_SIN: value = std::sin(r); break;
    case FN_TAN: value = std::tan(r); break;
    case FN_COSH: value = std::cosh(r); break;
    case FN_SINH: value = std::sinh(r); break;
    case FN_TANH: value = std::tanh(r); break;
    case FN_EXP: value = std::exp(a1); break;
    case FN_ABS: value = std::fabs(a1); break;
    case FN_LN:
        if (a1 <= 0.0) return fail("Attempt to take log of negative or zero value");
        value = std::log(a1);
        break;
    case FN_LOG10:
        if (a1 <= 0.0) return fail("Attempt to take log10 of negative or zero value");
        value = std::log10(a1);
        break;
    case FN_LOG2:
        if (a1 <= 0.0) return fail("Attempt to take log of negative or zero number");
        value = std::log(a1) * INV_LN_2;
        break;
    case FN_SQRT:
        if (a1 < 0.0) return fail("Attempt to take square root of negative number");
        value = std::sqrt(a1);
        break;
    case FN_DEG: value = a1 * RAD_TO_DEG; break;
    case FN_RAD: value = a1 * DEG_TO_RAD; break;
    case FN_SEC: {
        double c = std::cos(r);
        if (c == 0.0) return fail("Invalid argument to secent function");
        value = 1.0 / c;
        break;
    }
    case FN_CSC: {
        double s = std::sin(r);
        if (s == 0.0) return fail("Invalid argument to cosecant function");
        value = 1.0 / s;
        break;
    }
    case FN_COT: {
        // Within 1e-10 of a multiple of 90 degrees: the odd multiples are
        // zeros of the cotangent, the even ones its poles.
        if (std::fabs(std::fmod(r, HALF_PI)) < COT_TOLERANCE) {
            double quotient = std::trunc(r / HALF_PI);
            if (std::fmod(quotient, 2.0) == 0.0)
                return fail("Invalid argument to cotangent function");
            value = 0.0;
            break;
        }
        double t = std::tan(r);
        if (t == 0.0) return fail("Invalid argument to cotangent function");
        value = 1.0 / t;
        break;
    }
    case FN_HAV: value = (1.0 - std::cos(r)) * 0.5; break;
    case FN_NORMAL: value = std::exp(a1 * a1 * -0.5) * INV_SQRT_TWO_PI; break;
    case FN_MAX: value = a[1] > a1 ? a[1] : a1; break;
    case FN_MIN: value = a[1] < a1 ? a[1] : a1; break;
    case FN_STEP: value = a[1] >= a1 ? 1.0 : 0.0; break;
    case FN_PULSE: value = (a1 <= a[1] && a[1] <= a[2]) ? 1.0 : 0.0; break;
    case FN_SEL: value = a[1] > a1 ? a[2] : a[3]; break;
    case FN_GAMMA: {
        if (a1 < GAMMA_LOWEST || a1 > GAMMA_HIGHEST) return fail("Gamma function argument out of range");
        double g = reciprocal_gamma(a1);
        if (g == 0.0) return fail("Gamma function argument out of range");
        value = 1.0 / g;
        break;
    }
    case FN_GAMMAI:
        if (a1 < GAMMA_LOWEST || a1 > GAMMA_HIGHEST) return fail("Gamma function argument out of range");
        value = reciprocal_gamma(a1);
        break;
    case FN_FAC: {
        if (a1 < FACTORIAL_LOWEST || a1 > FACTORIAL_HIGHEST) return fail("Invalid argument to factorial function");
        double g = reciprocal_gamma(a1 + 1.0);
        if (g == 0.0) return fail("Invalid argument to inverse gamma function");
        value = 1.0 / g;
        break;
    }
    case FN_GAMMALN:
        if (a1 <= 0.0) return fail("Invalid argument to gammln function");
        value = gammln(a1);
        break;
    case FN_BETAI:
        if (a1 < 0.0 || a1 > 1.0) return fail("Invalid x value for BETAI function");
        if (a[1] <= 0.0) return fail("Invalid a argument for BETAI function");
        if (a[2] <= 0.0) return fail("Invalid b argument for BETAI function");
        value = betai(a[1], a[2], a1);
        break;
    case FN_CHEBY: {
        // No rounding of the order here, unlike at run time. A negative
        // order is left for the run-time check to report.
        int16_t n = to_i16(a1);
        if (n < 0) return CallFold::LEAVE;
        value = chebyshev_t(n, a[1]);
        break;
    }
    case FN_EI1: value = elliptic_f(a1, a[1]); break;
    case FN_EI2: value = elliptic_e(a1, a[1]); break;
    case FN_EIC1: value = complete_elliptic_k(a1); break;
    case FN_EIC2: value = complete_elliptic_e(a1); break;
    case FN_PAREA: value = normal_area(a1); break;
    case FN_ERF: value = error_function(a1); break;
    case FN_NPD: value = normal_density(a1, a[1], a[2]); break;
    case FN_MOD: value = a[1] == 0.0 ? 0.0 : std::fmod(a1, a[1]); break;
    case FN_FLOOR: value = std::floor(a1); break;
    case FN_CEIL: value = std::ceil(a1); break;
    case FN_ROUND: value = a1 < 0.0 ? std::ceil(a1 - 0.5) : std::floor(a1 + 0.5); break;
    default: return CallFold::LEAVE;  // not a function folding knows
    }
    return CallFold::VALUE;
}

}  // namespace

ExprNode* fold_call(ExprNode* node) {
    if (node->flags & NF_NO_FOLD) return node;

    bool all_constant = true;
    int count = 0;
    for (ExprNode* arg = node->args; arg; arg = arg->next_arg) {
        fold_constants(arg);
        if (arg->kind != ND_CONSTANT) all_constant = false;
        count++;
    }
    // Fixed-count functions take at most four arguments; anything longer
    // (or not constant) is left to run time.
    if (!all_constant || count > 4) return node;

    double a[4] = {0.0, 0.0, 0.0, 0.0};
    int i = 0;
    for (ExprNode* arg = node->args; arg; arg = arg->next_arg) a[i++] = arg->value;

    clear_float_faults();
    double value = 0.0;
    if (compute_call(node, a, value) != CallFold::VALUE) return node;
    check_float_faults();

    ExprNode* arg = node->args;
    while (arg) {
        ExprNode* next = arg->next_arg;
        free_tree(arg);
        arg = next;
    }
    node->args = nullptr;
    node->value = value;
    node->kind = ND_CONSTANT;
    return node;
}

ExprNode* fold_constants(ExprNode* root) {
    if (root == nullptr) return root;
    // Left-associative chains such as 1+x+x+...+x build left spines as long as
    // the expression, so the walk keeps its own stack instead of recursing.
    struct Pending {
        ExprNode* node;
        bool children_done;
    };
    // Kept small: a call's arguments are folded by a walk of their own, one
    // frame deeper for every call nested in another.
    WalkStack<Pending, 16> stack;
    stack.push({root, false});
    while (!stack.empty()) {
        Pending& top = stack.top();
        ExprNode* node = top.node;
        if (top.children_done) {
            stack.pop();
            fold_operator(node);
            continue;
        }
        switch (node->kind) {
        case ND_CALL:
            stack.pop();
            fold_call(node);
            continue;
        case ND_CONSTANT:
        case ND_VARIABLE:
        case ND_ELEMENT:  // the subscript stays as written
            stack.pop();
            continue;
        default:
            break;
        }
        top.children_done = true;
        // Right is pushed first so that the left operand is folded first.
        if (node->right) stack.push({node->right, false});
        if (node->left) stack.push({node->left, false});
    }
    return root;
}
