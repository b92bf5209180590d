// Constant folding on hand-built trees: what folds, what stays, and the
// compile-time checks.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <initializer_list>
#include <string>

#include "driver/driver.h"
#include "expr/expr.h"
#include "expr/functions.h"
#include "expr/symbols.h"
#include "run/report.h"
#include "run/state.h"

namespace {

// Each test gets a fresh run state and a fresh x symbol. The state is reset again afterwards so
// symbols and flags do not carry into the next test.
class Fold : public testing::Test {
protected:
    void SetUp() override {
        reset_run_state();
        // The error flag is cleared explicitly because the fold checks read it to decide whether a
        // compile-time error was raised.
        run.expr_error_flag = false;
        x_ = create_symbol("x");
    }
    void TearDown() override { reset_run_state(); }

    static ExprNode* num(double value) {
        ExprNode* n = new_node();
        n->kind = ND_CONSTANT;
        n->value = value;
        return n;
    }
    ExprNode* var() {
        ExprNode* n = new_node();
        n->kind = ND_VARIABLE;
        n->symbol = x_;
        return n;
    }
    // Unary operators are built with a null left operand and their operand on the right.
    static ExprNode* op(NodeKind kind, ExprNode* left, ExprNode* right) {
        ExprNode* n = new_node();
        n->kind = kind;
        n->left = left;
        n->right = right;
        return n;
    }
    // Links the arguments in order through next_arg. link always points at the pointer that the
    // next argument should fill.
    static ExprNode* call(FunctionCode code, std::initializer_list<ExprNode*> args,
                          uint16_t flags = 0) {
        ExprNode* n = new_node();
        n->kind = ND_CALL;
        n->func_code = code;
        n->flags = flags;
        ExprNode** link = &n->args;
        for (ExprNode* a : args) {
            *link = a;
            link = &a->next_arg;
        }
        return n;
    }

    // Folds a tree that must become the constant expected.
    static void expect_folds_to(ExprNode* tree, double expected, double tolerance = 0.0) {
        ExprNode* result = fold_constants(tree);
        EXPECT_FALSE(run.expr_error_flag);
        // Folding must rewrite the root node itself rather than return a new one, so the parent's
        // pointer stays valid.
        ASSERT_EQ(result, tree);  // folded in place
        ASSERT_EQ(result->kind, ND_CONSTANT);
        if (tolerance == 0.0)
            EXPECT_EQ(result->value, expected);
        else
            EXPECT_NEAR(result->value, expected, tolerance);
        // A folded node drops all its children and arguments.
        EXPECT_EQ(result->left, nullptr);
        EXPECT_EQ(result->right, nullptr);
        EXPECT_EQ(result->args, nullptr);
    }

    // Folds a tree that must fail a compile-time check with message; the
    // node stays what it was.
    static void expect_fold_error(ExprNode* tree, const std::string& message) {
        // The flag is cleared before folding so an earlier error cannot satisfy the check. It is
        // cleared again afterwards so later folds in the same test start clean.
        run.expr_error_flag = false;
        NodeKind kind = tree->kind;
        testing::internal::CaptureStdout();
        fold_constants(tree);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(run.expr_error_flag) << message;
        // The exact console text is required: one error line with its prefix and nothing else.
        EXPECT_EQ(out, "--> Error: " + message + "\n");
        // On a compile-time error the node keeps its kind and is not turned into a constant.
        EXPECT_EQ(tree->kind, kind) << message;
        run.expr_error_flag = false;
    }

    // Folds a tree whose computation must end the run; returns the console.
    static std::string expect_run_ends(ExprNode* tree) {
        testing::internal::CaptureStdout();
        // status stays -1 if nothing is thrown, so the check below fails when the fold completes
        // normally.
        int status = -1;
        try {
            fold_constants(tree);
        } catch (const RunEnd& end) {
            status = end.status;
        }
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 1) << out;
        // Faults that end the run do not go through the compile-time error flag.
        EXPECT_FALSE(run.expr_error_flag);
        return out;
    }

    Symbol* x_ = nullptr;
};

