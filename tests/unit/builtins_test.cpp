// The run-time dispatcher of the built-in functions: values in degrees, the
// domain checks and their messages, argument collection and the generator.
#include <gtest/gtest.h>

#include <cmath>

#include "builtins/builtins.h"
#include "call_nodes.h"

namespace {

using namespace call_nodes;

// Each check builds a call whose arguments are all constants and evaluates it through BuiltinTest.
// value requires the run to go on and returns the result. error requires the run to end with
// status 1 and the given message on the console.
class Dispatcher : public BuiltinTest {
protected:
    double value(FunctionCode code, std::initializer_list<double> args) { return value_of(call_of(code, args)); }
    void error(FunctionCode code, std::initializer_list<double> args, const std::string& message) {
        expect_error(call_of(code, args), message);
    }
};

// Arguments and results are in degrees: SIN(30) is 0.5, ATAN(1) is 45 and ACOS(-1) is 180.
// Tangent, secant and cosecant are compared with a small tolerance rather than exactly.
TEST_F(Dispatcher, TrigonometryInDegrees) {
    EXPECT_DOUBLE_EQ(value(FN_SIN, {30}), 0.5);
    EXPECT_DOUBLE_EQ(value(FN_COS, {60}), 0.5);
    EXPECT_DOUBLE_EQ(value(FN_ATAN, {1}), 45.0);
    EXPECT_DOUBLE_EQ(value(FN_ACOS, {-1}), 180.0);
    EXPECT_DOUBLE_EQ(value(FN_ASIN, {1}), 90.0);
    EXPECT_DOUBLE_EQ(value(FN_HAV, {180}), 1.0);
    EXPECT_NEAR(value(FN_TAN, {45}), 1.0, 1e-15);
    EXPECT_NEAR(value(FN_SEC, {60}), 2.0, 1e-14);
    EXPECT_NEAR(value(FN_CSC, {30}), 2.0, 1e-14);
}

// EXPECT_EQ pins both conversion factors bit for bit. A factor with different last digits would
// change these results, even where EXPECT_NEAR would still pass.
TEST_F(Dispatcher, AngleConstantsAreUsedWithTheirOwnDigits) {
    EXPECT_EQ(value(FN_RAD, {180}), 3.141592653589794);
    EXPECT_EQ(value(FN_DEG, {3.141592653589793}), 180.0);
    // The hyperbolic functions convert their argument like an angle.
    EXPECT_NEAR(value(FN_COSH, {57.29577951308232}), 1.5430806348152437, 1e-12);
    // 1 is taken as one degree, about 0.017453 radians. cosh of that is about 1 + 0.017453²/2,
    // which is 1.000152.
    EXPECT_NEAR(value(FN_COSH, {1}), 1.000152, 1e-6);
    EXPECT_NEAR(value(FN_SINH, {57.29577951308232}), std::sinh(1.0), 1e-12);
    EXPECT_NEAR(value(FN_TANH, {57.29577951308232}), std::tanh(1.0), 1e-12);
}

TEST_F(Dispatcher, TangentNearNinetyDegrees) {
    // 90 degrees misses pi/2 by far more than the tolerance: a huge value.
    EXPECT_LT(value(FN_TAN, {90}), -1e15);
    // SEC at 90 likewise gives a huge negative value instead of an error, so only the exact pi/2
    // case is reported.
    EXPECT_LT(value(FN_SEC, {90}), -1e15);
    // The one angle whose radians land on pi/2 exactly.
    error(FN_TAN, {89.99999999999999}, "TAN function argument = 90 degrees");
    // CSC at 0 is reported as infinite instead of returning a value.
    error(FN_CSC, {0}, "CSC function is infinite");
}

// EXPECT_EQ demands exact zeros at odd multiples of 90, not tiny residues. Multiples of 180,
// including 0 and 360, end the run with the infinity message.
TEST_F(Dispatcher, CotangentAtMultiplesOfNinetyDegrees) {
    EXPECT_EQ(value(FN_COT, {90}), 0.0);
    EXPECT_EQ(value(FN_COT, {270}), 0.0);
    EXPECT_EQ(value(FN_COT, {-90}), 0.0);
    EXPECT_NEAR(value(FN_COT, {45}), 1.0, 1e-15);
    error(FN_COT, {0}, "COT function is infinite");
    error(FN_COT, {180}, "COT function is infinite");
    error(FN_COT, {360}, "COT function is infinite");
}

// The range is strict: 1.000001 is already rejected, and each inverse function names itself in the
// message.
TEST_F(Dispatcher, InverseTrigonometryRange) {
    error(FN_ACOS, {1.000001}, "ACOS argument not in range -1 to 1");
    error(FN_ASIN, {-1.5}, "ASIN argument not in range -1 to 1");
}

// LN and LOG10 share one message, while LOG2 has its own.
TEST_F(Dispatcher, LogarithmsAndExponential) {
    EXPECT_NEAR(value(FN_LN, {100}), 4.605170185988092, 1e-14);
    EXPECT_DOUBLE_EQ(value(FN_LOG10, {100}), 2.0);
    EXPECT_NEAR(value(FN_LOG2, {8}), 3.0, 1e-14);
    EXPECT_EQ(value(FN_EXP, {500}), std::exp(500.0));
    // EXP accepts 500 exactly, with the same result as std::exp, and rejects anything above it.
    // The limit is therefore 500 inclusive.
    error(FN_EXP, {500.000001}, "Argument to exp function is too large");
    error(FN_LN, {0}, "attempt to take log of zero or negative");
    error(FN_LOG10, {-1}, "attempt to take log of zero or negative");
    error(FN_LOG2, {0}, "attempt to take log2 of zero or negative");
    // SQRT(0) is allowed, but even the tiniest negative number ends the run.
    EXPECT_EQ(value(FN_SQRT, {0}), 0.0);
    error(FN_SQRT, {-1e-300}, "Attempt to take square root of negative number");
}

// ROUND takes halves away from zero: 2.5 becomes 3 and -2.5 becomes -3. FLOOR and CEIL of -2.5 go
// down and up respectively.
TEST_F(Dispatcher, RoundingAndRemainder) {
    EXPECT_EQ(value(FN_FLOOR, {-2.5}), -3.0);
    EXPECT_EQ(value(FN_CEIL, {-2.5}), -2.0);
    EXPECT_EQ(value(FN_ROUND, {2.5}), 3.0);
    EXPECT_EQ(value(FN_ROUND, {-2.5}), -3.0);
    EXPECT_EQ(value(FN_ROUND, {-2.4}), -2.0);
    EXPECT_EQ(value(FN_ABS, {-2.5}), 2.5);
    EXPECT_EQ(value(FN_MOD, {7, 3}), 1.0);
    // MOD keeps the sign of the dividend: -7 mod 3 is -1, not 2.
    EXPECT_EQ(value(FN_MOD, {-7, 3}), -1.0);
    // A zero divisor gives 0 instead of an error. Fractional operands work: 5.5 mod 2 is 1.5.
    EXPECT_EQ(value(FN_MOD, {7, 0}), 0.0);
    EXPECT_EQ(value(FN_MOD, {5.5, 2}), 1.5);
}

TEST_F(Dispatcher, SelectionFunctions) {
    EXPECT_EQ(value(FN_MAX, {1, 1}), 1.0);
    EXPECT_EQ(value(FN_MAX, {1, 2}), 2.0);
    EXPECT_EQ(value(FN_MIN, {1, 1}), 1.0);
    EXPECT_EQ(value(FN_MIN, {1, 2}), 1.0);
    // STEP is 1 when the second argument reaches the first (5 against 5) and 0 just below it
    // (4.99).
    EXPECT_EQ(value(FN_STEP, {5, 5}), 1.0);
    EXPECT_EQ(value(FN_STEP, {5, 4.99}), 0.0);
    EXPECT_EQ(value(FN_PULSE, {1, 1, 1}), 1.0);
    EXPECT_EQ(value(FN_PULSE, {1, 0.5, 2}), 0.0);
    EXPECT_EQ(value(FN_PULSE, {1, 2.5, 2}), 0.0);
    // With these inputs SEL returns its fourth argument when the first two are equal and its third
    // when they differ.
    EXPECT_EQ(value(FN_SEL, {1, 1, 10, 20}), 20.0);
    EXPECT_EQ(value(FN_SEL, {1, 2, 10, 20}), 10.0);
    EXPECT_DOUBLE_EQ(value(FN_NORMAL, {0}), 0.39894228034270457);
}

// GAMMA at 0 is reported as infinite. 170 is still finite, but 170.5 and the negative non-integer
// -4.5 are out of range. GAMMAI and FAC each have their own limits and messages.
TEST_F(Dispatcher, GammaFamilyChecks) {
    error(FN_GAMMA, {0}, "Gamma function is infinite");
    error(FN_GAMMA, {170.5}, "Gamma function argument out of range");
    error(FN_GAMMA, {-4.5}, "Gamma function argument out of range");
    error(FN_GAMMAI, {171}, "Gammai function argument out of range");
    error(FN_FAC, {-1}, "Factorial function is infinite");
    error(FN_FAC, {-5.5}, "Factorial function argument out of range");
    error(FN_FAC, {169.5}, "Factorial function argument out of range");
    // GAMMALN rejects 0 with a message of its own wording.
    error(FN_GAMMALN, {0}, "Invalid argument to gammln function");
    EXPECT_EQ(value(FN_GAMMAI, {0}), 0.0);
    EXPECT_TRUE(std::isfinite(value(FN_GAMMA, {170})));
    EXPECT_TRUE(std::isfinite(value(FN_FAC, {169})));
    // FAC(3) is pinned to an approximate 5.99999989, not 6, within 1e-8. A result that came out as
    // an exact product would fail this check.
    EXPECT_NEAR(value(FN_FAC, {3}), 5.99999989, 1e-8);
}

// x is checked first: with x = 1.5 the x message wins even when a and b are 0 as well. After x, a
// is checked before b.
TEST_F(Dispatcher, BetaChecksInOrder) {
    error(FN_BETAI, {1.5, 1, 1}, "Invalid x value for BETAI function");
    error(FN_BETAI, {1.5, 0, 0}, "Invalid x value for BETAI function");
    error(FN_BETAI, {0.5, 0, 1}, "Invalid a argument for BETAI function");
    error(FN_BETAI, {0.5, 1, 0}, "Invalid b argument for BETAI function");
    // I_x(1, 1) is x.
    EXPECT_NEAR(value(FN_BETAI, {0.25, 1, 1}), 0.25, 1e-6);
}

// T3(0.5) = 4·0.125 − 3·0.5 = −1, and T0 is 1. So 2.99999 counts as order 3 and -1 counts as order
// 0, while -1.5 stays negative and is rejected.
TEST_F(Dispatcher, ChebyshevOrderIsRoundedUpSlightly) {
    EXPECT_NEAR(value(FN_CHEBY, {2.99999, 0.5}), -1.0, 1e-12);  // order 3
    EXPECT_NEAR(value(FN_CHEBY, {-1, 0.5}), 1.0, 1e-12);        // order 0
    error(FN_CHEBY, {-1.5, 0.5}, "Arg 1 (order) negative for Chebyshev function");
}

// After seeding, RANDOM returns the first raw value scaled by the constant, and next_random
// continues the same sequence with the second value.
TEST_F(Dispatcher, RandomSequenceFromTheSeed) {
    seed_random(1);
    EXPECT_EQ(value(FN_RANDOM, {}), 41 * 3.051850947599719e-05);
    EXPECT_EQ(next_random(), 18467);
    // Only the low 16 bits of the seed count.
    seed_random(65537);
    // 65537 has the same low 16 bits as 1, so it restarts the same sequence.
    EXPECT_EQ(next_random(), 41);
    // The low 16 bits of -1 make 65535, so both seeds must give the same first value.
    seed_random(-1);
    int from_minus_one = next_random();
    seed_random(65535);
    EXPECT_EQ(next_random(), from_minus_one);
}

// A variable argument is evaluated to its symbol's value before MAX compares: 4 against 3.
TEST_F(Dispatcher, ArgumentKindsAndLimit) {
    Symbol* x = make_symbol("x", 4.0);
    EXPECT_EQ(value_of(call(FN_MAX, {variable(x), constant(3)})), 4.0);

    ExprNode* thirty = call(FN_MAX, {});
    ExprNode** tail = &thirty->args;
    // The arguments are linked by hand through next_arg. tail is kept on the last link so that one
    // more value can be attached after the first check.
    for (int i = 0; i < MAX_CALL_VALUES; i++) {
        *tail = constant(i);
        tail = &(*tail)->next_arg;
    }
    EXPECT_EQ(value_of(thirty), 1.0);
    *tail = constant(30);
    // One value past MAX_CALL_VALUES ends the run with the limit message.
    expect_error(thirty, "Too many function argument values specified");
}

// x * x with x = 1e300 overflows to infinity.
ExprNode* square(Symbol* x) {
    // Each operand is its own variable node reading the same symbol, so the product is 1e300 ·
    // 1e300.
    ExprNode* n = new_node();
    n->kind = ND_MUL;
    n->left = variable(x);
    n->right = variable(x);
    return n;
}

TEST_F(Dispatcher, FaultInAnArgumentIsReportedBeforeTheFunctionsChecks) {
    Symbol* x = make_symbol("x", 1e300);
    // The overflow inside the argument is reported, not the range error ACOS would give for an
    // infinite value. CLOSE reports it the same way.
    expect_error(call(FN_ACOS, {square(x)}), "Floating point error: overflow");
    expect_error(call(FN_CLOSE, {square(x)}), "Floating point error: overflow");
    // inf - inf is NaN: not an order of the points but the fault behind it.
    ExprNode* nan = new_node();
    nan->kind = ND_SUB;
    nan->left = square(x);
    nan->right = square(x);
    expect_error(call(FN_LINEAR, {constant(0.5), constant(0), constant(0), nan, constant(1)}),
                 "Floating point error: overflow");
    // READ takes raw and string arguments (its flags in call), yet an overflow inside its
    // arguments is still reported first.
    expect_error(call(FN_READ, {square(x), variable(x)}), "Floating point error: overflow");
}

// Code 0, code 30 and code 65 each end the run with "Unknown function", whatever the number of
// arguments.
TEST_F(Dispatcher, CodesWithoutAFunction) {
    expect_error(call_of(static_cast<FunctionCode>(30), {1}), "Unknown function");
    expect_error(call_of(static_cast<FunctionCode>(0), {}), "Unknown function");
    expect_error(call_of(static_cast<FunctionCode>(65), {}), "Unknown function");
}

}  // namespace
