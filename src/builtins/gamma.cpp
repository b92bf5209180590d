// The gamma and beta family: 1/Gamma by its power series, ln Gamma by a
// Lanczos sum, the incomplete beta function by its continued fraction and the
// incomplete gamma function by its series or continued fraction. Coefficients,
// tolerances and iteration limits are the program's own, so results match the
// values scripts have always produced (GAMMA(5) is 23.9999995, not 24).
#include <cmath>

#include "builtins/numeric.h"
#include "run/report.h"

namespace {

// c2 .. c26 of 1/Gamma(x) = x + c2 x^2 + ... + c26 x^26.
constexpr double GAMMA_SERIES[25] = {
    0.5772156649015329,  -0.6558780715202538, -0.0420026350340952, 0.1665386113822915,
    -0.0421977345555443, -0.0096219715278770, 0.0072189432466630,  -0.0011651675918591,
    -0.0002152416741149, 0.0001280502823882,  -0.0000201348547807, -0.0000012504934821,
    0.0000011330272320,  -0.0000002056338417, 0.0000000061160950,  0.0000000050020075,
    -0.0000000011812746, 0.0000000001043427,  0.0000000000077823,  -0.0000000000036968,
    0.0000000000005100,  -0.0000000000000206, -0.0000000000000054, 0.0000000000000014,
    0.0000000000000001,
};

constexpr double LANCZOS[6] = {76.18009173,    -86.50532033,   24.01409822,
                               -1.231739516,   0.00120858003,  -0.00000536382};

constexpr double BETA_TOLERANCE = 3e-7;
constexpr int BETA_MAX_ITERATIONS = 120;
constexpr double GAMMA_TOLERANCE = 3e-7;
constexpr int GAMMA_MAX_ITERATIONS = 400;

}  // namespace

double reciprocal_gamma(double x) {
    // Gamma(x) = (x - 1) Gamma(x - 1) brings x into the series' range; the
    // series is used at 2 itself, which is why 1/Gamma(2) is 1.0000000189.
    double p = 1.0;
    while (x > 2.0) {
        x = x - 1.0;
        p = p * x;
    }
    double s = x;
    double t = x;
    for (double coef : GAMMA_SERIES) {
        t = t * x;
        s = s + t * coef;
    }
    return s / p;
}

double gammln(double x) {
    double y = x - 1.0;
    double tmp = y + 5.5;
    tmp = tmp - (y + 0.5) * std::log(tmp);
    double ser = 1.0;
    for (double coef : LANCZOS) {
        y = y + 1.0;
        ser = ser + coef / y;
    }
    return std::log(2.50662827465 * ser) - tmp;
}

double betai(double a, double b, double x) {
    if (x < 0.0 || x > 1.0) runtime_error("Invalid x value for betai function\n");
    double bt = 0.0;
    if (x != 0.0 && x != 1.0)
        bt = std::exp(((std::log(1.0 - x) * b + std::log(x) * a) - gammln(b)) - gammln(a) +
                      gammln(a + b));
    // The continued fraction converges fast only on one side of the mean.
    if (x < (a + 1.0) / (b + 2.0 + a)) return bt * beta_continued_fraction(a, b, x) / a;
    return 1.0 - bt * beta_continued_fraction(b, a, 1.0 - x) / b;
}

double beta_continued_fraction(double a, double b, double x) {
    double qab = a + b;
    double qap = a + 1.0;
    double qam = a - 1.0;
    double am = 1.0;
    double bm = 1.0;
    double az = 1.0;
    double bz = 1.0 - qab * x / qap;
    for (int m = 1; m <= BETA_MAX_ITERATIONS; m++) {
        double em = m;
        double tem = em + em;
        double d = em * (b - em) * x / ((qam + tem) * (a + tem));
        double ap = az + d * am;
        double bp = bz + d * bm;
        d = -(a + em) * (qab + em) * x / ((qap + tem) * (a + tem));
        double app = ap + d * az;
        double bpp = bp + d * bz;
        double aold = az;
        am = ap / bpp;
        bm = bp / bpp;
        az = app / bpp;
        bz = 1.0;
        if (std::fabs(az - aold) < BETA_TOLERANCE * std::fabs(az)) return az;
    }
    return az;  // not converged: the last value is as good as it gets
}

double gammp(double a, double x) {
    if (x < 0.0 || a <= 0.0) runtime_error("Invalid argument to gammp\n");
    if (x < a + 1.0) return gser(a, x);
    return 1.0 - gcf(a, x);
}

double gser(double a, double x) {
    double gln = gammln(a);
    if (x < 0.0) runtime_error("x is negative in gser\n");
    if (x == 0.0) return 0.0;
    double ap = a;
    double sum = 1.0 / a;
    double del = sum;
    for (int n = 1; n <= GAMMA_MAX_ITERATIONS; n++) {
        ap = ap + 1.0;
        del = del / ap * x;
        sum = sum + del;
        if (std::fabs(del) < std::fabs(sum) * GAMMA_TOLERANCE)
            return sum * std::exp(std::log(x) * a - gln - x);
    }
    // An overflow on the way leaves NaN behind, which never converges: that
    // fault, not the iteration limit, is what went wrong.
    check_float_faults();
    runtime_error("a too large or itmax too small in routine gser\n");
}

double gcf(double a, double x) {
    double gln = gammln(a);
    double gold = 0.0;
    double fac = 1.0;
    double b1 = 1.0;
    double b0 = 0.0;
    double a0 = 1.0;
    double a1 = x;
    for (int n = 1; n <= GAMMA_MAX_ITERATIONS; n++) {
        double an = n;
        double ana = an - a;
        a0 = (a1 + a0 * ana) * fac;
        b0 = (b1 + b0 * ana) * fac;
        double anf = an * fac;
        a1 = x * a0 + anf * a1;
        b1 = x * b0 + anf * b1;
        if (a1 != 0.0) {
            // Renormalise so the convergents stay in range.
            fac = 1.0 / a1;
            double g = b1 * fac;
            if (std::fabs((g - gold) / g) < GAMMA_TOLERANCE)
                return std::exp(std::log(x) * a - gln - x) * g;
            gold = g;
        }
    }
    // For a huge x the convergents overflow and turn to NaN (ERF(1e100)).
    check_float_faults();
    runtime_error("a too large, itmax too small in gcf\n");
}