TEST_F(Fold, ArithmeticBecomesOneConstant) {
    expect_folds_to(op(ND_ADD, op(ND_MUL, num(2), num(3)), num(1)), 7.0);
    // Subtraction associates to the left: (1 - 2) - 3 gives -4.
    expect_folds_to(op(ND_SUB, op(ND_SUB, num(1), num(2)), num(3)), -4.0);
    expect_folds_to(op(ND_DIV, num(0), num(5)), 0.0);
    // The remainder takes the sign of the left operand: -7 mod 3 is -1.
    expect_folds_to(op(ND_MOD, num(-7), num(3)), -1.0);
    expect_folds_to(op(ND_NEG, nullptr, num(4)), -4.0);
}

TEST_F(Fold, PowerSquaresByMultiplicationOtherwisePow) {
    expect_folds_to(op(ND_POW, num(3), num(2)), 9.0);
    expect_folds_to(op(ND_POW, num(2), num(0.5)), std::pow(2.0, 0.5));
    // The inner power folds first: 3 ^ 2 is 9, and 2 ^ 9 is 512.
    expect_folds_to(op(ND_POW, num(2), op(ND_POW, num(3), num(2))), 512.0);
    // -2 ^ 2: the negation is the power's operand.
    expect_folds_to(op(ND_POW, op(ND_NEG, nullptr, num(2)), num(2)), 4.0);
}

TEST_F(Fold, ComparisonsAndLogicGiveOneOrZero) {
    struct Case {
        NodeKind kind;
        double l, r, expected;
    } cases[] = {
        {ND_LT, 1, 2, 1}, {ND_LT, 2, 2, 0}, {ND_LE, 2, 2, 1}, {ND_GT, 2, 1, 1},
        {ND_GE, 1, 2, 0}, {ND_EQ, 0.1 + 0.2, 0.3, 0},        {ND_NE, 1, 1, 0},
        {ND_AND, 2, -1, 1}, {ND_AND, 2, 0, 0}, {ND_OR, 0, 0, 0}, {ND_OR, 0, 3, 1},
    };
    for (const Case& c : cases) expect_folds_to(op(c.kind, num(c.l), num(c.r)), c.expected);
    expect_folds_to(op(ND_NOT, nullptr, num(0)), 1.0);
    expect_folds_to(op(ND_NOT, nullptr, num(-0.0)), 1.0);
    expect_folds_to(op(ND_NOT, nullptr, num(5)), 0.0);
}

TEST_F(Fold, VariableOperandKeepsTheOperatorWithFoldedSide) {
    ExprNode* sum = op(ND_ADD, num(2), num(3));
    ExprNode* tree = op(ND_MUL, var(), sum);
    fold_constants(tree);
    EXPECT_EQ(tree->kind, ND_MUL);
    EXPECT_EQ(tree->left->kind, ND_VARIABLE);
    // The folded subtree stays the same node, now a constant, linked from the unfolded parent.
    ASSERT_EQ(tree->right, sum);
    EXPECT_EQ(sum->kind, ND_CONSTANT);
    EXPECT_EQ(sum->value, 5.0);
}

TEST_F(Fold, SubscriptsAssignmentsAndCommasAreNotFoldedThemselves) {
    ExprNode* subscript = op(ND_ADD, num(1), num(1));
    ExprNode* element = op(ND_ELEMENT, nullptr, subscript);
    element->symbol = x_;
    fold_constants(element);
    EXPECT_EQ(element->right, subscript);
    // The subscript of an element is left as written, not folded, even though both of its operands
    // are constants.
    EXPECT_EQ(subscript->kind, ND_ADD);

    // The value side of an assignment folds; the assignment stays.
    ExprNode* value = op(ND_MUL, num(2), num(4));
    ExprNode* target = var();
    target->flags = NF_TARGET;
    ExprNode* assign = op(ND_ASSIGN, target, value);
    fold_constants(assign);
    EXPECT_EQ(assign->kind, ND_ASSIGN);
    EXPECT_EQ(value->kind, ND_CONSTANT);
    EXPECT_EQ(value->value, 8.0);

    ExprNode* comma = op(ND_COMMA, num(1), op(ND_ADD, num(1), num(2)));
    fold_constants(comma);
    EXPECT_EQ(comma->kind, ND_COMMA);
    EXPECT_EQ(comma->right->kind, ND_CONSTANT);
    EXPECT_EQ(comma->right->value, 3.0);
}

