// The table of built-in functions: names, codes, argument counts and flags.
#pragma once
#include <cstdint>

// Stored in ExprNode::func_code and switched on by compute_call. A code without a case there
// returns LEAVE, so the call is kept for run time. The numbers skip 28 to 33.
enum FunctionCode : uint8_t {
    FN_ACOS = 1,
    FN_ASIN = 2,
    FN_ATAN = 3,
    FN_COS = 4,
    FN_EXP = 5,
    FN_ABS = 6,
    FN_LN = 7,
    FN_LOG10 = 8,
    FN_SIN = 9,
    FN_SQRT = 10,
    FN_TAN = 11,
    FN_DEG = 12,
    FN_RAD = 13,
    FN_COT = 14,
    FN_HAV = 15,
    FN_COSH = 16,
    FN_SINH = 17,
    FN_TANH = 18,
    FN_NORMAL = 19,
    FN_MAX = 20,
    FN_MIN = 21,
    FN_STEP = 22,
    FN_PULSE = 23,
    FN_GAMMA = 24,
    FN_GAMMAI = 25,
    FN_SEC = 26,
    FN_CSC = 27,
    FN_CHEBY = 34,
    FN_FAC = 35,
    FN_SEL = 36,
    FN_EI1 = 37,
    FN_EI2 = 38,
    FN_EIC1 = 39,
    FN_EIC2 = 40,
    FN_BETAI = 41,
    FN_GAMMALN = 42,
    FN_PAREA = 43,
    FN_ERF = 44,
    FN_LOG2 = 45,
    FN_NPD = 46,
    FN_SPLINE = 47,
    FN_LINEAR = 48,
    FN_MOREDATA = 49,
    FN_MOD = 50,
    FN_FLOOR = 51,
    FN_CEIL = 52,
    FN_ROUND = 53,
    FN_RANDOM = 54,
    FN_LINEARF = 55,
    FN_SPLINEF = 56,
    FN_CLOSE = 57,
    FN_CREATE = 58,
    FN_OPEN = 59,
    FN_PRINT = 60,
    FN_BWRITE = 61,
    FN_OWRITE = 62,
    FN_WRITE = 63,
    FN_READ = 64,
};

// The largest fixed count in the table is 4, so 255 can only mean a variable list.
constexpr uint8_t VARIABLE_ARGS = 255;

// no_fold sets NF_NO_FOLD, so fold_call keeps the call. string_args sets NF_STRING_ARGS, which
// lets string literals be arguments. raw_args sets NF_RAW_ARGS.
struct BuiltinFunction {
    const char* name;
    FunctionCode code;
    uint8_t arg_count;
    bool no_fold;
    bool string_args;
    bool raw_args;
};

// A table with more rows than this count fails to compile.
constexpr int BUILTIN_FUNCTION_COUNT = 66;
extern const BuiltinFunction builtin_functions[BUILTIN_FUNCTION_COUNT];

// The row whose name equals upper_name exactly, or null.
const BuiltinFunction* find_builtin(const char* upper_name);
