// The run's program: the generated code translated, when execution starts,
// into one flat array of operations that the run loop steps through.
//
// Cells map onto operations one for one, except that the chaining jumps
// between code blocks disappear and every expression tree becomes a short
// sequence of three-address operations. An operation reads its operands
// through pointers: to a constant node's value, to a variable's value, or to
// a temporary that an earlier operation of the same statement wrote. So a
// statement such as s = s + i * 0.5 - s / 3 becomes four arithmetic
// operations, the last of which writes s directly.
//
// The order of evaluation is the evaluator's: operations run in the order in
// which the evaluator would compute the nodes, and a variable operand is read
// when its operation runs. That is later than the evaluator reads it only
// when operands of the same operator lie in between; where those may change
// variables, the left operand is copied to a temporary first. Nodes of any
// shape the translation does not expect are evaluated by the evaluator
// itself, so every tree gives the same values, errors and lines.
//
// Line markers cost nothing while the code runs: each operation that can end
// the run carries the line of the marker before it and makes it current_line
// just before it acts, which is all that runtime_error reads. A marker gets
// an operation of its own only under /T, where it prints the trace. Where
// several ways lead into code that does not begin with a marker (never the
// case for the compiler's code), operations carry no line and leave the
// current one.
//
// A jump back to a loop's test repeats the test at the loop's bottom, so that
// a pass of the loop takes one jump.
#include "exec/program.h"

#include <cfenv>
#include <cmath>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "builtins/builtins.h"
#include "compiler/code.h"
#include "exec/exec.h"
#include "exec/preview.h"
#include "expr/expr.h"
#include "expr/functions.h"
#include "expr/symbols.h"
#include "run/report.h"
#include "run/state.h"
#include "source/source.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

enum OpCode : uint8_t {
    // Control: line markers, jumps, and the cells without a tree.
    K_LINE,
    K_JUMP,
    K_JUMP_IF_ZERO,      // to target when *a is 0.0
    K_JUMP_UNLESS_LT,    // to target unless *a < *b
    K_JUMP_UNLESS_LE,
    K_JUMP_UNLESS_GT,
    K_JUMP_UNLESS_GE,
    K_JUMP_UNLESS_EQ,
    K_JUMP_UNLESS_NE,
    K_JUMP_IF_NONZERO,   // the same tests the other way round (loop bottoms)
    K_JUMP_IF_LT,
    K_JUMP_IF_LE,
    K_JUMP_IF_GT,
    K_JUMP_IF_GE,
    K_JUMP_IF_EQ,
    K_JUMP_IF_NE,
    K_STOP,
    K_NEXTFRAME,
    K_EPILOG,
    K_BAD_OPCODE,        // number: the cell's opcode
    K_CHECK_FAULTS,
    // Values: *dst = f(*a, *b).
    K_MOVE,
    K_ADD,
    K_SUB,
    K_MUL,
    K_DIV,
    K_MOD,
    K_POW,
    K_LT,
    K_LE,
    K_GT,
    K_GE,
    K_EQ,
    K_NE,
    K_AND,
    K_OR,
    K_NEG,
    K_NOT,
    K_CALL,              // node: the call
    K_TREE,              // node: any subtree, left to the evaluator
    K_ELEMENT,           // node: the element; a: the subscript
    // Stores into a variable at dst.
    K_ADD_TO,
    K_SUB_FROM,
    K_MUL_BY,
    K_DIV_BY,
    K_STEP_UP,
    K_STEP_DOWN,
    K_POST_UP,           // *dst = *var, then *var + 1 (var: b)
    K_POST_DOWN,
    // Stores into an element: node: the element, form: the node kind of the
    // assignment form, a: the right operand, b: the subscript, dst: the value.
    K_ELEMENT_FORM,
    K_ELEMENT_STORE,     // K_ELEMENT_FORM of a plain assignment
    K_CHECK_DIVISOR,     // the zero test of /= that precedes locating an element
    // Built-in calls of one plain argument at a: *dst = f(*a).
    K_SIN,
    K_COS,
    K_SQRT,
    K_DIV_BY_CONSTANT,   // K_DIV by a constant that is not zero
    K_STEP_UP_JUMP_IF_LT,  // K_STEP_UP of dst, then K_JUMP_IF_LT on dst and b
    K_ELEMENT_PLUS,      // K_ELEMENT at the subscript *a + *b (a[j + 1])
    K_BUDGET,            // a loop pass of a host's budget (only when it sets one)
};

