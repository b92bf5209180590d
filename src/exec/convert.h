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