TEST_F(Fold, OperatorWithoutOperandsIsLeftAlone) {
    // The parser can hand over an operator node where an operand stood.
    ExprNode* lone = op(ND_DIV, nullptr, nullptr);
    ExprNode* tree = op(ND_MUL, num(2), lone);
    fold_constants(tree);
    // Operators missing their operands are skipped without raising an error.
    EXPECT_FALSE(run.expr_error_flag);
    EXPECT_EQ(tree->kind, ND_MUL);
    EXPECT_EQ(lone->kind, ND_DIV);
    ExprNode* neg = op(ND_NEG, nullptr, nullptr);
    fold_constants(neg);
    EXPECT_EQ(neg->kind, ND_NEG);
}

TEST_F(Fold, DivisionByZero) {
    // At fold time both division and modulo by zero report "Division by zero". The runtime
    // messages differ from this.
    expect_fold_error(op(ND_DIV, num(1), num(0)), "Division by zero");
    expect_fold_error(op(ND_MOD, num(5), num(0)), "Division by zero");
    expect_fold_error(op(ND_DIV, num(1), num(-0.0)), "Division by zero");
}

TEST_F(Fold, ElementaryCalls) {
    // Angle arguments are in degrees. The sinh and tanh cases show that they too scale their
    // argument by d2r, and the cosh case passes a value that the same scaling takes to 1.
    const double d2r = 0.0174532925199433;
    struct Case {
        FunctionCode code;
        double arg, expected, tolerance;
    } cases[] = {
        {FN_SIN, 30, 0.5, 1e-15},
        {FN_COS, 60, 0.5, 1e-15},
        {FN_TAN, 45, 1, 1e-15},
        {FN_ATAN, 1, 45, 1e-13},
        {FN_ACOS, -1, 180, 1e-12},
        {FN_ASIN, 1, 90, 1e-13},
        {FN_HAV, 180, 1, 1e-15},
        {FN_COSH, 57.29577951308232, 1.5430806348152437, 1e-15},
        {FN_SINH, 1, std::sinh(d2r), 1e-17},
        {FN_TANH, 1, std::tanh(d2r), 1e-17},
        {FN_EXP, 1, std::exp(1.0), 0},
        {FN_ABS, -2.5, 2.5, 0},
        {FN_LN, 100, std::log(100.0), 0},
        {FN_LOG10, 100, 2, 0},
        {FN_LOG2, 8, 3, 1e-15},
        {FN_SQRT, 2, std::sqrt(2.0), 0},
        {FN_DEG, 3.141592653589793, 180, 1e-12},
        {FN_RAD, 180, 3.141592653589794, 0},
        {FN_SEC, 60, 1 / std::cos(60 * d2r), 0},
        {FN_CSC, 30, 1 / std::sin(30 * d2r), 0},
        {FN_NORMAL, 0, 0.39894228034270457, 0},
        {FN_FLOOR, -2.5, -3, 0},
        {FN_CEIL, -2.5, -2, 0},
        {FN_ROUND, 2.5, 3, 0},
        {FN_ROUND, -2.5, -3, 0},
        {FN_ROUND, -2.4, -2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << int(c.code) << " arg " << c.arg);
        expect_folds_to(call(c.code, {num(c.arg)}), c.expected, c.tolerance);
    }
}