struct Op {
    OpCode code;
    NodeKind form;
    int number;
    double* dst;
    const double* a;
    const double* b;
    union {
        void* ref;         // ExprNode*, SourceLine*
        const Op* target;  // jumps, once the program is complete
    };
    // Operations that can end the run make this the current line (null:
    // whatever line is current); the others leave current_line alone.
    SourceLine* line;
};

const double ZERO = 0.0;

// Where a translated subtree leaves its value.
struct Loc {
    enum Kind : uint8_t { FIXED, VARIABLE, TEMP } kind;
    const double* ptr;
    long producer;  // TEMP: the operation that wrote it, -1 for none
};

struct Program {
    std::vector<Op> ops;
    std::deque<double> temps;  // grows without moving its elements
};

Program program;

class Translator {
public:
    explicit Translator(Program& p) : p_(p) {}

    void translate(Instruction* start) {
        count_entries(start);
        pending_.push_back({start, nullptr});
        while (!pending_.empty()) {
            auto [cell, line] = pending_.back();
            pending_.pop_back();
            if (!at_.count(cell)) translate_chain(cell, line);
        }
        for (auto& [index, cell] : jump_cells_) p_.ops[index].number = static_cast<int>(at_.at(cell));
        for (Op& op : p_.ops)
            if (is_jump(op.code)) op.target = p_.ops.data() + op.number;
    }

private:
    static bool is_jump(OpCode code) {
        return (code >= K_JUMP && code <= K_JUMP_IF_NE) || code == K_STEP_UP_JUMP_IF_LT;
    }

    // Counts the ways into every cell: from the cell before it and by jumps.
    // Where several ways meet, only a line-marker cell says which line is
    // current. A cell with one way in keeps the line of the code before it,
    // also across the jump that links one code block to the next, which
    // may fall between a statement's line marker and its other cells.
    void count_entries(Instruction* start) {
        std::vector<Instruction*> todo{start};
        std::unordered_set<const Instruction*> seen;
        while (!todo.empty()) {
            Instruction* cell = todo.back();
            todo.pop_back();
            while (cell && !seen.count(cell)) {
                seen.insert(cell);
                switch (cell->opcode) {
                case OP_JUMP:
                    cell = static_cast<Instruction*>(cell->operand1);
                    entries_[cell]++;
                    break;
                case OP_JUMP_IF_FALSE:
                    todo.push_back(static_cast<Instruction*>(cell->operand2));
                    entries_[static_cast<Instruction*>(cell->operand2)]++;
                    entries_[++cell]++;
                    break;
                case OP_LINE:
                case OP_EXPR:
                case OP_NEXTFRAME:
                case OP_EPILOG:
                    entries_[++cell]++;
                    break;
                default:
                    cell = nullptr;
                    break;
                }
            }
        }
    }

    // Translates cells from cell on, following the code as it falls through
    // and as plain jumps lead, until a stop cell or code already translated.
    // line: the line current where the code is entered.
    void translate_chain(Instruction* cell, SourceLine* line) {
        line_ = line;
        for (;;) {
            auto found = at_.find(cell);
            if (found != at_.end()) {
                jump_back(found->second, cell);
                return;
            }
            at_[cell] = p_.ops.size();
            if (entries_[cell] > 1) {
                line_ = nullptr;
                joined_at_ = p_.ops.size();
            }
            switch (cell->opcode) {
            case OP_LINE:
                // The line becomes current for the operations that follow;
                // only the trace needs an operation of its own.
                line_ = static_cast<SourceLine*>(cell->operand1);
                if (run.options.trace_lines) emit(K_LINE);
                cell++;
                break;
            case OP_JUMP:
                // No operation: the target's code goes here when it is not
                // yet translated, else a jump to it is emitted.
                cell = static_cast<Instruction*>(cell->operand1);
                break;
            case OP_JUMP_IF_FALSE: {
                Instruction* target = static_cast<Instruction*>(cell->operand2);
                condition(static_cast<ExprNode*>(cell->operand1), target);
                pending_.push_back({target, line_});
                cell++;
                break;
            }
            case OP_EXPR:
                statement(static_cast<ExprNode*>(cell->operand1));
                cell++;
                break;
            case OP_NEXTFRAME:
                emit(K_NEXTFRAME);
                cell++;
                break;
            case OP_EPILOG:
                emit(K_EPILOG);
                cell++;
                break;
            case OP_STOP:
                emit(K_STOP);
                return;
            default:
                emit(K_BAD_OPCODE).number = cell->opcode;
                return;
            }
        }
    }

