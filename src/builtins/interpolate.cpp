/*
 * Evaluates LINEAR, SPLINE and their frame-driven forms LINEARF and SPLINEF. Each collects (x, y)
 * pairs from the call's argument chain into work arrays from the MEM_INTERP heap and checks that
 * the abscissas rise strictly. It then evaluates either a straight-line curve or a natural cubic
 * spline at one point. The point forms take that point from their first argument; the frame forms
 * compute it from run.frame_counter and run.sym_lastframe. Beyond the outer points, both kinds
 * continue the curve as a straight line.
 */
#include "builtins/interpolate.h"

#include <cstdint>

#include "exec/exec.h"
#include "expr/expr.h"
#include "expr/functions.h"
#include "expr/symbols.h"
#include "memory/heap.h"
#include "run/report.h"
#include "run/state.h"

namespace {

// Share of the end interval over which the spline's slope is measured when the
// curve is continued beyond its points.
constexpr double END_SLOPE_SHARE = 0.01;
constexpr double ONE_SIXTH = 0.16666666666666666;

// Callers release each array with heap_free once the value is computed.
double* new_work_array(int k) {
    return static_cast<double*>(heap_alloc(MEM_INTERP, static_cast<size_t>(k) * sizeof(double)));
}

int count_arguments(const ExprNode* call) {
    int n = 0;
    for (const ExprNode* arg = call->args; arg; arg = arg->next_arg) n++;
    return n;
}

// Bisection for the pair of points around x (xa[0] < x < xa[k-1]).
void bracket(const double* xa, int k, double x, int& lo, int& hi) {
    lo = 0;
    hi = k - 1;
    // Keeps xa[lo] <= x < xa[hi]. For xa = {0, 1, 2, 3} and x = 1.5, mid 1 makes lo 1, then mid 2
    // makes hi 2.
    while (hi - lo > 1) {
        int mid = (hi + lo) / 2;
        if (xa[mid] > x) hi = mid;
        else lo = mid;
    }
}

// Reads k points from the argument chain starting at arg, checks their order
// and computes the curve's value at x.
double interpolate(ExprNode* arg, int k, double x, bool spline) {
    // One point, as in LINEAR(x, 1, 2), leaves no interval and is refused.
    if (k < 2) runtime_error("Too few arguments to function");
    double* xa = new_work_array(k);
    double* ya = new_work_array(k);
    // Arguments alternate x and y; since k is half the count rounded down, a trailing odd argument
    // is never read.
    for (int i = 0; i < k; i++) {
        xa[i] = operand_value(arg);
        arg = arg->next_arg;
        ya[i] = operand_value(arg);
        arg = arg->next_arg;
    }
    check_float_faults();  // a NaN abscissa is a fault, not a wrong order
    // Strict order means no two points share an x, so every later division by a gap between
    // abscissas is by a nonzero value.
    for (int i = 0; i + 1 < k; i++)
        if (!(xa[i + 1] > xa[i])) runtime_error("Arguments are not in ascending order");

    double v;
    if (spline) {
        // The second derivatives need their own array, freed as soon as splint has used it.
        double* y2 = new_work_array(k);
        spline_second_derivatives(xa, ya, k, y2);
        v = splint(xa, ya, y2, k, x);
        heap_free(y2);
    } else {
        v = linear_interpolate(x, xa, ya, k);
    }
    heap_free(xa);
    heap_free(ya);
    return v;
}

}  // namespace

// The first argument is the point and the rest are pairs. LINEAR(1.5, 0, 0, 2, 4) has (5 - 1) / 2
// = 2 points and gives 3.
double interpolate_points(ExprNode* call) {
    int n = count_arguments(call);
    if (n < 1) runtime_error("Too few arguments to function");
    double x = operand_value(call->args);
    return interpolate(call->args->next_arg, (n - 1) / 2, x, call->func_code == FN_SPLINE);
}

