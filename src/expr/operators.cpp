// The run-time reports of the operators (expr/operators.h), out of line so
// that the operations calling them stay small.
#include "expr/operators.h"

#include "run/report.h"

void report_division_by_zero() {
    check_float_faults();
    runtime_error("Attempted division by zero");
}

void report_modulo_zero() {
    check_float_faults();
    runtime_error("Modulo 0 attempted");
}
