/*
 * Evaluates a call to a built-in function. call_builtin hands the four interpolation functions
 * their unevaluated argument chain, evaluates every other call's arguments into an array of up to
 * MAX_CALL_VALUES values, and then switches on the node's function code. Angles going into and
 * coming out of the trigonometric functions are in degrees, converted with the shared constants.
 * Out-of-range arguments go to runtime_error with a message naming the function, after
 * check_float_faults has reported any overflowed argument. The random generator keeps its state in
 * run.random_state, which seed_random sets and next_random advances.
 */
#include <cmath>
#include <cstdint>

#include "builtins/builtins.h"
#include "builtins/interpolate.h"
#include "builtins/numeric.h"
#include "exec/exec.h"
#include "expr/expr.h"
#include "expr/functions.h"
#include "expr/symbols.h"
#include "io/datafiles.h"
#include "io/writing.h"
#include "run/convert.h"
#include "run/report.h"
#include "run/state.h"

namespace {

// EXP refuses arguments above this; exp(500) is about 1.4e217, well inside a double's range.
constexpr double EXP_LIMIT = 500.0;
// TAN reports 90 degrees when the radian value is closer than this to HALF_PI. Near 1.57, doubles
// lie about 2.2e-16 apart, so only HALF_PI itself falls inside.
constexpr double TAN_TOLERANCE = 1e-20;
// Moves an order just below a whole number, such as 2.999999, up past it before to_i16 converts
// it.
constexpr double CHEBY_ROUNDING = 0.00001;
// RANDOM therefore runs from 0 up to 1, and next_random's top result 32767 gives exactly 1.
constexpr double RANDOM_SCALE = 3.051850947599719e-05;  // 1 / 32767

// Takes radians. For 90 degrees, r / HALF_PI truncates to 1, an odd count, so the result is 0. At
// 180 degrees the count is 2, which is even, so the cotangent is reported infinite.
double cotangent(double r) {
    // Near a multiple of 90 degrees the tangent is useless: at odd multiples
    // the cotangent is 0, at even ones it is unbounded.
    if (std::fabs(std::fmod(r, HALF_PI)) < COT_TOLERANCE) {
        double quarter_turns = std::trunc(r / HALF_PI);
        if (std::fmod(quarter_turns, 2.0) != 0.0) return 0.0;
        runtime_error("COT function is infinite");
    }
    double t = std::tan(r);
    // Away from those multiples, a tangent that is exactly zero is still reported rather than
    // divided by.
    if (t == 0.0) runtime_error("COT function is infinite");
    return 1.0 / t;
}

// Gamma is the reciprocal of reciprocal_gamma, whose series gives exactly 0 at an argument of 0,
// so GAMMA(0) is reported infinite.
double gamma_value(double a1) {
    if (a1 < GAMMA_LOWEST || a1 > GAMMA_HIGHEST) runtime_error("Gamma function argument out of range");
    double g = reciprocal_gamma(a1);
    if (g == 0.0) runtime_error("Gamma function is infinite");
    return 1.0 / g;
}

// FAC(n) is Gamma(n + 1). Its range is GAMMA's shifted down by one, so FAC(169) reaches the same
// top argument, 170.
double factorial_value(double a1) {
    if (a1 < FACTORIAL_LOWEST || a1 > FACTORIAL_HIGHEST) runtime_error("Factorial function argument out of range");
    double g = reciprocal_gamma(a1 + 1.0);
    if (g == 0.0) runtime_error("Factorial function is infinite");
    return 1.0 / g;
}

// Takes the script's order (x, a, b) and passes the values on in betai's order (a, b, x).
double betai_value(double x, double a, double b) {
    if (x < 0.0 || x > 1.0) runtime_error("Invalid x value for BETAI function");
    if (a <= 0.0) runtime_error("Invalid a argument for BETAI function");
    if (b <= 0.0) runtime_error("Invalid b argument for BETAI function");
    return betai(a, b, x);
}

double chebyshev_value(double order, double x) {
    int16_t n = to_i16(order + CHEBY_ROUNDING);
    if (n < 0) runtime_error("Arg 1 (order) negative for Chebyshev function");
    return chebyshev_t(n, x);
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
double round_half_away(double a1) { return a1 >= 0.0 ? std::floor(a1 + 0.5) : std::ceil(a1 - 0.5); }

}  // namespace

// Only the low 16 bits of the seed are kept, so seeds 1 and 65537 start the same sequence.
void seed_random(int32_t seed) { run.random_state = static_cast<uint16_t>(seed); }

// A linear congruential step. The result is bits 16 to 30 of the new state, so it lies in 0 to
// 32767.
int next_random() {
    run.random_state = run.random_state * 214013u + 2531011u;
    return static_cast<int>((run.random_state >> 16) & 0x7FFF);
}

double call_builtin(ExprNode* call) {
    uint8_t code = call->func_code;
    switch (code) {
    // These four read their argument chain themselves, so they are dispatched before any argument
    // is evaluated here.
    case FN_SPLINE:
    case FN_LINEAR:
        return interpolate_points(call);
    case FN_LINEARF:
    case FN_SPLINEF:
        return interpolate_frames(call);
    default:
        break;
    }

    double call_values[MAX_CALL_VALUES];
    int count = 0;
    // With NF_RAW_ARGS set nothing is evaluated here, so count stays 0 and a1 to a4 are all 0.0.
    if (!(call->flags & NF_RAW_ARGS)) {
        for (ExprNode* arg = call->args; arg; arg = arg->next_arg) {
            // The test comes before the store, so a 31st argument is refused before anything is
            // written past the array.
            if (count == MAX_CALL_VALUES) runtime_error("Too many function argument values specified");
            // A string argument still takes a slot, as 0.0, so later values keep their argument
            // positions.
            call_values[count++] = arg->kind == ND_STRING ? 0.0 : operand_value(arg);
        }
    }
    // An argument that overflowed (or worse) is reported as the fault it is,
    // before any check of the function sees an infinity or NaN.
    check_float_faults();
    // Functions read only the arguments the compiler guarantees them; the
    // rest of the array stays unread.
    const double a1 = count > 0 ? call_values[0] : 0.0;
    const double a2 = count > 1 ? call_values[1] : 0.0;
    const double a3 = count > 2 ? call_values[2] : 0.0;
    const double a4 = count > 3 ? call_values[3] : 0.0;
    // Computed for every call but used only by the trigonometric and hyperbolic cases.
    const double r = a1 * DEG_TO_RAD;

    switch (code) {
    // The result is turned into degrees, so ACOS(0) gives 90 up to rounding.
    case FN_ACOS:
        if (a1 < -1.0 || a1 > 1.0) runtime_error("ACOS argument not in range -1 to 1");
        return std::acos(a1) * RAD_TO_DEG;
    case FN_ASIN:
        if (a1 < -1.0 || a1 > 1.0) runtime_error("ASIN argument not in range -1 to 1");
        return std::asin(a1) * RAD_TO_DEG;
    case FN_ATAN: return std::atan(a1) * RAD_TO_DEG;
    case FN_COS: return std::cos(r);
    case FN_EXP:
        if (a1 > EXP_LIMIT) runtime_error("Argument to exp function is too large");
        return std::exp(a1);
    case FN_ABS: return std::fabs(a1);
    case FN_LN:
        if (a1 <= 0.0) runtime_error("attempt to take log of zero or negative");
        return std::log(a1);
    case FN_LOG10:
        if (a1 <= 0.0) runtime_error("attempt to take log of zero or negative");
        return std::log10(a1);
    case FN_SIN: return std::sin(r);
    case FN_SQRT:
        if (a1 < 0.0) runtime_error("Attempt to take square root of negative number");
        return std::sqrt(a1);
    case FN_TAN:
        if (std::fabs(r - HALF_PI) < TAN_TOLERANCE) runtime_error("TAN function argument = 90 degrees");
        return std::tan(r);
    case FN_DEG: return a1 * RAD_TO_DEG;
    case FN_RAD: return a1 * DEG_TO_RAD;
    case FN_COT: return cotangent(r);
    case FN_HAV: return (1.0 - std::cos(r)) * 0.5;
    // The hyperbolic functions also take their argument in degrees, through r.
    case FN_COSH: return std::cosh(r);
    case FN_SINH: return std::sinh(r);
    case FN_TANH: return std::tanh(r);
    // Standard normal density at a1: NORMAL(0) is about 0.3989.
    case FN_NORMAL: return std::exp(a1 * a1 * -0.5) * INV_SQRT_TWO_PI;
    // On a tie, or when a2 is NaN, the first argument is returned; MIN behaves the same way.
    case FN_MAX: return a2 > a1 ? a2 : a1;
    case FN_MIN: return a2 < a1 ? a2 : a1;
    // The result is 1 once a2 reaches the step point a1: STEP(2, 2) is 1 and STEP(2, 1.9) is 0.
    case FN_STEP: return a2 < a1 ? 0.0 : 1.0;
    // The result is 1 when a1 <= a2 <= a3, ends included: PULSE(1, 3, 3) is 1 and PULSE(1, 4, 3)
    // is 0.
    case FN_PULSE:
        if (a2 < a1) return 0.0;
        if (a3 < a2) return 0.0;
        return 1.0;
    case FN_GAMMA: return gamma_value(a1);
    // Returns 1/Gamma directly, so at 0 it gives 0 where GAMMA reports an error.
    case FN_GAMMAI:
        if (a1 < GAMMA_LOWEST || a1 > GAMMA_HIGHEST) runtime_error("Gammai function argument out of range");
        return reciprocal_gamma(a1);
    case FN_SEC: {
        double c = std::cos(r);
        if (c == 0.0) runtime_error("SEC function is infinite");
        return 1.0 / c;
    }
    case FN_CSC: {
        double s = std::sin(r);
        if (s == 0.0) runtime_error("CSC function is infinite");
        return 1.0 / s;
    }
    case FN_CHEBY: return chebyshev_value(a1, a2);
    case FN_FAC: return factorial_value(a1);
    // SEL(a, b, t, f) gives t when b > a, and gives f otherwise, including on a tie.
    case FN_SEL: return a2 > a1 ? a3 : a4;
    // Modular angle first, then amplitude, both in degrees.
    case FN_EI1: return elliptic_f(a1, a2);
    case FN_EI2: return elliptic_e(a1, a2);
    case FN_EIC1: return complete_elliptic_k(a1);
    case FN_EIC2: return complete_elliptic_e(a1);
    case FN_BETAI: return betai_value(a1, a2, a3);
    case FN_GAMMALN:
        // gammln does no checking of its own, so the positive-only rule lives here.
        if (a1 <= 0.0) runtime_error("Invalid argument to gammln function");
        return gammln(a1);
    // Area under the standard normal curve left of a1: PAREA(0) is exactly 0.5, since gser returns
    // 0 at 0.
    case FN_PAREA: return normal_area(a1);
    case FN_ERF: return error_function(a1);
    case FN_LOG2:
        if (a1 <= 0.0) runtime_error("attempt to take log2 of zero or negative");
        return std::log(a1) * INV_LN_2;
    // The arguments are the point, the mean and the standard deviation, in that order.
    case FN_NPD: return normal_density(a1, a2, a3);
    case FN_MOREDATA: return more_data(to_file_number(a1));
    // A zero divisor gives 0 instead of NaN. Otherwise the sign follows a1, as with fmod: MOD(-7,
    // 3) is -1.
    case FN_MOD: return a2 == 0.0 ? 0.0 : std::fmod(a1, a2);
    case FN_FLOOR: return std::floor(a1);
    case FN_CEIL: return std::ceil(a1);
    case FN_ROUND: return round_half_away(a1);
    // Each call advances the shared state, so two RANDOM calls in one expression differ.
    case FN_RANDOM: return next_random() * RANDOM_SCALE;
    case FN_CLOSE: return close_data_file(to_file_number(a1));
    case FN_CREATE: return create_data_file(call);
    case FN_OPEN: return open_data_file(call);
    // The write functions receive the whole value array and count, not just a1 to a4.
    case FN_PRINT: return write_formatted(DEST_CONSOLE, call, call_values, count);
    case FN_BWRITE: return write_formatted(DEST_BATCH, call, call_values, count);
    case FN_OWRITE: return write_formatted(DEST_OUTPUT, call, call_values, count);
    case FN_WRITE: return write_formatted(to_file_number(a1), call, call_values, count);
    case FN_READ: return read_data_record(call);
    default: runtime_error("Unknown function");
    }
}