double interpolate_frames(ExprNode* call) {
    int n = count_arguments(call);
    double last = run.sym_lastframe ? run.sym_lastframe->value : 999999.0;
    // Runs from 0 at frame 1 to 1 at the last frame: with a last frame of 11, frame 6 gives 0.5.
    // The counter is widened to a signed value before subtracting, so 0 gives -1.
    double fraction = static_cast<double>(static_cast<int64_t>(run.frame_counter) - 1) / (last - 1.0);
    return interpolate(call->args, n / 2, fraction, call->func_code == FN_SPLINEF);
}

// Beyond either end, the end segment is extended: for xa = {0, 2} and ya = {0, 4}, x = 3 gives 4 +
// 2 * 1 = 6.
double linear_interpolate(double x, const double* xa, const double* ya, int k) {
    if (x <= xa[0]) return ya[0] + (ya[1] - ya[0]) / (xa[1] - xa[0]) * (x - xa[0]);
    if (x >= xa[k - 1])
        return ya[k - 1] + (ya[k - 1] - ya[k - 2]) / (xa[k - 1] - xa[k - 2]) * (x - xa[k - 1]);
    int lo, hi;
    bracket(xa, k, x, lo, hi);
    return ya[lo] + (ya[hi] - ya[lo]) / (xa[hi] - xa[lo]) * (x - xa[lo]);
}

// Forward sweep into y2 and u, then back-substitution, with both end derivatives 0. With two
// points nothing is swept and the spline is a straight line. u needs only k - 1 entries.
void spline_second_derivatives(const double* xa, const double* ya, int k, double* y2) {
    double* u = new_work_array(k - 1);
    y2[0] = 0.0;
    u[0] = 0.0;
    for (int i = 1; i <= k - 2; i++) {
        double sig = (xa[i] - xa[i - 1]) / (xa[i + 1] - xa[i - 1]);
        double p = sig * y2[i - 1] + 2.0;
        y2[i] = (sig - 1.0) / p;
        u[i] = (ya[i + 1] - ya[i]) / (xa[i + 1] - xa[i]) - (ya[i] - ya[i - 1]) / (xa[i] - xa[i - 1]);
        u[i] = (6.0 * u[i] / (xa[i + 1] - xa[i - 1]) - sig * u[i - 1]) / p;
    }
    y2[k - 1] = 0.0;
    for (int j = k - 2; j >= 0; j--) y2[j] = y2[j] * y2[j + 1] + u[j];
    heap_free(u);
}

double splint(const double* xa, const double* ya, const double* y2, int k, double x) {
    if (x == xa[0]) return ya[0];
    // The slope here is measured over the first 1% of the end interval. The inner call lands
    // strictly inside the points, so it recurses only once.
    if (x < xa[0]) {
        double d = (xa[1] - xa[0]) * END_SLOPE_SHARE;
        double s = splint(xa, ya, y2, k, xa[0] + d);
        return (x - xa[0]) * ((s - ya[0]) / d) + ya[0];
    }
    if (x == xa[k - 1]) return ya[k - 1];
    if (x > xa[k - 1]) {
        double d = (xa[k - 1] - xa[k - 2]) * END_SLOPE_SHARE;
        double s = splint(xa, ya, y2, k, xa[k - 1] - d);
        return (x - xa[k - 1]) * ((ya[k - 1] - s) / d) + ya[k - 1];
    }
    int lo, hi;
    bracket(xa, k, x, lo, hi);
    double h = xa[hi] - xa[lo];
    if (h == 0.0) runtime_error("-->Error: Bad XA input to routine splint.");
    // a and b weight the lower and upper points and sum to 1. The cubic terms vanish at both
    // points, so the curve passes through them.
    double a = (xa[hi] - x) / h;
    double b = (x - xa[lo]) / h;
    return b * ya[hi] + ((b * b - 1) * b * y2[hi] + (a * a - 1) * a * y2[lo]) * (h * h) * ONE_SIXTH +
           a * ya[lo];
}
