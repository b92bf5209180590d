// The special functions against the values their own series and tolerances
// give, and the messages of their guards.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "builtins/numeric.h"
#include "driver/driver.h"
#include "run_capture.h"

namespace {

// Runs f, which must end the run; returns the console text and the status.
template <class F>
std::pair<std::string, int> run_ending(F f) {
    reset_run_state();
    Outcome o = capture_run(f);
    reset_run_state();
    return {o.console, o.status};
}

void expect_run_error(const std::string& message, void (*f)()) {
    auto [out, status] = run_ending(f);
    EXPECT_EQ(status, 1) << message;
    EXPECT_NE(out.find("--> Error: " + message), std::string::npos) << out;
}

TEST(ReciprocalGamma, SeriesValues) {
    // The series is used at 2 itself, so 1/Gamma(2) is not quite 1.
    EXPECT_NEAR(reciprocal_gamma(2.0), 1.0000000189, 1e-10);
    EXPECT_NEAR(reciprocal_gamma(1.0), 1.0, 1e-12);
    EXPECT_NEAR(reciprocal_gamma(0.5), 0.5641895835, 1e-10);
    EXPECT_EQ(reciprocal_gamma(0.0), 0.0);
}

TEST(ReciprocalGamma, ReducedArgumentsKeepTheSeriesError) {
    EXPECT_NEAR(1.0 / reciprocal_gamma(5.0), 23.9999995, 1e-7);   // GAMMA(5)
    EXPECT_NEAR(1.0 / reciprocal_gamma(4.0), 5.99999989, 1e-8);   // FAC(3)
    EXPECT_NE(1.0 / reciprocal_gamma(5.0), 24.0);
    // The largest argument the callers allow stays finite.
    EXPECT_TRUE(std::isfinite(1.0 / reciprocal_gamma(170.0)));
}

TEST(ReciprocalGamma, PolesBelowZeroAreNotExact) {
    EXPECT_NEAR(reciprocal_gamma(-1.0), 0.0, 1e-15);
    EXPECT_NE(reciprocal_gamma(-1.0), 0.0);
    EXPECT_NEAR(reciprocal_gamma(-4.0), 0.61, 0.01);
}

TEST(Gammln, LanczosValues) {
    EXPECT_NEAR(gammln(1.0), -3.4e-11, 0.1e-11);
    EXPECT_NEAR(gammln(10.0), 12.8018274799, 2e-10);
}

TEST(Betai, Values) {
    for (double x : {0.1, 0.25, 0.5, 0.9}) EXPECT_NEAR(betai(1.0, 1.0, x), x, 1e-11) << x;
    EXPECT_NEAR(betai(2.0, 3.0, 0.3), 0.3483, 5e-5);
    EXPECT_EQ(betai(2.0, 3.0, 0.0), 0.0);
    EXPECT_EQ(betai(2.0, 3.0, 1.0), 1.0);
    // Both sides of the switch between the two continued fractions.
    EXPECT_NEAR(betai(2.0, 3.0, 0.3) + betai(3.0, 2.0, 0.7), 1.0, 1e-7);
}

TEST(Betai, XOutsideUnitInterval) {
    expect_run_error("Invalid x value for betai function\n", [] { betai(2.0, 3.0, 1.5); });
    expect_run_error("Invalid x value for betai function\n", [] { betai(2.0, 3.0, -0.1); });
}

TEST(IncompleteGamma, Values) {
    EXPECT_NEAR(gammp(0.5, 1.0), 0.8427007900, 1e-9);  // erf(1), by the series
    EXPECT_NEAR(gammp(0.5, 9.0), 0.99997791, 1e-8);    // erf(3), by the fraction
    EXPECT_EQ(gammp(0.5, 0.0), 0.0);
    EXPECT_NEAR(gammp(1.0, 2.0), 1.0 - std::exp(-2.0), 1e-7);
}

TEST(IncompleteGamma, Guards) {
    expect_run_error("Invalid argument to gammp\n", [] { gammp(0.5, -1.0); });
    expect_run_error("Invalid argument to gammp\n", [] { gammp(0.0, 1.0); });
    expect_run_error("x is negative in gser\n", [] { gser(0.5, -1.0); });
    expect_run_error("a too large or itmax too small in routine gser\n",
                     [] { gser(1e6, 1e6); });
    expect_run_error("a too large, itmax too small in gcf\n", [] { gcf(1e6, 1e6 + 2.0); });
}

TEST(IncompleteGamma, OverflowIsReportedAsTheFaultNotAsTheIterationLimit) {
    // For a huge x the continued fraction's convergents overflow to NaN and
    // never converge; the overflow is what went wrong.
    expect_run_error("Floating point error: overflow", [] { error_function(1e100); });
    expect_run_error("Floating point error: overflow", [] { normal_area(-1e200); });
    EXPECT_NEAR(error_function(1e10), 1.0, 1e-12);
}

TEST(Chebyshev, Values) {
    EXPECT_EQ(chebyshev_t(0, 0.7), 1.0);
    EXPECT_EQ(chebyshev_t(1, 0.3), 0.3);
    EXPECT_DOUBLE_EQ(chebyshev_t(2, 0.5), -0.5);
    EXPECT_DOUBLE_EQ(chebyshev_t(3, 0.5), -1.0);
    EXPECT_DOUBLE_EQ(chebyshev_t(4, 0.5), -0.5);
    EXPECT_NEAR(chebyshev_t(5, 0.5), 0.5, 1e-15);
    EXPECT_NEAR(chebyshev_t(6, 0.5), 1.0, 1e-15);
    EXPECT_DOUBLE_EQ(chebyshev_t(7, 2.0), 5042.0);
    // T_n(cos t) = cos(n t): 32767 = 6 * 5461 + 1.
    EXPECT_NEAR(chebyshev_t(32767, 0.5), 0.5, 1e-8);
    // A negative order never reaches here through the language; it gives
    // T_|n| instead of looping.
    EXPECT_DOUBLE_EQ(chebyshev_t(-2, 0.5), -0.5);
    EXPECT_NEAR(chebyshev_t(-32768, 0.5), std::cos(32768 * std::numbers::pi / 3), 1e-8);
}

TEST(EllipticIntegrals, CompleteValues) {
    EXPECT_DOUBLE_EQ(complete_elliptic_k(0.0), 1.5707963267948966);
    EXPECT_DOUBLE_EQ(complete_elliptic_e(0.0), 1.5707963267948966);
    EXPECT_NEAR(complete_elliptic_k(30.0), 1.6857503548, 1e-9);
    EXPECT_NEAR(complete_elliptic_e(30.0), 1.4674622093, 1e-9);
    EXPECT_NEAR(complete_elliptic_e(90.0), 1.0, 1e-9);
}

TEST(EllipticIntegrals, IncompleteValues) {
    EXPECT_NEAR(elliptic_f(0.0, 45.0), 0.7853981634, 1e-10);
    EXPECT_NEAR(elliptic_e(0.0, 45.0), 0.7853981634, 1e-10);
    EXPECT_NEAR(elliptic_f(30.0, 60.0), 1.0895506701, 1e-9);
    EXPECT_NEAR(elliptic_e(30.0, 60.0), 1.0075555551, 1e-9);
    EXPECT_NEAR(elliptic_f(30.0, -60.0), -1.0895506701, 1e-9);
    EXPECT_NEAR(elliptic_e(30.0, -60.0), -1.0075555551, 1e-9);
    EXPECT_NEAR(elliptic_f(30.0, 89.9999), 1.6857483, 1e-7);
    EXPECT_NEAR(elliptic_f(90.0, 45.0), 0.8813735870, 1e-9);
    for (double alpha : {0.0, 30.0, 90.0, -45.0}) {
        EXPECT_EQ(elliptic_f(alpha, 0.0), 0.0) << alpha;
        EXPECT_EQ(elliptic_e(alpha, 0.0), 0.0) << alpha;
    }
}

TEST(EllipticIntegrals, RightAngleAmplitudeGivesCompleteIntegralWithItsSign) {
    double k = complete_elliptic_k(30.0);
    double e = complete_elliptic_e(30.0);
    EXPECT_EQ(elliptic_f(30.0, 90.0), k);
    EXPECT_EQ(elliptic_f(30.0, 120.0), k);
    EXPECT_EQ(elliptic_e(30.0, 90.0), e);
    EXPECT_EQ(elliptic_f(30.0, -90.0), -k);
    EXPECT_EQ(elliptic_f(30.0, -120.0), -k);
    EXPECT_EQ(elliptic_e(30.0, -90.0), -e);
    EXPECT_EQ(elliptic_e(30.0, -500.0), -e);
    // Just inside the right angle the incomplete integral is used.
    EXPECT_NEAR(elliptic_f(30.0, -89.9999), -1.6857483, 1e-7);
}

TEST(EllipticIntegrals, UnboundedAtModularRightAngle) {
    expect_run_error("Error: Invalid argument to EIC1 function\n",
                     [] { complete_elliptic_k(90.0); });
    expect_run_error("Error: Invalid argument to EIC1 function\n",
                     [] { complete_elliptic_k(270.0); });
    // EI1 reaches the complete integral there and reports through it.
    expect_run_error("Error: Invalid argument to EIC1 function\n",
                     [] { elliptic_f(90.0, 90.0); });
    expect_run_error("Error: Invalid argument to EIC1 function\n",
                     [] { elliptic_f(90.0, -90.0); });
}

TEST(ErrorFunction, Values) {
    EXPECT_EQ(error_function(0.0), 0.0);
    EXPECT_NEAR(error_function(1.0), 0.84270079, 1e-8);
    EXPECT_NEAR(error_function(-1.0), -0.84270079, 1e-8);
    EXPECT_NEAR(error_function(3.0), 0.99997791, 1e-8);
}

TEST(NormalDistribution, Values) {
    EXPECT_EQ(normal_area(0.0), 0.5);
    EXPECT_NEAR(normal_area(1.96), 0.9750021, 1e-7);
    EXPECT_NEAR(normal_area(-1.0), 0.1586553, 1e-7);
    EXPECT_NEAR(normal_density(0.0, 0.0, 1.0), 0.3989422804, 1e-10);
    EXPECT_NEAR(normal_density(1.0, 0.0, 2.0), 0.1760326634, 1e-10);
    EXPECT_NEAR(normal_density(6.0, 5.0, 2.0), 0.1760326634, 1e-10);
}

}  // namespace