    // A jump to code already translated. When that code begins with a test
    // (a loop's condition), the test is repeated here the other way round,
    // so that each pass of the loop takes one jump instead of two.
    void jump_back(size_t index, Instruction* cell) {
        // Every loop closes here, so a budget of loop passes counts here.
        if (host.loop_budget > 0) emit(K_BUDGET);
        auto exit = jump_cells_.find(index);
        if (exit != jump_cells_.end() && p_.ops[index].code >= K_JUMP_IF_ZERO &&
            p_.ops[index].code <= K_JUMP_UNLESS_NE) {
            const Op test = p_.ops[index];
            // A counted loop's step and test in one operation, when the code
            // since the step is entered from the step alone.
            if (test.code == K_JUMP_UNLESS_LT && !p_.ops.empty() && joined_at_ != p_.ops.size()) {
                Op& last = p_.ops.back();
                if (last.code == K_STEP_UP && last.dst == test.a && last.dst != test.b) {
                    last.code = K_STEP_UP_JUMP_IF_LT;
                    last.b = test.b;
                    last.number = static_cast<int>(index + 1);
                    emit_jump(K_JUMP, nullptr, nullptr, exit->second);
                    return;
                }
            }
            Op& again = emit(static_cast<OpCode>(test.code - K_JUMP_IF_ZERO + K_JUMP_IF_NONZERO));
            again.a = test.a;
            again.b = test.b;
            again.number = static_cast<int>(index + 1);
            emit_jump(K_JUMP, nullptr, nullptr, exit->second);
            return;
        }
        emit_jump(K_JUMP, nullptr, nullptr, cell);
    }

    Op& emit(OpCode code) {
        p_.ops.push_back(Op{});
        Op& op = p_.ops.back();
        op.code = code;
        op.line = line_;
        return op;
    }

    void emit_jump(OpCode code, const double* a, const double* b, Instruction* target) {
        Op& op = emit(code);
        op.a = a;
        op.b = b;
        jump_cells_[p_.ops.size() - 1] = target;
    }

    double* temp(int number) {
        while (static_cast<int>(p_.temps.size()) <= number) p_.temps.push_back(0.0);
        return &p_.temps[static_cast<size_t>(number)];
    }

    static Loc fixed(const double* ptr) { return Loc{Loc::FIXED, ptr, -1}; }
    static Loc variable(const double* ptr) { return Loc{Loc::VARIABLE, ptr, -1}; }

    // Emits an operation whose value goes to temporary number base.
    Loc emit_value(OpCode code, int base, const double* a, const double* b, void* ref = nullptr) {
        Op& op = emit(code);
        op.dst = temp(base);
        op.a = a;
        op.b = b;
        op.ref = ref;
        return Loc{Loc::TEMP, op.dst, static_cast<long>(p_.ops.size()) - 1};
    }

    static bool writes(const ExprNode* node) { return node->exec_info & EXEC_WRITES; }
    static bool is_operand(const ExprNode* child) { return child && !(child->flags & NF_TARGET); }
    static int after(const Loc& loc, int base) { return loc.kind == Loc::TEMP ? base + 1 : base; }

    // A variable's value that must not change while later operands run,
    // copied to temporary number base when those may change variables.
    Loc keep(const Loc& loc, int base, const ExprNode* later) {
        if (loc.kind != Loc::VARIABLE || !writes(later)) return loc;
        return emit_value(K_MOVE, base, loc.ptr, nullptr);
    }

    void statement(ExprNode* tree) {
        if (!tree->eval_fn) prepare_tree(tree);
        // A step whose old value nobody reads.
        if ((tree->kind == ND_POST_INC || tree->kind == ND_POST_DEC) && plain_variable_target(tree) && !tree->right)
            emit_step(tree->kind == ND_POST_INC ? K_STEP_UP : K_STEP_DOWN, tree);
        else
            value(tree, 0);
        if (tree->exec_info & EXEC_MAY_FAULT) emit(K_CHECK_FAULTS);
    }

