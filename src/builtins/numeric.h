// Special functions with the program's own coefficients and tolerances.
#pragma once
#include <cstdint>

// 1/Gamma(x): reduces x to at most 2, then sums a power series; it is 0 at x = 0.
double reciprocal_gamma(double x);
double gammln(double x);
// Regularized incomplete beta I_x(a, b), with x last.
double betai(double a, double b, double x);
double beta_continued_fraction(double a, double b, double x);
// Regularized lower incomplete gamma P(a, x), by series below a + 1 and by continued fraction
// above it.
double gammp(double a, double x);
double gser(double a, double x);
double gcf(double a, double x);

double chebyshev_t(int16_t n, double x);
// Both angles in degrees: modular angle, then amplitude.
double elliptic_f(double alpha, double phi);
double elliptic_e(double alpha, double phi);
double complete_elliptic_k(double alpha);
double complete_elliptic_e(double alpha);
double general_incomplete_elliptic(double x, double kc, double a, double b);
double general_complete_elliptic(double kc, double a, double b);
double error_function(double x);
double normal_area(double x);
double normal_density(double x, double mean, double sd);
