// Expression evaluation on hand-built trees. Every case runs three ways: the
// plain evaluator on a tree that never ran, the evaluator after the tree was
// prepared, and as a statement of generated code (result = tree;), which runs
// through the translated program. All three must agree on values, side
// effects and errors.
#include <cmath>
#include <functional>

#include "exec_nodes.h"
#include "run/report.h"

using namespace exec_nodes;

namespace {

// Each evaluator test is instantiated once per route, and all three routes must agree.
enum class Route { Plain, Prepared, Program };

std::string route_name(const testing::TestParamInfo<Route>& info) {
    switch (info.param) {
    case Route::Plain: return "Plain";
    case Route::Prepared: return "Prepared";
    default: return "Program";
    }
}

// ExecTest gives each test a clean run state, and the Route parameter chooses how run() evaluates
// the tree.
class Evaluate : public ExecTest, public testing::WithParamInterface<Route> {
protected:
    // The value of tree by the route under test; a runtime error ends it.
    Outcome run(ExprNode* tree) {
        switch (GetParam()) {
        case Route::Plain: return capture([&] { return evaluate_expr(tree); });
        case Route::Prepared:
            return capture([&] {
                // Prepares the tree in place before evaluating it, so this route checks that
                // preparation does not change values, side effects or errors.
                prepare_tree(tree);
                return evaluate_expr(tree);
            });
        default: {
            // The odd starting value shows up in the result if the generated statement never
            // stores into result.
            Symbol* result = scalar("result", -12345.0);
            // The line cell comes before the expression cell, so a runtime error raised by the
            // expression can be reported against a source line.
            Instruction* first = cells_.add(OP_LINE, line(7, "result = tree;"));
            cells_.add(OP_EXPR, assign(ND_ASSIGN, ref(result), tree));
            // OP_STOP ends execute_code after the single statement.
            cells_.add(OP_STOP);
            Outcome o = capture([&] {
                execute_code(first);
                return result->value;
            });
            const std::string banner = "Executing...\n\n";
            // The program route prints a banner that the other routes do not. Stripping it lets
            // the same console expectations apply to all three routes.
            if (o.console.compare(0, banner.size(), banner) == 0) o.console.erase(0, banner.size());
            return o;
        }
        }
    }

    double value(ExprNode* tree) {
        Outcome o = run(tree);
        // A status of -1 is what the tests expect from a run that finished without an error.
        // expect_error expects 1 after a runtime error.
        EXPECT_EQ(o.status, -1) << o.console;
        return o.value;
    }

    void expect_error(ExprNode* tree, const std::string& message) {
        Outcome o = run(tree);
        EXPECT_EQ(o.status, 1);
        EXPECT_TRUE(has_error(o, message)) << "expected " << message << "; console:\n" << o.console;
    }