    void condition(ExprNode* tree, Instruction* target) {
        if (!tree->eval_fn) prepare_tree(tree);
        OpCode jump = K_JUMP_IF_ZERO;
        switch (tree->kind) {
        case ND_LT: jump = K_JUMP_UNLESS_LT; break;
        case ND_LE: jump = K_JUMP_UNLESS_LE; break;
        case ND_GT: jump = K_JUMP_UNLESS_GT; break;
        case ND_GE: jump = K_JUMP_UNLESS_GE; break;
        case ND_EQ: jump = K_JUMP_UNLESS_EQ; break;
        case ND_NE: jump = K_JUMP_UNLESS_NE; break;
        default: break;
        }
        bool may_fault = tree->exec_info & EXEC_MAY_FAULT;
        if (jump != K_JUMP_IF_ZERO && is_operand(tree->left) && is_operand(tree->right)) {
            int base = 0;
            Loc l = keep(value(tree->left, base), base, tree->right);
            base = after(l, base);
            Loc r = value(tree->right, base);
            if (may_fault) emit(K_CHECK_FAULTS);
            emit_jump(jump, l.ptr, r.ptr, target);
            return;
        }
        Loc v = value(tree, 0);
        if (may_fault) emit(K_CHECK_FAULTS);
        emit_jump(K_JUMP_IF_ZERO, v.ptr, nullptr, target);
    }

    static bool plain_variable_target(const ExprNode* node) {
        const ExprNode* t = node->left;
        return t && (t->flags & NF_TARGET) && t->kind == ND_VARIABLE && t->symbol;
    }

    static bool plain_element_target(const ExprNode* node) {
        const ExprNode* t = node->left;
        return t && (t->flags & NF_TARGET) && t->kind == ND_ELEMENT && t->symbol && is_operand(t->right);
    }

    void emit_step(OpCode code, ExprNode* node) { emit(code).dst = &node->left->symbol->value; }

    Loc tree_value(ExprNode* node, int base) { return emit_value(K_TREE, base, nullptr, nullptr, node); }

    Loc binary(OpCode code, ExprNode* node, int base) {
        if (!is_operand(node->left) || !is_operand(node->right)) return tree_value(node, base);
        int next = base;
        Loc l = keep(value(node->left, next), next, node->right);
        next = after(l, next);
        Loc r = value(node->right, next);
        // A constant divisor other than zero needs no test (constants do not change).
        if (code == K_DIV && r.kind == Loc::FIXED && *r.ptr != 0.0) code = K_DIV_BY_CONSTANT;
        return emit_value(code, base, l.ptr, r.ptr);
    }

    Loc unary(OpCode code, ExprNode* node, int base) {
        if (is_operand(node->left) || !is_operand(node->right)) return tree_value(node, base);
        Loc r = value(node->right, base);
        return emit_value(code, base, r.ptr, nullptr);
    }

    // An assignment form (with a right operand) or a step (without).
    Loc assignment(ExprNode* node, int base) {
        bool has_right = node->kind <= ND_SUB_ASSIGN;
        if (has_right ? !is_operand(node->right) : node->right != nullptr) return tree_value(node, base);
        if (plain_variable_target(node)) {
            double* var = &node->left->symbol->value;
            Loc r = has_right ? value(node->right, base) : fixed(&ZERO);
            switch (node->kind) {
            case ND_ASSIGN:
                if (r.kind == Loc::TEMP && r.producer == static_cast<long>(p_.ops.size()) - 1 &&
                    p_.ops.back().dst == r.ptr && p_.ops.back().code != K_POST_UP && p_.ops.back().code != K_POST_DOWN)
                    p_.ops.back().dst = var;  // the last operation writes the variable itself
                else
                    store(K_MOVE, var, r);
                break;
            case ND_ADD_ASSIGN: store(K_ADD_TO, var, r); break;
            case ND_SUB_ASSIGN: store(K_SUB_FROM, var, r); break;
            case ND_MUL_ASSIGN: store(K_MUL_BY, var, r); break;
            case ND_DIV_ASSIGN: store(K_DIV_BY, var, r); break;
            case ND_PRE_INC: store(K_STEP_UP, var, r); break;
            case ND_PRE_DEC: store(K_STEP_DOWN, var, r); break;
            case ND_POST_INC: return post_step(K_POST_UP, var, base);
            case ND_POST_DEC: return post_step(K_POST_DOWN, var, base);
            default: break;
            }
            return variable(var);
        }
        if (plain_element_target(node)) {
            ExprNode* element = node->left;
            int next = base;
            Loc r = fixed(&ZERO);
            if (has_right) {
                r = keep(value(node->right, next), next, element->right);
                next = after(r, next);
                if (node->kind == ND_DIV_ASSIGN) emit(K_CHECK_DIVISOR).a = r.ptr;
            }
            Loc index = value(element->right, next);
            Op& op = emit(node->kind == ND_ASSIGN ? K_ELEMENT_STORE : K_ELEMENT_FORM);
            op.form = node->kind;
            op.dst = temp(base);
            op.a = r.ptr;
            op.b = index.ptr;
            op.ref = element;
            return Loc{Loc::TEMP, op.dst, static_cast<long>(p_.ops.size()) - 1};
        }
        return tree_value(node, base);
    }