TEST_F(Fold, SelectionCalls) {
    // The arguments are folded first, so max sees 1 and 5.
    expect_folds_to(call(FN_MAX, {num(1), op(ND_ADD, num(2), num(3))}), 5.0);
    expect_folds_to(call(FN_MIN, {num(1), num(1)}), 1.0);
    // As these cases show, step gives 1 when the second argument is at least the first.
    expect_folds_to(call(FN_STEP, {num(5), num(5)}), 1.0);
    expect_folds_to(call(FN_STEP, {num(5), num(4.99)}), 0.0);
    expect_folds_to(call(FN_PULSE, {num(1), num(1), num(1)}), 1.0);
    expect_folds_to(call(FN_PULSE, {num(1), num(2), num(1.5)}), 0.0);
    // When the first two arguments are equal, sel gives the fourth argument; for 1 and 2 it gives
    // the third.
    expect_folds_to(call(FN_SEL, {num(1), num(1), num(10), num(20)}), 20.0);
    expect_folds_to(call(FN_SEL, {num(1), num(2), num(10), num(20)}), 10.0);
    expect_folds_to(call(FN_MOD, {num(7), num(3)}), 1.0);
    expect_folds_to(call(FN_MOD, {num(-7), num(3)}), -1.0);
    // The function form of mod folds a zero divisor to 0 with no error, unlike the operator.
    expect_folds_to(call(FN_MOD, {num(7), num(0)}), 0.0);
}

TEST_F(Fold, CallWithVariableArgumentStaysWithFoldedArguments) {
    ExprNode* sum = op(ND_ADD, num(1), num(2));
    ExprNode* c = call(FN_MAX, {var(), sum});
    fold_constants(c);
    EXPECT_EQ(c->kind, ND_CALL);
    EXPECT_EQ(c->args->kind, ND_VARIABLE);
    // The call stays, and its arguments are folded in place and linked in their original order.
    ASSERT_EQ(c->args->next_arg, sum);
    EXPECT_EQ(sum->kind, ND_CONSTANT);
    EXPECT_EQ(sum->value, 3.0);
}

TEST_F(Fold, NoFoldCallsKeepTheirArgumentsAsWritten) {
    ExprNode* sum = op(ND_ADD, num(1), num(2));
    // With NF_NO_FOLD set, even the constant sum in the arguments is kept as written.
    ExprNode* print = call(FN_PRINT, {sum}, NF_NO_FOLD | NF_STRING_ARGS);
    fold_constants(print);
    EXPECT_EQ(print->kind, ND_CALL);
    EXPECT_EQ(print->args, sum);
    EXPECT_EQ(sum->kind, ND_ADD);
}

TEST_F(Fold, LogarithmsAndRootChecks) {
    expect_fold_error(call(FN_LN, {num(0)}), "Attempt to take log of negative or zero value");
    expect_fold_error(call(FN_LN, {num(-1)}), "Attempt to take log of negative or zero value");
    expect_fold_error(call(FN_LOG10, {num(0)}),
                      "Attempt to take log10 of negative or zero value");
    // The log2 message says "number" where the other logarithms say "value".
    expect_fold_error(call(FN_LOG2, {num(-2)}), "Attempt to take log of negative or zero number");
    expect_fold_error(call(FN_SQRT, {num(-1)}), "Attempt to take square root of negative number");
    // Negative zero passes the square-root check and folds to zero.
    expect_folds_to(call(FN_SQRT, {num(-0.0)}), 0.0);
}

TEST_F(Fold, TrigonometricPoles) {
    expect_fold_error(call(FN_CSC, {num(0)}), "Invalid argument to cosecant function");
    // cos(90 degrees) misses 0 with this conversion constant.
    expect_folds_to(call(FN_SEC, {num(90)}), 1 / std::cos(90 * 0.0174532925199433));
    // Odd multiples of 90 degrees are zeros of the cotangent, even ones poles.
    expect_folds_to(call(FN_COT, {num(90)}), 0.0);
    expect_folds_to(call(FN_COT, {num(-90)}), 0.0);
    expect_folds_to(call(FN_COT, {num(270)}), 0.0);
    expect_folds_to(call(FN_COT, {num(45)}), 1.0, 1e-15);
    for (double angle : {0.0, 180.0, -180.0, 360.0})
        expect_fold_error(call(FN_COT, {num(angle)}), "Invalid argument to cotangent function");
}

