// The program's own printf-style formatter. User formats never reach the C
// library's variadic printf: each conversion is checked and given a double.
#pragma once
#include <string>

constexpr int FORMAT_VALUE_COUNT = 10;

// Formats format with the values (missing ones read as 0).
std::string format_values(const char* format, const double* values, int count);
