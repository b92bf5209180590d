// Chebyshev polynomials, elliptic integrals (Bulirsch's general routines),
// the error function and the normal distribution. Angles are in degrees.
#include <cmath>
#include <cstdlib>

#include "builtins/builtins.h"
#include "builtins/numeric.h"
#include "run/report.h"

namespace {

// An amplitude at or beyond this many radians gives the complete integral;
// it sits 1e-14 below pi/2 so that 90 degrees lands on it.
constexpr double AMPLITUDE_LIMIT = 1.5707963267948866;
constexpr double LEAST_KC_INCOMPLETE = 1e-14;
constexpr double LEAST_KC_EIC2 = 1e-15;
constexpr double ELLIPTIC_TOLERANCE = 3e-8;

// 1 - k^2 for the modular angle alpha, k = sin alpha.
double complementary_square(double alpha) {
    double s = std::sin(alpha * DEG_TO_RAD);
    return 1.0 - s * s;
}

// The AGM loops stop once em and qc agree; a NaN modulus must stop them too,
// so the test is written as "not still apart".
bool converged(double g, double qc) {
    return !(std::fabs(g - qc) > ELLIPTIC_TOLERANCE * g);
}

}  // namespace

double chebyshev_t(int16_t n, double x) {
    // T_-n = T_n; callers refuse negative orders, but the routine must not
    // loop on one.
    int order = std::abs(static_cast<int>(n));
    switch (order) {
    case 0: return 1.0;
    case 1: return x;
    case 2: return x * 2.0 * x - 1.0;
    case 3: return (x * 4.0 * x - 3.0) * x;
    case 4: return ((x * 8.0 * x - 8.0) * x) * x + 1.0;
    default: break;
    }
    double previous = (x * 4.0 * x - 3.0) * x;           // T_3
    double current = ((x * 8.0 * x - 8.0) * x) * x + 1.0;  // T_4
    for (int k = 5; k <= order; k++) {
        double next = current * 2.0 * x - previous;
        previous = current;
        current = next;
    }
    return current;
}

double elliptic_f(double alpha, double phi) {
    double q = complementary_square(alpha);
    if (q < 0.0) runtime_error("Error: Invalid first argument to EI1 function\n");
    double kc = std::sqrt(q);
    if (kc < LEAST_KC_INCOMPLETE) kc = LEAST_KC_INCOMPLETE;
    double amplitude = phi * DEG_TO_RAD;
    // The integral is odd in the amplitude, so a right angle either way gives
    // plus or minus the complete integral.
    if (amplitude >= AMPLITUDE_LIMIT) return complete_elliptic_k(alpha);
    if (amplitude <= -AMPLITUDE_LIMIT) return -complete_elliptic_k(alpha);
    return general_incomplete_elliptic(std::tan(amplitude), kc, 1.0, 1.0);
}

double elliptic_e(double alpha, double phi) {
    double q = complementary_square(alpha);
    if (q < 0.0) runtime_error("Error: Invalid first argument to EI2 function\n");
    double kc = std::sqrt(q);
    if (kc < LEAST_KC_INCOMPLETE) kc = LEAST_KC_INCOMPLETE;
    double amplitude = phi * DEG_TO_RAD;
    if (amplitude >= AMPLITUDE_LIMIT) return complete_elliptic_e(alpha);
    if (amplitude <= -AMPLITUDE_LIMIT) return -complete_elliptic_e(alpha);
    return general_incomplete_elliptic(std::tan(amplitude), kc, 1.0, kc * kc);
}

double complete_elliptic_k(double alpha) {
    double q = complementary_square(alpha);
    // K is unbounded at k = 1 (alpha of 90 degrees).
    if (!(q > 0.0)) runtime_error("Error: Invalid argument to EIC1 function\n");
    return general_complete_elliptic(std::sqrt(q), 1.0, 1.0);
}

double complete_elliptic_e(double alpha) {
    double q = complementary_square(alpha);
    if (q < 0.0) runtime_error("Error: Invalid argument to EIC2 function\n");
    double kc = std::sqrt(q);
    if (kc < LEAST_KC_EIC2) kc = LEAST_KC_EIC2;
    return general_complete_elliptic(kc, 1.0, kc * kc);
}

double general_incomplete_elliptic(double x, double kc, double a, double b) {
    if (x == 0.0) return 0.0;
    double w = x * x;
    double d = 1.0 + w;
    double p = std::sqrt((1.0 + kc * kc * w) / d);
    d = x / d;
    w = d / (p + p);
    double z = a - b;
    double eps = a;
    a = 0.5 * (b + a);
    double y = std::fabs(1.0 / x);
    double f = 0.0;
    long l = 0;
    double em = 1.0;
    double qc = std::fabs(kc);
    double e;
    for (;;) {
        b = b + eps * qc;
        e = em * qc;
        double g = e / p;
        d = d + f * g;
        f = w;
        eps = a;
        p = p + g;
        w = 0.5 * (d / p + w);
        g = em;
        em = em + qc;
        a = 0.5 * (b / em + a);
        y = y - e / y;
        if (y == 0.0) y = std::sqrt(e) * 1e-16;
        if (converged(g, qc)) break;
        qc = 2.0 * std::sqrt(e);
        l = l + l;
        if (y < 0.0) l = l + 1;
    }
    if (y < 0.0) l = l + 1;
    e = (std::atan(em / y) + PI_VALUE * static_cast<double>(l)) * a / em;
    if (x < 0.0) e = -e;
    return e + w * z;
}

double general_complete_elliptic(double kc, double a, double b) {
    double qc = std::fabs(kc);
    double p = 1.0;
    double e = qc;
    double em = 1.0;
    for (;;) {
        double f = a;
        a = a + b / p;
        double g = e / p;
        b = b + f * g;
        b = b + b;
        p = g + p;
        g = em;
        em = em + qc;
        if (converged(g, qc)) break;
        qc = 2.0 * std::sqrt(e);
        e = qc * em;
    }
    return HALF_PI * (b + a * em) / (em * (em + p));
}

double error_function(double x) {
    double v = gammp(0.5, x * x);
    return x < 0.0 ? -v : v;
}

double normal_area(double x) {
    return (error_function(x / std::sqrt(2.0)) + 1.0) * 0.5;
}

double normal_density(double x, double mean, double sd) {
    double d = x - mean;
    return std::exp(-(d / (2.0 * sd * sd) * d)) / (std::sqrt(TWO_PI) * sd);
}
