// LINEAR, SPLINE, LINEARF and SPLINEF.
#pragma once

struct ExprNode;

// Point first, then x, y pairs.
double interpolate_points(ExprNode* call);
// Pairs only; the point comes from the frame counter.
double interpolate_frames(ExprNode* call);
double linear_interpolate(double x, const double* xa, const double* ya, int k);
// y2 must hold k values; both end values come out 0.
void spline_second_derivatives(const double* xa, const double* ya, int k, double* y2);
double splint(const double* xa, const double* ya, const double* y2, int k, double x);
