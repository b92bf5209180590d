// LINEAR, SPLINE, LINEARF and SPLINEF through the dispatcher, and the spline
// routines on their own.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "builtins/interpolate.h"
#include "call_nodes.h"
#include "run/state.h"

namespace {

using namespace call_nodes;

// Fixture for the interpolation built-ins. `value` builds a call node with `call_of` and evaluates
// it with `value_of`. The first argument is the x to look up and the rest are (x, y) point pairs,
// as in the cases below.
class Interpolation : public BuiltinTest {
protected:
    double value(FunctionCode code, std::initializer_list<double> args) { return value_of(call_of(code, args)); }
};

TEST_F(Interpolation, LinearInsideAndBeyondThePoints) {
    // With points (0,0) and (1,10), x=0.5 gives 5. Points outside the range extend the nearest
    // segment: x=2 gives 20 and x=-1 gives -10.
    EXPECT_EQ(value(FN_LINEAR, {0.5, 0, 0, 1, 10}), 5.0);
    EXPECT_EQ(value(FN_LINEAR, {2, 0, 0, 1, 10}), 20.0);
    EXPECT_EQ(value(FN_LINEAR, {-1, 0, 0, 1, 10}), -10.0);
    // With three points, x=1.5 falls in the segment (1,10)–(2,0), giving 5. x=3 extends that
    // segment's slope of -10, giving -10.
    EXPECT_EQ(value(FN_LINEAR, {1.5, 0, 0, 1, 10, 2, 0}), 5.0);
    EXPECT_EQ(value(FN_LINEAR, {3, 0, 0, 1, 10, 2, 0}), -10.0);
    // The points are (k, k²) for k from 0 to 4. x=3.5 falls in (3,9)–(4,16), giving 9 + 0.5·7 =
    // 12.5.
    EXPECT_EQ(value(FN_LINEAR, {3.5, 0, 0, 1, 1, 2, 4, 3, 9, 4, 16}), 12.5);
}

TEST_F(Interpolation, AbscissasMustRiseStrictly) {
    // Equal abscissas are refused as well as falling ones.
    expect_error(call_of(FN_LINEAR, {0.5, 0, 0, 0, 1}), "Arguments are not in ascending order");
    expect_error(call_of(FN_LINEAR, {0.5, 1, 0, 0, 1}), "Arguments are not in ascending order");
    expect_error(call_of(FN_SPLINE, {0.5, 0, 0, 2, 1, 1, 0}), "Arguments are not in ascending order");
    // LINEARF takes only point pairs, so here (0,0) and (0,1) repeat an abscissa.
    expect_error(call_of(FN_LINEARF, {0, 0, 0, 1}), "Arguments are not in ascending order");
}

TEST_F(Interpolation, SplineThroughThreePoints) {
    // The second derivatives are 0, -3, 0, with zero at both ends. At 0.5 the spline gives 0.5 +
    // (0.125 − 0.5)·(−3)/6 = 0.6875.
    EXPECT_DOUBLE_EQ(value(FN_SPLINE, {0.5, 0, 0, 1, 1, 2, 0}), 0.6875);
    const double xa[] = {0, 1, 2};
    const double ya[] = {0, 1, 0};
    double y2[3];
    spline_second_derivatives(xa, ya, 3, y2);
    EXPECT_EQ(y2[0], 0.0);
    EXPECT_DOUBLE_EQ(y2[1], -3.0);
    EXPECT_EQ(y2[2], 0.0);
}

TEST_F(Interpolation, SplineAtKnotsIsExact) {
    const double knots[][2] = {{0, 0.3}, {1.5, -2.25}, {2, 7.1}, {5, 1.0 / 3.0}};
    // EXPECT_EQ rather than a tolerance: at each knot the spline must give back its ordinate bit
    // for bit.
    for (const auto& k : knots)
        EXPECT_EQ(value(FN_SPLINE, {k[0], 0, 0.3, 1.5, -2.25, 2, 7.1, 5, 1.0 / 3.0}), k[1]) << k[0];
}

TEST_F(Interpolation, TwoPointSplineIsTheLine) {
    // With two points both end second derivatives are zero, so the spline matches the line, inside
    // and beyond the ends, to 1e-12.
    for (double x : {-3.0, 0.0, 0.25, 1.0, 1.75, 2.0, 9.0})
        EXPECT_NEAR(value(FN_SPLINE, {x, 0, 1, 2, 5}), value(FN_LINEAR, {x, 0, 1, 2, 5}), 1e-12) << x;
}

TEST_F(Interpolation, SplineContinuesWithItsOwnEndSlope) {
    // Through (0,0) (1,1) (2,0) the spline's slope at x=2 is -1.5, not the
    // chord's -1; the extension measures it over the last 1% of the interval.
    const double xa[] = {0, 1, 2};
    const double ya[] = {0, 1, 0};
    const double y2[] = {0, -3, 0};
    // At x=3 the value is the end ordinate 0 plus (3 − 2) times the slope measured from 1.99 to 2.
    double s = splint(xa, ya, y2, 3, 1.99);
    double expected = (3.0 - 2.0) * ((0.0 - s) / 0.01);
    EXPECT_DOUBLE_EQ(value(FN_SPLINE, {3, 0, 0, 1, 1, 2, 0}), expected);
    EXPECT_NEAR(expected, -1.5, 0.01);
    s = splint(xa, ya, y2, 3, 0.01);
    // Left of the first knot the slope is measured from 0 to 0.01, and x=-1 lies one unit out.
    EXPECT_DOUBLE_EQ(value(FN_SPLINE, {-1, 0, 0, 1, 1, 2, 0}), -1.0 * (s / 0.01));
}

TEST_F(Interpolation, SplintRefusesAZeroInterval) {
    const double xa[] = {0, 1, 1};
    const double ya[] = {0, 1, 2};
    const double y2[] = {0, 0, 0};
    // xa[1] equals xa[2], so a bracketing interval can have zero width. With NaN the search takes
    // no comparison branch, and the run must end with status 1.
    Outcome o = capture([&] { return splint(xa, ya, y2, 3, std::numeric_limits<double>::quiet_NaN()); });
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.console.find("--> Error: -->Error: Bad XA input to routine splint.\n"), std::string::npos)
        << o.console;
}