    // The built-ins that loops of maths call most get operations of their
    // own when their one argument is an ordinary expression.
    Loc call(ExprNode* node, int base) {
        OpCode code = K_CALL;
        switch (node->func_code) {
        case FN_SIN: code = K_SIN; break;
        case FN_COS: code = K_COS; break;
        case FN_SQRT: code = K_SQRT; break;
        default: break;
        }
        ExprNode* arg = node->args;
        if (code == K_CALL || !arg || arg->next_arg || (node->flags & (NF_RAW_ARGS | NF_STRING_ARGS)) ||
            !is_operand(arg) || arg->kind == ND_STRING)
            return emit_value(K_CALL, base, nullptr, nullptr, node);
        Loc a = value(arg, base);
        return emit_value(code, base, a.ptr, nullptr, node);
    }

    void store(OpCode code, double* var, const Loc& r) {
        Op& op = emit(code);
        op.dst = var;
        op.a = r.ptr;
    }

    Loc post_step(OpCode code, double* var, int base) { return emit_value(code, base, nullptr, var); }

    // Translates a subtree; its value is left in temporary number base or
    // in a place of its own (a constant, a variable).
    Loc value(ExprNode* node, int base) {
        switch (node->kind) {
        case ND_CONSTANT: return fixed(&node->value);
        case ND_VARIABLE: return node->symbol ? variable(&node->symbol->value) : tree_value(node, base);
        case ND_END: return (node->left || node->right) ? tree_value(node, base) : fixed(&ZERO);
        case ND_CALL: return call(node, base);
        case ND_ADD: return binary(K_ADD, node, base);
        case ND_SUB: return binary(K_SUB, node, base);
        case ND_MUL: return binary(K_MUL, node, base);
        case ND_DIV: return binary(K_DIV, node, base);
        case ND_MOD: return binary(K_MOD, node, base);
        case ND_POW: return binary(K_POW, node, base);
        case ND_LT: return binary(K_LT, node, base);
        case ND_LE: return binary(K_LE, node, base);
        case ND_GT: return binary(K_GT, node, base);
        case ND_GE: return binary(K_GE, node, base);
        case ND_EQ: return binary(K_EQ, node, base);
        case ND_NE: return binary(K_NE, node, base);
        case ND_AND: return binary(K_AND, node, base);
        case ND_OR: return binary(K_OR, node, base);
        case ND_COMMA:
            if (!is_operand(node->left) || !is_operand(node->right)) return tree_value(node, base);
            value(node->left, base);
            return value(node->right, base);
        case ND_NEG: return unary(K_NEG, node, base);
        case ND_NOT: return unary(K_NOT, node, base);
        case ND_ELEMENT: {
            if (!node->symbol || !is_operand(node->right)) return tree_value(node, base);
            const ExprNode* sum = node->right;
            if (sum->kind == ND_ADD && !(sum->exec_info & EXEC_MAY_FAULT) && is_operand(sum->left) &&
                is_operand(sum->right) && sum->left->kind == ND_VARIABLE && sum->left->symbol &&
                sum->right->kind == ND_CONSTANT) {
                Op& op = emit(K_ELEMENT_PLUS);
                op.dst = temp(base);
                op.a = &sum->left->symbol->value;
                op.b = &sum->right->value;
                op.ref = node;
                return Loc{Loc::TEMP, op.dst, static_cast<long>(p_.ops.size()) - 1};
            }
            Loc index = value(node->right, base);
            return emit_value(K_ELEMENT, base, index.ptr, nullptr, node);
        }
        case ND_ASSIGN:
        case ND_ADD_ASSIGN:
        case ND_MUL_ASSIGN:
        case ND_DIV_ASSIGN:
        case ND_SUB_ASSIGN:
        case ND_PRE_INC:
        case ND_PRE_DEC:
        case ND_POST_INC:
        case ND_POST_DEC:
            return assignment(node, base);
        default:
            return tree_value(node, base);
        }
    }

