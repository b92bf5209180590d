// Numeric constants shared by constant folding, the built-in functions and the
// run loop. Each is defined once, so a call folded while compiling and the same
// call made at run time cannot drift apart by a digit.
#pragma once

constexpr double PI_VALUE = 3.141592653589793;
constexpr double HALF_PI = 1.5707963267948966;
constexpr double TWO_PI = 6.283185307179586;

// Angles are in degrees. These digits are the program's own: DEG_TO_RAD is not
// the correctly rounded pi/180, which is why RAD(180) is 3.141592653589794.
constexpr double DEG_TO_RAD = 0.0174532925199433;
constexpr double RAD_TO_DEG = 57.29577951308232;

constexpr double INV_LN_2 = 1.4426950408889632;
constexpr double INV_SQRT_TWO_PI = 0.39894228034270457;

// COT takes an angle this close (in radians) to a multiple of 90 degrees as
// lying on it.
constexpr double COT_TOLERANCE = 1e-10;

// The arguments GAMMA and GAMMAI accept, and those FAC accepts, ends included.
constexpr double GAMMA_LOWEST = -4.0;
constexpr double GAMMA_HIGHEST = 170.0;
constexpr double FACTORIAL_LOWEST = -5.0;
constexpr double FACTORIAL_HIGHEST = 169.0;