TEST_F(Fold, GammaFamily) {
    // The factorial and gamma results are approximations, not whole numbers: 3! folds to about
    // 5.99999989, hence the tolerances.
    expect_folds_to(call(FN_FAC, {num(3)}), 5.99999989, 1e-8);
    expect_folds_to(call(FN_GAMMA, {num(5)}), 23.9999995, 1e-7);
    ExprNode* fac = call(FN_FAC, {num(169)});
    fold_constants(fac);
    EXPECT_EQ(fac->kind, ND_CONSTANT);
    // 169 is still accepted and gives a large finite value, while 170 is rejected below.
    EXPECT_GT(fac->value, 4e304);
    expect_folds_to(call(FN_GAMMAI, {num(0)}), 0.0);
    expect_folds_to(call(FN_GAMMALN, {num(10)}), 12.8018274799, 2e-10);

    expect_fold_error(call(FN_FAC, {num(170)}), "Invalid argument to factorial function");
    expect_fold_error(call(FN_FAC, {num(-5.5)}), "Invalid argument to factorial function");
    // A factorial of -1 is reported with the inverse gamma message, not the factorial one.
    expect_fold_error(call(FN_FAC, {num(-1)}), "Invalid argument to inverse gamma function");
    expect_fold_error(call(FN_GAMMA, {num(0)}), "Gamma function argument out of range");
    expect_fold_error(call(FN_GAMMA, {num(170.5)}), "Gamma function argument out of range");
    expect_fold_error(call(FN_GAMMA, {num(-4.5)}), "Gamma function argument out of range");
    expect_fold_error(call(FN_GAMMAI, {num(171)}), "Gamma function argument out of range");
    expect_fold_error(call(FN_GAMMALN, {num(0)}), "Invalid argument to gammln function");
}

TEST_F(Fold, BetaChecksInOrder) {
    expect_folds_to(call(FN_BETAI, {num(0.3), num(2), num(3)}), 0.3483, 5e-5);
    // Only the first failing check is reported.
    expect_fold_error(call(FN_BETAI, {num(2), num(1), num(1)}),
                      "Invalid x value for BETAI function");
    // x and a are both invalid here, but only the x message appears, so x is checked before a, and
    // a before b.
    expect_fold_error(call(FN_BETAI, {num(1.5), num(0), num(1)}),
                      "Invalid x value for BETAI function");
    expect_fold_error(call(FN_BETAI, {num(0.5), num(0), num(1)}),
                      "Invalid a argument for BETAI function");
    expect_fold_error(call(FN_BETAI, {num(0.5), num(1), num(-1)}),
                      "Invalid b argument for BETAI function");
}

TEST_F(Fold, ChebyshevTruncatesItsOrder) {
    // Order 2 at 0.5 gives 2 * 0.25 - 1 = -0.5.
    expect_folds_to(call(FN_CHEBY, {num(2), num(0.5)}), -0.5);
    // No rounding up here: 2.99999 is order 2.
    expect_folds_to(call(FN_CHEBY, {num(2.99999), num(0.5)}), -0.5);
    // -0.9 truncates to order 0, whose value is 1 everywhere.
    expect_folds_to(call(FN_CHEBY, {num(-0.9), num(0.3)}), 1.0);
    expect_folds_to(call(FN_CHEBY, {num(32767), num(0.5)}), 0.5, 1e-8);
}

TEST_F(Fold, NegativeChebyshevOrderIsLeftToRunTime) {
    // The ND_NEG argument still folds to the constant -1.5 inside the call.
    ExprNode* order = op(ND_NEG, nullptr, num(1.5));
    ExprNode* c = call(FN_CHEBY, {order, var()});
    fold_constants(c);
    EXPECT_FALSE(run.expr_error_flag);
    EXPECT_EQ(c->kind, ND_CALL);
    ASSERT_EQ(c->args, order);
    EXPECT_EQ(order->kind, ND_CONSTANT);
    EXPECT_EQ(order->value, -1.5);

    // With all-constant arguments, a negative order still keeps the call for run time, and its
    // arguments stay in order.
    ExprNode* constant = call(FN_CHEBY, {num(-1.5), num(0.5)});
    fold_constants(constant);
    EXPECT_FALSE(run.expr_error_flag);
    EXPECT_EQ(constant->kind, ND_CALL);
    ASSERT_NE(constant->args, nullptr);
    EXPECT_EQ(constant->args->value, -1.5);
    ASSERT_NE(constant->args->next_arg, nullptr);
    EXPECT_EQ(constant->args->next_arg->value, 0.5);
}