    Program& p_;
    SourceLine* line_ = nullptr;
    size_t joined_at_ = SIZE_MAX;  // the operation where several ways last met
    std::unordered_map<const Instruction*, int> entries_;
    std::unordered_map<const Instruction*, size_t> at_;
    std::vector<std::pair<Instruction*, SourceLine*>> pending_;
    std::unordered_map<size_t, Instruction*> jump_cells_;  // jumps to cells, by operation
};

double element_form(const Op* op) {
    double r = *op->a;
    double* t = element_at(static_cast<ExprNode*>(op->ref), *op->b);
    switch (op->form) {
    case ND_ASSIGN: return *t = r;
    case ND_ADD_ASSIGN: return *t = *t + r;
    case ND_SUB_ASSIGN: return *t = *t - r;
    case ND_MUL_ASSIGN: return *t = *t * r;
    case ND_DIV_ASSIGN: return *t = *t / r;
    case ND_PRE_INC: return *t = *t + 1.0;
    case ND_PRE_DEC: return *t = *t - 1.0;
    case ND_POST_INC: {
        double old = *t;
        *t = old + 1.0;
        return old;
    }
    default: {
        double old = *t;
        *t = old - 1.0;
        return old;
    }
    }
}

void trace_line(const SourceLine* line) {
    console_write(strprintf("--> Line %d: %s\n", line->number, line->text ? line->text : ""));
}

// True when an arithmetic fault may have been raised since the flags were
// last cleared; check_float_faults then tells which. On x86-64 both status
// words are read in place, which costs far less than the library call.
inline bool faults_raised() {
#if defined(__x86_64__) && defined(__GNUC__)
    unsigned short x87;
    __asm__ volatile("fnstsw %0" : "=am"(x87));
    return ((_mm_getcsr() | x87) & (FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID)) != 0;
#else
    return std::fetestexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID) != 0;
#endif
}

