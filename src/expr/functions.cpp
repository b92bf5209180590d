// The built-in functions, sorted by name; synonyms share a code.
#include <cstring>

#include "expr/functions.h"

namespace {
// Y and N are the flag columns of the table below, short enough that each row fits under its
// header. V marks a row whose count parse_call does not fix: check_argument_count then checks
// SPLINE, LINEAR, SPLINEF and LINEARF by code, and lets the other V rows through.
constexpr bool Y = true;
constexpr bool N = false;
constexpr uint8_t V = VARIABLE_ARGS;
}  // namespace

//                      name        code         args  no_fold string raw
const BuiltinFunction builtin_functions[BUILTIN_FUNCTION_COUNT] = {
    {"ABS", FN_ABS, 1, N, N, N},
    {"ACOS", FN_ACOS, 1, N, N, N},
    {"ASIN", FN_ASIN, 1, N, N, N},
    {"ATAN", FN_ATAN, 1, N, N, N},
    {"BETAI", FN_BETAI, 3, N, N, N},
    {"BWRITE", FN_BWRITE, V, Y, Y, N},
    {"CEIL", FN_CEIL, 1, N, N, N},
    {"CHEBY", FN_CHEBY, 2, N, N, N},
    {"CLOSE", FN_CLOSE, 1, Y, N, N},
    {"COS", FN_COS, 1, N, N, N},
    {"COSH", FN_COSH, 1, N, N, N},
    {"COT", FN_COT, 1, N, N, N},
    {"CREATE", FN_CREATE, 1, Y, Y, N},
    {"CSC", FN_CSC, 1, N, N, N},
    {"DEG", FN_DEG, 1, N, N, N},
    {"EI1", FN_EI1, 2, N, N, N},
    {"EI2", FN_EI2, 2, N, N, N},
    {"EIC1", FN_EIC1, 1, N, N, N},
    {"EIC2", FN_EIC2, 1, N, N, N},
    {"ERF", FN_ERF, 1, N, N, N},
    {"EXP", FN_EXP, 1, N, N, N},
    {"FABS", FN_ABS, 1, N, N, N},
    {"FAC", FN_FAC, 1, N, N, N},
    {"FCLOSE", FN_CLOSE, 1, Y, N, N},
    {"FLOOR", FN_FLOOR, 1, N, N, N},
    {"FPRINTF", FN_WRITE, V, Y, Y, N},
    {"FREAD", FN_READ, V, Y, Y, Y},
    {"GAMMA", FN_GAMMA, 1, N, N, N},
    {"GAMMAI", FN_GAMMAI, 1, N, N, N},
    {"GAMMALN", FN_GAMMALN, 1, N, N, N},
    {"HAV", FN_HAV, 1, N, N, N},
    {"INT", FN_FLOOR, 1, N, N, N},
    {"LINEAR", FN_LINEAR, V, Y, N, Y},
    {"LINEARF", FN_LINEARF, V, Y, N, Y},
    {"LN", FN_LN, 1, N, N, N},
    {"LOG", FN_LN, 1, N, N, N},
    {"LOG10", FN_LOG10, 1, N, N, N},
    {"LOG2", FN_LOG2, 1, N, N, N},
    {"MAX", FN_MAX, 2, N, N, N},
    {"MIN", FN_MIN, 2, N, N, N},
    {"MOD", FN_MOD, 2, N, N, N},
    {"MOREDATA", FN_MOREDATA, 1, Y, N, N},
    {"NORMAL", FN_NORMAL, 1, N, N, N},
    {"NPD", FN_NPD, 3, N, N, N},
    {"OPEN", FN_OPEN, 1, Y, Y, N},
    {"OWRITE", FN_OWRITE, V, Y, Y, N},
    {"PAREA", FN_PAREA, 1, N, N, N},
    {"PRINT", FN_PRINT, V, Y, Y, N},
    {"PRINTF", FN_PRINT, V, Y, Y, N},
    {"PULSE", FN_PULSE, 3, N, N, N},
    {"RAD", FN_RAD, 1, N, N, N},
    {"RANDOM", FN_RANDOM, 0, Y, N, N},
    {"READ", FN_READ, V, Y, Y, Y},
    {"ROUND", FN_ROUND, 1, N, N, N},
    {"SEC", FN_SEC, 1, N, N, N},
    {"SEL", FN_SEL, 4, N, N, N},
    {"SIN", FN_SIN, 1, N, N, N},
    {"SINH", FN_SINH, 1, N, N, N},
    {"SPLINE", FN_SPLINE, V, Y, N, Y},
    {"SPLINEF", FN_SPLINEF, V, Y, N, Y},
    {"SQRT", FN_SQRT, 1, N, N, N},
    {"STEP", FN_STEP, 2, N, N, N},
    {"T", FN_CHEBY, 2, N, N, N},
    {"TAN", FN_TAN, 1, N, N, N},
    {"TANH", FN_TANH, 1, N, N, N},
    {"WRITE", FN_WRITE, V, Y, Y, N},
};

// A linear scan over every row, so it does not depend on the sorted order. The name must already
// be upper case; parse_call upper-cases it with upper_ascii first. Synonyms return different rows
// with the same code. For example, "LOG" and "LN" both give FN_LN, so both fold through the same
// compute_call case.
const BuiltinFunction* find_builtin(const char* upper_name) {
    // The first letters sort out nearly every row before a whole comparison.
    for (const BuiltinFunction& row : builtin_functions)
        if (row.name[0] == upper_name[0] && std::strcmp(row.name, upper_name) == 0) return &row;
    // An empty name also ends here, because no row's name starts with '\0'.
    return nullptr;
}
