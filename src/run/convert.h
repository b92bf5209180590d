// Conversions of language values to the integers the run needs. Doubles of any
// size (even infinities and NaN) convert without undefined behaviour.
#pragma once
#include <cmath>
#include <cstdint>

// Truncates toward zero and keeps the low 16 bits as a signed number.
inline int16_t to_i16(double value) {
    if (!std::isfinite(value)) return 0;
    double t = std::trunc(value);
    if (std::fabs(t) >= 2147483648.0) t = std::fmod(t, 65536.0);
    return static_cast<int16_t>(static_cast<int32_t>(t));
}

// Truncates toward zero and keeps the low 32 bits as a signed number.
inline int32_t to_i32(double value) {
    if (!std::isfinite(value)) return 0;
    double t = std::trunc(value);
    if (std::fabs(t) >= 9.2e18) t = std::fmod(t, 4294967296.0);
    return static_cast<int32_t>(static_cast<int64_t>(t));
}

// Truncates toward zero, saturating at the 32-bit limits; NaN gives 0. For
// limits such as the frame selection, where a huge value means "beyond every
// frame" and must not wrap round to a small one.
inline int32_t to_i32_saturated(double value) {
    if (std::isnan(value)) return 0;
    double t = std::trunc(value);
    if (t >= 2147483647.0) return INT32_MAX;
    if (t <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(t);
}

// A value used as a whole number within [low, high]: truncated toward zero
// and checked before any narrowing, so that no value outside (65536, 1e10,
// NaN) wraps into the range. Writes the number and returns true when it lies
// in the range.
inline bool truncates_into(double value, int low, int high, int& number) {
    double t = std::trunc(value);
    if (!(t >= low && t <= high)) return false;
    number = static_cast<int>(t);
    return true;
}

// The file number a value names (CLOSE, MOREDATA, READ, WRITE), or 0, never a
// valid one, for a value outside 1 to 32767.
inline int16_t to_file_number(double value) {
    int number = 0;
    return truncates_into(value, 1, INT16_MAX, number) ? static_cast<int16_t>(number) : 0;
}