// Brings current_line up to date before an operation that can end the run.
inline void enter(const Op* op) {
    if (op->line) run.current_line = op->line;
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
    static void* const labels[] = {
        &&L_K_LINE, &&L_K_JUMP, &&L_K_JUMP_IF_ZERO, &&L_K_JUMP_UNLESS_LT, &&L_K_JUMP_UNLESS_LE,
        &&L_K_JUMP_UNLESS_GT, &&L_K_JUMP_UNLESS_GE, &&L_K_JUMP_UNLESS_EQ, &&L_K_JUMP_UNLESS_NE, &&L_K_JUMP_IF_NONZERO,
        &&L_K_JUMP_IF_LT, &&L_K_JUMP_IF_LE, &&L_K_JUMP_IF_GT, &&L_K_JUMP_IF_GE, &&L_K_JUMP_IF_EQ,
        &&L_K_JUMP_IF_NE, &&L_K_STOP,
        &&L_K_NEXTFRAME, &&L_K_EPILOG, &&L_K_BAD_OPCODE, &&L_K_CHECK_FAULTS, &&L_K_MOVE,
        &&L_K_ADD, &&L_K_SUB, &&L_K_MUL, &&L_K_DIV, &&L_K_MOD,
        &&L_K_POW, &&L_K_LT, &&L_K_LE, &&L_K_GT, &&L_K_GE,
        &&L_K_EQ, &&L_K_NE, &&L_K_AND, &&L_K_OR, &&L_K_NEG,
        &&L_K_NOT, &&L_K_CALL, &&L_K_TREE, &&L_K_ELEMENT, &&L_K_ADD_TO,
        &&L_K_SUB_FROM, &&L_K_MUL_BY, &&L_K_DIV_BY, &&L_K_STEP_UP, &&L_K_STEP_DOWN,
        &&L_K_POST_UP, &&L_K_POST_DOWN, &&L_K_ELEMENT_FORM, &&L_K_ELEMENT_STORE, &&L_K_CHECK_DIVISOR,
        &&L_K_SIN, &&L_K_COS, &&L_K_SQRT, &&L_K_DIV_BY_CONSTANT, &&L_K_STEP_UP_JUMP_IF_LT,
        &&L_K_ELEMENT_PLUS, &&L_K_BUDGET,
    };
    static_assert(sizeof labels / sizeof labels[0] == K_BUDGET + 1, "a label for every operation");
    DISPATCH();
#else
    for (;;) switch (op->code) {
#endif
    OPERATION(K_LINE) {
        run.current_line = op->line;
        trace_line(run.current_line);
        NEXT();
    }
    OPERATION(K_JUMP) GO(op->target);
    OPERATION(K_JUMP_IF_ZERO) GO(*op->a == 0.0 ? op->target : op + 1);
    OPERATION(K_JUMP_UNLESS_LT) GO(*op->a < *op->b ? op + 1 : op->target);
    OPERATION(K_JUMP_UNLESS_LE) GO(*op->a <= *op->b ? op + 1 : op->target);
    OPERATION(K_JUMP_UNLESS_GT) GO(*op->a > *op->b ? op + 1 : op->target);
    OPERATION(K_JUMP_UNLESS_GE) GO(*op->a >= *op->b ? op + 1 : op->target);
    OPERATION(K_JUMP_UNLESS_EQ) GO(*op->a == *op->b ? op + 1 : op->target);
    OPERATION(K_JUMP_UNLESS_NE) GO(*op->a != *op->b ? op + 1 : op->target);
    OPERATION(K_JUMP_IF_NONZERO) GO(*op->a != 0.0 ? op->target : op + 1);
    OPERATION(K_JUMP_IF_LT) GO(*op->a < *op->b ? op->target : op + 1);
    OPERATION(K_JUMP_IF_LE) GO(*op->a <= *op->b ? op->target : op + 1);
    OPERATION(K_JUMP_IF_GT) GO(*op->a > *op->b ? op->target : op + 1);
    OPERATION(K_JUMP_IF_GE) GO(*op->a >= *op->b ? op->target : op + 1);
    OPERATION(K_JUMP_IF_EQ) GO(*op->a == *op->b ? op->target : op + 1);
    OPERATION(K_JUMP_IF_NE) GO(*op->a != *op->b ? op->target : op + 1);
    OPERATION(K_STOP) {
        enter(op);
        motion_frame_ends();
        close_run_files();
        return;
    }
    OPERATION(K_NEXTFRAME) {
        enter(op);
        advance_frame();
        NEXT();
    }
    OPERATION(K_EPILOG) {
        enter(op);
        motion_frame_ends();
        run.in_epilog = true;
        close_output_file();
        NEXT();
    }
    OPERATION(K_BAD_OPCODE) {
        enter(op);
        runtime_error(strprintf("Invalid opcode in generated code: %d", op->number));
    }
    OPERATION(K_CHECK_FAULTS) {
        if (faults_raised()) {
            enter(op);
            check_float_faults();
        }
        NEXT();
    }
    OPERATION(K_MOVE) {
        *op->dst = *op->a;
        NEXT();
    }
    OPERATION(K_ADD) {
        *op->dst = *op->a + *op->b;
        NEXT();
    }
    OPERATION(K_SUB) {
        *op->dst = *op->a - *op->b;
        NEXT();
    }
    OPERATION(K_MUL) {
        *op->dst = *op->a * *op->b;
        NEXT();
    }
    OPERATION(K_DIV) {
        enter(op);
        double r = *op->b;
        if (r == 0.0) report_division_by_zero();
        *op->dst = *op->a / r;
        NEXT();
    }
    OPERATION(K_MOD) {
        enter(op);
        double r = *op->b;
        if (r == 0.0) report_modulo_zero();
        *op->dst = std::fmod(*op->a, r);
        NEXT();
    }
    OPERATION(K_POW) {
        double l = *op->a;
        double r = *op->b;
        if (r == 2.0)
            *op->dst = l * l;
        else if (r == 3.0)
            *op->dst = l * l * l;
        else
            *op->dst = std::pow(l, r);
        NEXT();
    }
    OPERATION(K_LT) {
        *op->dst = *op->a < *op->b ? 1.0 : 0.0;
        NEXT();
    }
    OPERATION(K_LE) {
        *op->dst = *op->a <= *op->b ? 1.0 : 0.0;
        NEXT();
    }
    OPERATION(K_GT) {
        *op->dst = *op->a > *op->b ? 1.0 : 0.0;
        NEXT();
    }
    OPERATION(K_GE) {
        *op->dst = *op->a >= *op->b ? 1.0 : 0.0;
        NEXT();
    }
    OPERATION(K_EQ) {
        *op->dst = *op->a == *op->b ? 1.0 : 0.0;
        NEXT();
    }
    OPERATION(K_NE) {
        *op->dst = *op->a != *op->b ? 1.0 : 0.0;
        NEXT();
    }
    OPERATION(K_AND) {
        *op->dst = (*op->a != 0.0 && *op->b != 0.0) ? 1.0 : 0.0;
        NEXT();
    }
    OPERATION(K_OR) {
        *op->dst = (*op->a != 0.0 || *op->b != 0.0) ? 1.0 : 0.0;
        NEXT();
    }
    OPERATION(K_NEG) {
        *op->dst = -*op->a;
        NEXT();
    }
    OPERATION(K_NOT) {
        *op->dst = *op->a == 0.0 ? 1.0 : 0.0;
        NEXT();
    }
    OPERATION(K_CALL) {
        enter(op);
        *op->dst = call_builtin(static_cast<ExprNode*>(op->ref));
        NEXT();
    }
    OPERATION(K_TREE) {
        enter(op);
        *op->dst = evaluate_expr(static_cast<ExprNode*>(op->ref));
        NEXT();
    }
    OPERATION(K_ELEMENT) {
        enter(op);
        *op->dst = *element_at(static_cast<ExprNode*>(op->ref), *op->a);
        NEXT();
    }
    OPERATION(K_ADD_TO) {
        *op->dst = *op->dst + *op->a;
        NEXT();
    }
    OPERATION(K_SUB_FROM) {
        *op->dst = *op->dst - *op->a;
        NEXT();
    }
    OPERATION(K_MUL_BY) {
        *op->dst = *op->dst * *op->a;
        NEXT();
    }
    OPERATION(K_DIV_BY) {
        enter(op);
        double r = *op->a;
        if (r == 0.0) report_division_by_zero();
        *op->dst = *op->dst / r;
        NEXT();
    }
    OPERATION(K_STEP_UP) {
        *op->dst = *op->dst + 1.0;
        NEXT();
    }
    OPERATION(K_STEP_DOWN) {
        *op->dst = *op->dst - 1.0;
        NEXT();
    }
    OPERATION(K_POST_UP) {
        double* var = const_cast<double*>(op->b);
        double old = *var;
        *var = old + 1.0;
        *op->dst = old;
        NEXT();
    }
    OPERATION(K_POST_DOWN) {
        double* var = const_cast<double*>(op->b);
        double old = *var;
        *var = old - 1.0;
        *op->dst = old;
        NEXT();
    }
    OPERATION(K_ELEMENT_FORM) {
        enter(op);
        *op->dst = element_form(op);
        NEXT();
    }
    OPERATION(K_ELEMENT_STORE) {
        enter(op);
        double r = *op->a;
        *element_at(static_cast<ExprNode*>(op->ref), *op->b) = r;
        *op->dst = r;
        NEXT();
    }
    OPERATION(K_CHECK_DIVISOR) {
        enter(op);
        if (*op->a == 0.0) report_division_by_zero();
        NEXT();
    }
    // As call_builtin computes them: a fault in the argument is reported
    // before the function looks at it.
    OPERATION(K_SIN) {
        enter(op);
        double a1 = *op->a;
        if (faults_raised()) check_float_faults();
        *op->dst = std::sin(a1 * DEG_TO_RAD);
        NEXT();
    }
    OPERATION(K_COS) {
        enter(op);
        double a1 = *op->a;
        if (faults_raised()) check_float_faults();
        *op->dst = std::cos(a1 * DEG_TO_RAD);
        NEXT();
    }
    OPERATION(K_SQRT) {
        enter(op);
        double a1 = *op->a;
        if (faults_raised()) check_float_faults();
        if (a1 < 0.0) runtime_error("Attempt to take square root of negative number");
        *op->dst = std::sqrt(a1);
        NEXT();
    }
    OPERATION(K_DIV_BY_CONSTANT) {
        *op->dst = *op->a / *op->b;
        NEXT();
    }
    OPERATION(K_ELEMENT_PLUS) {
        enter(op);
        *op->dst = *element_at(static_cast<ExprNode*>(op->ref), *op->a + *op->b);
        NEXT();
    }
    OPERATION(K_STEP_UP_JUMP_IF_LT) {
        double v = *op->dst + 1.0;
        *op->dst = v;
        GO(v < *op->b ? op->target : op + 1);
    }
    OPERATION(K_BUDGET) {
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

void run_program(Instruction* start) {
    release_program();
    Translator(program).translate(start);
    run.loop_passes_left = host.loop_budget;
    run_ops(program.ops.data());
}

void release_program() {
    std::vector<Op>().swap(program.ops);
    std::deque<double>().swap(program.temps);
}