TEST_F(Fold, SpecialFunctionCalls) {
    expect_folds_to(call(FN_EI1, {num(30), num(60)}), 1.0895506701, 1e-9);
    expect_folds_to(call(FN_EI2, {num(30), num(-60)}), -1.0075555551, 1e-9);
    expect_folds_to(call(FN_EIC1, {num(30)}), 1.6857503548, 1e-9);
    expect_folds_to(call(FN_EIC2, {num(90)}), 1.0, 1e-9);
    expect_folds_to(call(FN_ERF, {num(1)}), 0.84270079, 1e-8);
    expect_folds_to(call(FN_PAREA, {num(0)}), 0.5);
    expect_folds_to(call(FN_NPD, {num(1), num(0), num(2)}), 0.1760326634, 1e-10);
}

TEST_F(Fold, EllipticCheckEndsTheRun) {
    // An invalid EIC1 argument ends the run instead of raising a compile-time error. The expected
    // line is matched as printed.
    std::string out = expect_run_ends(call(FN_EIC1, {num(90)}));
    EXPECT_NE(out.find("--> Error: Error: Invalid argument to EIC1 function\n"),
              std::string::npos)
        << out;
}

TEST_F(Fold, ArithmeticFaultsEndTheRun) {
    // Overflow, an invalid operation and a division by zero inside a routine.
    ExprNode* trees[] = {
        call(FN_EXP, {num(1000)}),
        op(ND_MUL, num(1e308), num(10)),
        op(ND_POW, num(-8), num(1.0 / 3.0)),
        call(FN_ACOS, {num(2)}),
        call(FN_NPD, {num(0), num(0), num(0)}),
    };
    for (ExprNode* tree : trees) {
        std::string out = expect_run_ends(tree);
        // Each fault is reported as a floating-point error and ends the run with status 1.
        EXPECT_NE(out.find("--> Error: Floating point error"), std::string::npos) << out;
    }
}

// A left-associative chain as long as the source allows must not exhaust the
// stack, so it is folded on a thread with a deliberately small one.
struct ChainJob {
    // Carries the tree's root to the thread function through pthread_create's single pointer
    // argument.
    ExprNode* root;
};

void* fold_job(void* arg) {
    fold_constants(static_cast<ChainJob*>(arg)->root);
    return nullptr;
}

void fold_on_small_stack(ExprNode* root) {
    ChainJob job{root};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // At 256 KiB, a fold that recursed once per link of a 100000-term chain would be expected to
    // run out of stack.
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, fold_job, &job), 0);
    // The join comes before returning, so job, which lives on this function's stack, outlives the
    // thread's use of it.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

TEST_F(Fold, DeepLeftChains) {
    constexpr int TERMS = 100000;
    ExprNode* constants = num(1);
    // 99999 additions on top of the first 1 leave the sum at TERMS.
    for (int i = 1; i < TERMS; i++) constants = op(ND_ADD, constants, num(1));
    fold_on_small_stack(constants);
    EXPECT_EQ(constants->kind, ND_CONSTANT);
    EXPECT_EQ(constants->value, TERMS);

    // 1 + x + x + ...: nothing above the first operand folds.
    ExprNode* first = op(ND_ADD, num(1), num(2));
    ExprNode* mixed = op(ND_ADD, first, var());
    // Each added x keeps its ND_ADD from folding, so only the innermost 1 + 2 becomes a constant.
    for (int i = 2; i < TERMS; i++) mixed = op(ND_ADD, mixed, var());
    fold_on_small_stack(mixed);
    EXPECT_EQ(mixed->kind, ND_ADD);
    EXPECT_EQ(first->kind, ND_CONSTANT);
    EXPECT_EQ(first->value, 3.0);
}

}  // namespace