TEST_F(Interpolation, FrameFractionRunsFromFrameOneToLastFrame) {
    // The fraction is (frame − 1)/(lastframe − 1). With lastframe 11, frame 6 gives 5/10, which
    // maps to 50. Frame 0 gives −0.1, which extends the line to −10.
    run.sym_lastframe->value = 11;
    const struct {
        int32_t frame;
        double expected;
    } frames[] = {{0, -10.0}, {1, 0.0}, {6, 50.0}, {11, 100.0}};
    for (const auto& f : frames) {
        run.frame_counter = f.frame;
        EXPECT_DOUBLE_EQ(value(FN_LINEARF, {0, 0, 1, 100}), f.expected) << f.frame;
        EXPECT_NEAR(value(FN_SPLINEF, {0, 0, 1, 100}), f.expected, 1e-9) << f.frame;
        // Equal ordinates give a flat line at every frame.
        EXPECT_EQ(value(FN_LINEARF, {0, 5, 1, 5}), 5.0);
    }
}

TEST_F(Interpolation, DefaultLastFrame) {
    // At frame 2 the expected value 1/999998 is (2 − 1)/(lastframe − 1), so it matches a last
    // frame of 999999.
    run.frame_counter = 2;
    EXPECT_NEAR(value(FN_LINEARF, {0, 0, 1, 1}), 1.0 / 999998.0, 1e-18);
}

TEST_F(Interpolation, ArgumentsMayBeVariables) {
    // Arguments are evaluated expressions: x=0.5 and top=10 read from symbols still give 5.
    Symbol* x = make_symbol("x", 0.5);
    Symbol* top = make_symbol("top", 10);
    ExprNode* c = call(FN_LINEAR, {variable(x), constant(0), constant(0), constant(1), variable(top)});
    EXPECT_EQ(value_of(c), 5.0);
}

}  // namespace
