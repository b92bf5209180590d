// The run loop: steps through the operations of the run's program
// (exec/translate.h) until a stop operation, and the closing of the run's
// files when the run stops or ends.
//
// To see what a command file translated into, print dump_program(program)
// (exec/translate.h) after translate_program, from a debugger or a test.
#include <cfenv>
#include <cmath>

#include "builtins/builtins.h"
#include "exec/exec.h"
#include "exec/packed.h"
#include "exec/preview.h"
#include "exec/translate.h"
#include "expr/operators.h"
#include "io/datafiles.h"
#include "run/report.h"
#include "run/state.h"
#include "source/source.h"

namespace {

// The program of the current run, dropped between runs.
Program program;

// The lines the operations make current (Program::lines), while the program runs.
SourceLine* const* op_lines = nullptr;

// The element node of an operation that keeps it in the record after it.
inline ExprNode* operand_node(const Op* op) { return static_cast<ExprNode*>(op[1].ref); }

void trace_line(const SourceLine* line) {
    console_write(strprintf("--> Line %d: %s\n", line->number, line->text()));
}

// Brings current_line up to date before an operation that can end the run.
// The busy operations do it only on the way to an error report, so that their
// usual path costs nothing for it: every operation of compiled code carries
// its line, so no later report relies on an earlier one having been made
// current.
inline void enter(const Op* op) {
    if (op->line) run.current_line = op_lines[op->line - 1];
}

// The element at a subscript, the line made current only for the report of a
// subscript outside the array.
inline double* element_of(const Op* op, ExprNode* element, double subscript) {
    if (double* place = element_in_range(element, subscript)) [[likely]]
        return place;
    enter(op);
    return element_address(element, subscript);
}

// A divisor, the line made current when it is zero: the division or the
// check it goes to reports that.
inline double divisor(const Op* op, double r) {
    if (r == 0.0) [[unlikely]]
        enter(op);
    return r;
}

// Reports the arithmetic faults raised so far: after a statement, and for
// an argument before the function looks at it, as call_builtin does.
inline void check_faults(const Op* op) {
    if (float_faults_raised()) [[unlikely]] {
        enter(op);
        check_float_faults();
    }
}

// The operations of a group of packed statements, ready to run; they end
// in a jump back to the operation after the group's.
const Op* unpack(const Op* group) {
    unpack_group(program, group, program.unpacked, program.unpacked_values);
    return program.unpacked.data();
}

double element_form(const Op* op) {
    double r = *op->a;
    return apply_store(op->form, element_of(op, operand_node(op), *op->b), r);
}

// The run loop. With GCC and Clang every operation ends in a dispatch of its
// own (labels as values), which predicts far better than one shared switch.
#if defined(__GNUC__)
#define OPERATION(code) L_##code:
#define DISPATCH() goto* labels[op->code]
#else
#define OPERATION(code) case code:
#define DISPATCH() continue
#endif
// Plain braces, not do-while: in the switch form, continue must reach the
// loop around the switch.
#define NEXT()      \
    {               \
        op++;       \
        DISPATCH(); \
    }
#define GO(to)      \
    {               \
        op = (to);  \
        DISPATCH(); \
    }

// Aligned to a cache line, so that where the operations fall in the
// instruction caches does not shift with unrelated changes elsewhere in the
// program (a shift of 32 bytes alone has cost some workloads a tenth).
#if defined(__GNUC__)
__attribute__((aligned(64)))
#endif
void run_ops(const Op* op) {
#if defined(__GNUC__)
    // One label for each operation, in the order of their codes.
    static void* const labels[] = {
#define VM_LABEL_ENTRY(name) &&L_VM_##name,
        VM_OPERATIONS(VM_LABEL_ENTRY)
#undef VM_LABEL_ENTRY
    };
    DISPATCH();
#else
    for (;;) switch (op->code) {
#endif
    OPERATION(VM_JUMP) GO(op->target);
    OPERATION(VM_JUMP_IF_ZERO) GO(is_true(*op->a) ? op + 1 : op->target);
    OPERATION(VM_JUMP_UNLESS_LT) GO(is_lt(*op->a, *op->b) ? op + 1 : op->target);
    OPERATION(VM_JUMP_UNLESS_LE) GO(is_le(*op->a, *op->b) ? op + 1 : op->target);
    OPERATION(VM_JUMP_UNLESS_GT) GO(is_gt(*op->a, *op->b) ? op + 1 : op->target);
    OPERATION(VM_JUMP_UNLESS_GE) GO(is_ge(*op->a, *op->b) ? op + 1 : op->target);
    OPERATION(VM_JUMP_UNLESS_EQ) GO(is_eq(*op->a, *op->b) ? op + 1 : op->target);
    OPERATION(VM_JUMP_UNLESS_NE) GO(is_ne(*op->a, *op->b) ? op + 1 : op->target);
    OPERATION(VM_JUMP_IF_NONZERO) GO(is_true(*op->a) ? op->target : op + 1);
    OPERATION(VM_JUMP_IF_LT) GO(is_lt(*op->a, *op->b) ? op->target : op + 1);
    OPERATION(VM_JUMP_IF_LE) GO(is_le(*op->a, *op->b) ? op->target : op + 1);
    OPERATION(VM_JUMP_IF_GT) GO(is_gt(*op->a, *op->b) ? op->target : op + 1);
    OPERATION(VM_JUMP_IF_GE) GO(is_ge(*op->a, *op->b) ? op->target : op + 1);
    OPERATION(VM_JUMP_IF_EQ) GO(is_eq(*op->a, *op->b) ? op->target : op + 1);
    OPERATION(VM_JUMP_IF_NE) GO(is_ne(*op->a, *op->b) ? op->target : op + 1);
    OPERATION(VM_CHECK_FAULTS) {
        check_faults(op);
        NEXT();
    }
    OPERATION(VM_MOVE) {
        *op->dst = *op->a;
        NEXT();
    }
    OPERATION(VM_ADD) {
        *op->dst = op_add(*op->a, *op->b);
        NEXT();
    }
    OPERATION(VM_SUB) {
        *op->dst = op_sub(*op->a, *op->b);
        NEXT();
    }
    OPERATION(VM_MUL) {
        *op->dst = op_mul(*op->a, *op->b);
        NEXT();
    }
    OPERATION(VM_DIV) {
        *op->dst = op_div(*op->a, divisor(op, *op->b));
        NEXT();
    }
    OPERATION(VM_MOD) {
        *op->dst = op_mod(*op->a, divisor(op, *op->b));
        NEXT();
    }
    OPERATION(VM_POW) {
        *op->dst = op_pow(*op->a, *op->b);
        NEXT();
    }
    OPERATION(VM_LT) {
        *op->dst = op_lt(*op->a, *op->b);
        NEXT();
    }
    OPERATION(VM_LE) {
        *op->dst = op_le(*op->a, *op->b);
        NEXT();
    }
    OPERATION(VM_GT) {
        *op->dst = op_gt(*op->a, *op->b);
        NEXT();
    }
    OPERATION(VM_GE) {
        *op->dst = op_ge(*op->a, *op->b);
        NEXT();
    }
    OPERATION(VM_EQ) {
        *op->dst = op_eq(*op->a, *op->b);
        NEXT();
    }
    OPERATION(VM_NE) {
        *op->dst = op_ne(*op->a, *op->b);
        NEXT();
    }
    OPERATION(VM_AND) {
        *op->dst = op_and(*op->a, *op->b);
        NEXT();
    }
    OPERATION(VM_OR) {
        *op->dst = op_or(*op->a, *op->b);
        NEXT();
    }
    OPERATION(VM_NEG) {
        *op->dst = op_neg(*op->a);
        NEXT();
    }
    OPERATION(VM_NOT) {
        *op->dst = op_not(*op->a);
        NEXT();
    }
    OPERATION(VM_ELEMENT) {
        *op->dst = *element_of(op, static_cast<ExprNode*>(op->ref), *op->a);
        NEXT();
    }
    OPERATION(VM_ADD_TO) {
        *op->dst = op_add(*op->dst, *op->a);
        NEXT();
    }
    OPERATION(VM_SUB_FROM) {
        *op->dst = op_sub(*op->dst, *op->a);
        NEXT();
    }
    OPERATION(VM_MUL_BY) {
        *op->dst = op_mul(*op->dst, *op->a);
        NEXT();
    }
    OPERATION(VM_DIV_BY) {
        *op->dst = op_div(*op->dst, divisor(op, *op->a));
        NEXT();
    }
    OPERATION(VM_STEP_UP) {
        *op->dst = op_add(*op->dst, 1.0);
        NEXT();
    }
    OPERATION(VM_STEP_DOWN) {
        *op->dst = op_sub(*op->dst, 1.0);
        NEXT();
    }
    OPERATION(VM_POST_UP) {
        double* var = const_cast<double*>(op->b);
        double old = *var;
        *var = op_add(old, 1.0);
        *op->dst = old;
        NEXT();
    }
    OPERATION(VM_POST_DOWN) {
        double* var = const_cast<double*>(op->b);
        double old = *var;
        *var = op_sub(old, 1.0);
        *op->dst = old;
        NEXT();
    }
    OPERATION(VM_ELEMENT_FORM) {
        *op->dst = element_form(op);
        GO(op + 2);
    }
    OPERATION(VM_ELEMENT_STORE) {
        double r = *op->a;
        *element_of(op, operand_node(op), *op->b) = r;
        *op->dst = r;
        GO(op + 2);
    }
    OPERATION(VM_CHECK_DIVISOR) {
        check_divisor(divisor(op, *op->a));
        NEXT();
    }
    OPERATION(VM_SIN) {
        double a1 = *op->a;
        check_faults(op);
        *op->dst = std::sin(a1 * DEG_TO_RAD);
        NEXT();
    }
    OPERATION(VM_COS) {
        double a1 = *op->a;
        check_faults(op);
        *op->dst = std::cos(a1 * DEG_TO_RAD);
        NEXT();
    }
    OPERATION(VM_SQRT) {
        double a1 = *op->a;
        check_faults(op);
        if (a1 < 0.0) [[unlikely]] {
            enter(op);
            runtime_error("Attempt to take square root of negative number");
        }
        *op->dst = std::sqrt(a1);
        NEXT();
    }
    OPERATION(VM_DIV_BY_CONSTANT) {
        *op->dst = quotient(*op->a, *op->b);
        NEXT();
    }
    OPERATION(VM_ADD_CHECK) {
        *op->dst = op_add(*op->a, *op->b);
        check_faults(op);
        NEXT();
    }
    OPERATION(VM_SUB_CHECK) {
        *op->dst = op_sub(*op->a, *op->b);
        check_faults(op);
        NEXT();
    }
    OPERATION(VM_MUL_CHECK) {
        *op->dst = op_mul(*op->a, *op->b);
        check_faults(op);
        NEXT();
    }
    OPERATION(VM_DIV_CHECK) {
        *op->dst = op_div(*op->a, divisor(op, *op->b));
        check_faults(op);
        NEXT();
    }
    OPERATION(VM_DIV_BY_CONSTANT_CHECK) {
        *op->dst = quotient(*op->a, *op->b);
        check_faults(op);
        NEXT();
    }
    OPERATION(VM_ELEMENT_PLUS) {
        *op->dst = *element_of(op, operand_node(op), *op->a + *op->b);
        GO(op + 2);
    }
    OPERATION(VM_STEP_UP_JUMP_IF_LT) {
        double* var = const_cast<double*>(op->a);
        double v = op_add(*var, 1.0);
        *var = v;
        GO(is_lt(v, *op->b) ? op->target : op + 1);
    }
    // The operations that cannot be in a tight loop come last, so that the
    // ones that can sit close together.
    OPERATION(VM_LINE) {
        enter(op);
        trace_line(run.current_line);
        NEXT();
    }
    OPERATION(VM_STOP) {
        enter(op);
        motion_frame_ends();
        close_run_files();
        return;
    }
    OPERATION(VM_NEXTFRAME) {
        enter(op);
        advance_frame();
        NEXT();
    }
    OPERATION(VM_EPILOG) {
        enter(op);
        motion_frame_ends();
        run.in_epilog = true;
        close_output_file();
        NEXT();
    }
    OPERATION(VM_BAD_OPCODE) {
        enter(op);
        runtime_error(strprintf("Invalid opcode in generated code: %d", op->cell_opcode));
    }
    OPERATION(VM_CALL) {
        enter(op);
        *op->dst = call_builtin(static_cast<ExprNode*>(op->ref));
        NEXT();
    }
    OPERATION(VM_TREE) {
        enter(op);
        *op->dst = evaluate_expr(static_cast<ExprNode*>(op->ref));
        NEXT();
    }
    OPERATION(VM_OPERAND) {
        // Never reached: the operation before it steps over it.
        NEXT();
    }
    OPERATION(VM_UNPACK) GO(unpack(op));
    OPERATION(VM_BUDGET) {
        // Spent: the run ends as a stop would end it.
        if (--run.loop_passes_left < 0) {
            close_run_files();
            end_run(0);
        }
        NEXT();
    }
#if !defined(__GNUC__)
    }
#endif
}

#undef OPERATION
#undef DISPATCH
#undef NEXT
#undef GO

}  // namespace
void execute_code(Instruction* start) {
    release_program();
    translate_program(program, start);
    execute_program();
}

Program& current_program() { return program; }

void execute_program() {
    console_and_listing("Executing...\n\n");
    // Compilation checks its own faults as they arise; nothing it left in the
    // status flags may be blamed on the first statement that runs.
    clear_float_faults();
    run.loop_passes_left = host.loop_budget;
    op_lines = program.lines.data();
    run_ops(program.ops.data());
}

void release_program() {
    program.ops.clear();
    program.lines.clear();
    std::deque<double>().swap(program.temps);
    std::deque<double>().swap(program.constants);
    program.packed.clear();
    std::vector<const void*>().swap(program.places);
    program.unpacked.clear();
    std::vector<double>().swap(program.unpacked_values);
}

// The run's files close here because the run ends here: at a stop operation,
// when a host's loop budget is spent, and (close_files_at_end) when a run
// ends any other way.
void close_run_files() {
    close_output_file();
    if (!close_checked(run.batch_file)) write_error(run.batch_name);
    close_data_files(write_error);
}

void close_files_at_end() {
    auto report = [](const std::string& file_name) { print_error("Unable to write file: " + file_name); };
    if (!close_checked(run.output_file)) report(run.output_name);
    if (!close_checked(run.batch_file)) report(run.batch_name);
    close_data_files(report);
}