    // A fixture member, so the instructions live as long as the test and outlast execute_code.
    Cells cells_;
};

INSTANTIATE_TEST_SUITE_P(Routes, Evaluate, testing::Values(Route::Plain, Route::Prepared, Route::Program),
                         route_name);

TEST_P(Evaluate, Arithmetic) {
    Symbol* x = scalar("x", 1.3);
    struct Case {
        std::function<ExprNode*()> tree;
        double expected;
    };
    // Each case builds its tree only when called in the loop, after x exists. The modulo cases
    // show that the result takes the sign of the left operand: 7 mod -3 is 1 and -7 mod 3 is -1.
    const Case cases[] = {
        {[] { return bin(ND_ADD, num(2), num(3)); }, 5.0},
        {[] { return bin(ND_SUB, num(2), num(3)); }, -1.0},
        {[] { return bin(ND_MUL, num(2.5), num(4)); }, 10.0},
        {[] { return bin(ND_DIV, num(1), num(4)); }, 0.25},
        {[] { return bin(ND_MOD, num(7), num(-3)); }, 1.0},
        {[] { return bin(ND_MOD, num(-7), num(3)); }, -1.0},
        {[] { return bin(ND_MOD, num(5.5), num(2)); }, 1.5},
        {[=] { return bin(ND_POW, ref(x), num(2)); }, 1.3 * 1.3},
        // Cubes are multiplied out: 1.3 * 1.3 * 1.3 differs from pow(1.3, 3).
        {[=] { return bin(ND_POW, ref(x), num(3)); }, 1.3 * 1.3 * 1.3},
        {[=] { return bin(ND_POW, ref(x), num(2.5)); }, std::pow(1.3, 2.5)},
        {[] { return un(ND_NEG, num(4)); }, -4.0},
        {[] { return node(ND_END); }, 0.0},
        {[] { return bin(ND_COMMA, num(1), num(2)); }, 2.0},
    };
    // Equality is exact, so the power cases also pin down whether multiplication or pow is used.
    for (const Case& c : cases) EXPECT_EQ(value(c.tree()), c.expected);
}

TEST_P(Evaluate, ComparisonsAndLogicGiveOneOrZero) {
    Symbol* x = scalar("x", 2.0);
    Symbol* y = scalar("y", 0.5);
    // (x > 1) + (y > 1) counts how many hold.
    EXPECT_EQ(value(bin(ND_ADD, bin(ND_GT, ref(x), num(1)), bin(ND_GT, ref(y), num(1)))), 1.0);
    const std::pair<NodeKind, double> table[] = {{ND_LT, 0.0}, {ND_LE, 0.0}, {ND_GT, 1.0}, {ND_GE, 1.0},
                                                 {ND_EQ, 0.0}, {ND_NE, 1.0}, {ND_AND, 1.0}, {ND_OR, 1.0}};
    // With x = 2 and y = 0.5, AND and OR both give 1 because both operands are non-zero.
    for (const auto& [kind, expected] : table) EXPECT_EQ(value(bin(kind, ref(x), ref(y))), expected) << kind;
    // Negative zero compares equal to zero, and below it counts as false for OR and NOT.
    EXPECT_EQ(value(bin(ND_EQ, num(0.0), num(-0.0))), 1.0);
    EXPECT_EQ(value(bin(ND_AND, num(3), num(0))), 0.0);
    EXPECT_EQ(value(bin(ND_OR, num(0), num(-0.0))), 0.0);
    EXPECT_EQ(value(un(ND_NOT, num(-0.0))), 1.0);
    // Any non-zero value counts as true, however tiny: there is no tolerance.
    EXPECT_EQ(value(un(ND_NOT, num(1e-300))), 0.0);
}

TEST_P(Evaluate, LeftOperandIsCompleteBeforeTheRight) {
    Symbol* x = scalar("x", 5.0);
    // x++ + x: 5 + 6.
    EXPECT_EQ(value(bin(ND_ADD, step(ND_POST_INC, ref(x)), ref(x))), 11.0);
    EXPECT_EQ(x->value, 6.0);
    // x + x++: the left x is read before the right operand runs.
    EXPECT_EQ(value(bin(ND_ADD, ref(x), step(ND_POST_INC, ref(x)))), 12.0);
    EXPECT_EQ(x->value, 7.0);
    // (x = 1) - (x = 10): the value of an assignment is kept.
    EXPECT_EQ(value(bin(ND_SUB, assign(ND_ASSIGN, ref(x), num(1)), assign(ND_ASSIGN, ref(x), num(10)))), -9.0);
    // x * (x += 1) with x = 10: 10 * 11.
    EXPECT_EQ(value(bin(ND_MUL, ref(x), assign(ND_ADD_ASSIGN, ref(x), num(1)))), 110.0);
}

TEST_P(Evaluate, LogicalOperatorsEvaluateBothOperands) {
    Symbol* y = scalar("y", 0.0);
    // Logical operators do not short-circuit: the right side's assignment runs even though the
    // left side already decides the result.
    EXPECT_EQ(value(bin(ND_AND, num(0), assign(ND_ASSIGN, ref(y), num(1)))), 0.0);
    EXPECT_EQ(y->value, 1.0);
    EXPECT_EQ(value(bin(ND_OR, num(1), assign(ND_ASSIGN, ref(y), num(2)))), 1.0);
    EXPECT_EQ(y->value, 2.0);
}

TEST_P(Evaluate, AssignmentFormsStoreAndGiveTheirValues) {
    Symbol* x = scalar("x", 10.0);
    const struct {
        NodeKind kind;
        double operand, value, stored;
    } forms[] = {
        {ND_ASSIGN, 4, 4, 4},       {ND_ADD_ASSIGN, 3, 7, 7},  {ND_SUB_ASSIGN, 10, -3, -3},
        {ND_MUL_ASSIGN, -2, 6, 6},  {ND_DIV_ASSIGN, 4, 1.5, 1.5},
    };
    for (const auto& f : forms) {
        EXPECT_EQ(value(assign(f.kind, ref(x), num(f.operand))), f.value) << f.kind;
        EXPECT_EQ(x->value, f.stored) << f.kind;
    }
    // Prefix forms give the new value and postfix forms give the old one, with the stored value
    // checked after each postfix step.
    x->value = 5;
    EXPECT_EQ(value(step(ND_PRE_INC, ref(x))), 6.0);
    EXPECT_EQ(value(step(ND_PRE_DEC, ref(x))), 5.0);
    EXPECT_EQ(value(step(ND_POST_INC, ref(x))), 5.0);
    EXPECT_EQ(x->value, 6.0);
    EXPECT_EQ(value(step(ND_POST_DEC, ref(x))), 6.0);
    EXPECT_EQ(x->value, 5.0);
    // a = b = 3
    Symbol* a = scalar("a");
    EXPECT_EQ(value(assign(ND_ASSIGN, ref(a), assign(ND_ASSIGN, ref(x), num(3)))), 3.0);
    EXPECT_EQ(a->value, 3.0);
}

TEST_P(Evaluate, ElementFormsStoreIntoTheElement) {
    Symbol* a = array("a", 4);
    a->elements[1] = 10;
    // a[1] goes 10, then 15, then 5. The post-decrement gives 5 and leaves 4, and the
    // pre-increment brings it back to 5. The final sum is a[1] + a[3] = 5 + 9.
    EXPECT_EQ(value(assign(ND_ADD_ASSIGN, elem(a, num(1)), num(5))), 15.0);
    EXPECT_EQ(value(assign(ND_DIV_ASSIGN, elem(a, num(1)), num(3))), 5.0);
    EXPECT_EQ(value(step(ND_POST_DEC, elem(a, num(1)))), 5.0);
    EXPECT_EQ(value(step(ND_PRE_INC, elem(a, num(1)))), 5.0);
    EXPECT_EQ(value(assign(ND_ASSIGN, elem(a, num(3)), num(9))), 9.0);
    EXPECT_EQ(a->elements[3], 9.0);
    EXPECT_EQ(value(bin(ND_ADD, elem(a, num(1)), elem(a, num(3)))), 14.0);
}

TEST_P(Evaluate, CommaAssignsBothAndGivesTheRight) {
    Symbol* a = scalar("a");
    Symbol* b = scalar("b");
    EXPECT_EQ(value(bin(ND_COMMA, assign(ND_ASSIGN, ref(a), num(1)), assign(ND_ASSIGN, ref(b), num(2)))), 2.0);
    EXPECT_EQ(a->value, 1.0);
    EXPECT_EQ(b->value, 2.0);
}

TEST_P(Evaluate, DivisionByZero) {
    expect_error(bin(ND_DIV, num(1), num(0)), "Attempted division by zero");
}

TEST_P(Evaluate, DivisionByMinusZero) {
    // Negative zero is also a zero divisor.
    expect_error(bin(ND_DIV, num(1), num(-0.0)), "Attempted division by zero");
}

TEST_P(Evaluate, ModuloZero) { expect_error(bin(ND_MOD, num(5), num(0)), "Modulo 0 attempted"); }

TEST_P(Evaluate, DivideAssignByZeroLeavesTheTarget) {
    Symbol* x = scalar("x", 8.0);
    expect_error(assign(ND_DIV_ASSIGN, ref(x), num(0)), "Attempted division by zero");
    // The failed division stores nothing, so x keeps 8.
    EXPECT_EQ(x->value, 8.0);
}

TEST_P(Evaluate, DivideAssignByZeroIsReportedBeforeTheSubscript) {
    Symbol* a = array("a", 2);
    // Subscript 7 is outside the two elements, but the division error is the one reported. The
    // divide check therefore comes before the subscript check.
    expect_error(assign(ND_DIV_ASSIGN, elem(a, num(7)), num(0)), "Attempted division by zero");
}

TEST_P(Evaluate, SubscriptsTruncateTowardZero) {
    Symbol* a = array("a", 3);
    a->elements[0] = 100;
    a->elements[2] = 102;
    // Truncation toward zero: 2.7 selects element 2 and -0.5 selects element 0.
    EXPECT_EQ(value(elem(a, num(2.7))), 102.0);
    EXPECT_EQ(value(elem(a, num(-0.5))), 100.0);
}

TEST_P(Evaluate, SubscriptBelowTheArray) {
    Symbol* a = array("a", 3);
    // Valid subscripts run from 0 to the element count minus one.
    expect_error(elem(a, num(-1)), "Subscript value of -1 is invalid for a");
}

TEST_P(Evaluate, SubscriptPastTheArray) {
    Symbol* a = array("a", 3);
    expect_error(elem(a, num(3)), "Subscript value of 3 is invalid for a");
}

// The subscript is checked before any narrowing: no value wraps into the array.
TEST_P(Evaluate, SubscriptsBeyondSixteenBitsDoNotWrap) {
    Symbol* a = array("a", 3);
    // In 16 bits, 65538 would become 2 and 32768 would become negative. The messages show the
    // unwrapped value.
    expect_error(elem(a, num(65538)), "Subscript value of 65538 is invalid for a");
    expect_error(elem(a, num(32768)), "Subscript value of 32768 is invalid for a");
    // 65536.9 truncates to 65536 before the check, and the message shows that truncated value.
    expect_error(assign(ND_ASSIGN, elem(a, num(65536.9)), num(1)), "Subscript value of 65536 is invalid for a");
    expect_error(step(ND_POST_INC, elem(a, num(-65535))), "Subscript value of -65535 is invalid for a");
    expect_error(elem(a, num(1e300)), "Subscript value of " + strprintf("%.0f", 1e300) + " is invalid for a");
    // A wrapped 65536 would have landed on element 0, so the untouched element shows that nothing
    // was stored there.
    EXPECT_EQ(a->elements[0], 0.0);
}

TEST_P(Evaluate, SubscriptOfAScalar) {
    Symbol* x = scalar("x", 1.0);
    // A scalar has no elements, so even subscript 0 is rejected, for a store as well as a read.
    expect_error(assign(ND_ASSIGN, elem(x, num(0)), num(1)), "Subscript value of 0 is invalid for x");
}

// A fraction above -1 truncates to 0, which a scalar does not have either.
TEST_P(Evaluate, FractionBelowZeroOnAScalar) {
    Symbol* x = scalar("x", 1.0);
    expect_error(elem(x, num(-0.5)), "Subscript value of 0 is invalid for x");
    expect_error(assign(ND_ASSIGN, elem(x, num(-0.5)), num(1)), "Subscript value of 0 is invalid for x");
    expect_error(step(ND_POST_INC, elem(x, num(-0.25))), "Subscript value of 0 is invalid for x");
    EXPECT_EQ(x->value, 1.0);
}

// An overflow in the operands is reported as such, not as the language check
// that its infinity (or a value computed from it) then meets.
TEST_P(Evaluate, FaultInTheOperandsComesBeforeTheChecks) {
    Symbol* big = scalar("big", 1e200);
    Symbol* a = array("a", 2);
    // big * big overflows to infinity, which then compares greater than 0 and gives 1. Subtracting
    // 1 yields a zero divisor, and adding 5 yields subscript 6.
    auto overflowed = [&] { return bin(ND_GT, bin(ND_MUL, ref(big), ref(big)), num(0)); };  // 1, after a fault
    expect_error(bin(ND_MOD, bin(ND_MUL, ref(big), ref(big)), num(0)), "Floating point error: overflow");
    expect_error(bin(ND_DIV, num(1), bin(ND_SUB, overflowed(), num(1))), "Floating point error: overflow");
    expect_error(assign(ND_DIV_ASSIGN, ref(big), bin(ND_SUB, overflowed(), num(1))), "Floating point error: overflow");
    // Subscript 6 would be out of range for two elements, yet the overflow is the error reported.
    expect_error(elem(a, bin(ND_ADD, overflowed(), num(5))), "Floating point error: overflow");
    expect_error(assign(ND_ASSIGN, elem(a, bin(ND_ADD, overflowed(), num(5))), num(1)),
                 "Floating point error: overflow");
    // The failed divide-assign left big unchanged.
    EXPECT_EQ(big->value, 1e200);
}

TEST_P(Evaluate, SubscriptOfAnElementThatIsReadRunsOnce) {
    Symbol* a = array("a", 4);
    Symbol* i = scalar("i", 1.0);
    a->elements[1] = 11;
    EXPECT_EQ(value(elem(a, step(ND_POST_INC, ref(i)))), 11.0);
    // i moved from 1 to 2 and not further, so the subscript ran once.
    EXPECT_EQ(i->value, 2.0);
}

TEST_P(Evaluate, TargetSubscriptRunsAfterTheRightOperand) {
    Symbol* a = array("a", 4);
    Symbol* i = scalar("i", 0.0);
    // a[i] = (i = 2) stores into a[2].
    EXPECT_EQ(value(assign(ND_ASSIGN, elem(a, ref(i)), assign(ND_ASSIGN, ref(i), num(2)))), 2.0);
    EXPECT_EQ(a->elements[2], 2.0);
    // Element 0 stays zero because the subscript was read only after the right side set i to 2.
    EXPECT_EQ(a->elements[0], 0.0);
    // a[i++] = i with i = 1: the right operand (1) is taken before the
    // subscript moves i on; it goes into a[1].
    i->value = 1;
    EXPECT_EQ(value(assign(ND_ASSIGN, elem(a, step(ND_POST_INC, ref(i))), ref(i))), 1.0);
    EXPECT_EQ(a->elements[1], 1.0);
    EXPECT_EQ(i->value, 2.0);
}

TEST_P(Evaluate, InvalidItemInTree) {
    ExprNode* s = node(ND_STRING);
    Outcome o = run(bin(ND_ADD, num(1), s));
    EXPECT_EQ(o.status, 1);
    // The first console line gives the number of the offending node's kind before the error
    // message.
    EXPECT_EQ(o.console.rfind("op = 34\n", 0), 0u) << o.console;
    EXPECT_TRUE(has_error(o, "Invalid item in expression tree")) << o.console;
}

TEST_P(Evaluate, NodeWithoutKindIsInvalid) {
    Outcome o = run(node(ND_NONE));
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.console.rfind("op = 0\n", 0), 0u) << o.console;
    EXPECT_TRUE(has_error(o, "Invalid item in expression tree")) << o.console;
}

TEST_P(Evaluate, InvalidItemComesAfterItsOperands) {
    Symbol* y = scalar("y", 0.0);
    // An ND_NAME node carrying an assignment as its left operand. The operand runs first, setting
    // y to 4, and only then is the node rejected.
    Outcome o = run(node(ND_NAME, assign(ND_ASSIGN, ref(y), num(4))));
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.console.rfind("op = 1\n", 0), 0u) << o.console;
    EXPECT_EQ(y->value, 4.0);
}

TEST_F(ExecTest, LvalueOfAConstantIsInvalid) {
    // The error ends the run inside capture before the returned address is dereferenced, giving
    // status 1.
    Outcome o = capture([] { return *lvalue_address(num(1)); });
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(has_error(o, "Invalid token type for lvalue")) << o.console;
}

TEST_F(ExecTest, LvalueAddressesTheVariableOrTheElement) {
    Symbol* x = scalar("x");
    Symbol* a = array("a", 5);
    EXPECT_EQ(lvalue_address(ref(x)), &x->value);
    // 4.9 truncates to 4, so the address is that of the last of the five elements.
    EXPECT_EQ(lvalue_address(elem(a, num(4.9))), &a->elements[4]);
}

}  // namespace
