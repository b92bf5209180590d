// Translation: the generated code becomes one flat array of operations that
// the run loop (exec/vm.cpp) steps through. The driver translates each
// top-level statement as soon as it is compiled (ProgramBuilder), so that a
// big command file never holds more than one statement's trees and cells;
// code built by other means is translated whole (translate_program).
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
// before it reports (the busy ones only on the way to a report), which is
// all that runtime_error reads. A marker gets an operation of its own only
// under /T, where it prints the trace. Where several ways lead into code
// that does not begin with a marker, operations carry no line and leave the
// current one; in the compiler's code that happens only where ways meet at
// the stop, which each way therefore gets for itself.
//
// A jump back to a loop's test repeats the test at the loop's bottom, so that
// a pass of the loop takes one jump.
#include "exec/translate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "compiler/code.h"
#include "exec/exec.h"
#include "exec/packed.h"
#include "expr/functions.h"
#include "expr/symbols.h"
#include "run/report.h"
#include "run/state.h"
#include "source/source.h"

namespace {

const double ZERO = 0.0;

// Where a translated subtree leaves its value.
struct Loc {
    enum Kind : uint8_t { FIXED, VARIABLE, TEMP } kind;
    const double* ptr;
    long producer;  // TEMP: the operation that wrote it, -1 for none
};

constexpr size_t NOT_TRANSLATED = SIZE_MAX;

// What the translation knows of a cell.
struct CellInfo {
    size_t at = NOT_TRANSLATED;  // its first operation
    int entries = 0;             // ways into it
    bool seen = false;           // reached while counting
};

// The cells of the code being translated and what is known of each: open
// addressing in one array, which keeps its room from one statement to the
// next (a statement is translated in a moment; a big program has hundreds of
// thousands of them).
class CellTable {
public:
    // The cell's entry, made empty when the cell is new.
    CellInfo& operator[](const Instruction* cell) {
        if (2 * (used_.size() + 1) > slots_.size()) grow();
        size_t i = find(cell);
        if (!slots_[i].cell) {
            slots_[i] = {cell, CellInfo{}};
            used_.push_back(i);
        }
        return slots_[i].info;
    }
    // The entry of a cell that has one.
    const CellInfo& at(const Instruction* cell) const { return slots_[find(cell)].info; }
    void clear() {
        for (size_t i : used_) slots_[i].cell = nullptr;
        used_.clear();
    }

private:
    struct Slot {
        const Instruction* cell = nullptr;
        CellInfo info;
    };
    // The cell's slot, or the empty slot where it belongs.
    size_t find(const Instruction* cell) const {
        size_t mask = slots_.size() - 1;
        size_t i = (reinterpret_cast<uintptr_t>(cell) / sizeof(Instruction) * 0x9E3779B97F4A7C15u >> 20) & mask;
        while (slots_[i].cell && slots_[i].cell != cell) i = (i + 1) & mask;
        return i;
    }
    void grow() {
        std::vector<Slot> old(std::max<size_t>(64, 2 * slots_.size()));
        old.swap(slots_);
        used_.clear();
        for (const Slot& slot : old)
            if (slot.cell) {
                size_t i = find(slot.cell);
                slots_[i] = slot;
                used_.push_back(i);
            }
    }
    std::vector<Slot> slots_;
    std::vector<size_t> used_;  // the slots in use, for a quick clear
};

}  // namespace

class Translator {
public:
    explicit Translator(Program& p) : p_(p) {}

    // Translates the cells from start up to end onto the end of the program.
    // end is the first cell after a whole top-level statement, the cell the
    // next statement begins at, or null for code that runs to its stop.
    // Nothing outside a top-level statement jumps into it, so its code is
    // final once it is translated: jumps to end are resolved when the next
    // statement's operations begin.
    void segment(Instruction* start, Instruction* end) {
        bool first = !started_;
        started_ = true;
        // Nothing leads past a stop; what follows it never runs.
        if (!first && carried_entries_ == 0) {
            if (end_jumps_.empty()) pack_pending();
            return;
        }
        for (size_t index : end_jumps_) p_.ops[index].to = p_.ops.size();
        end_jumps_.clear();
        // The statement before is final now that its way out is known.
        pack_pending();
        size_t first_operation = p_.ops.size();
        end_ = end;
        if (end_ && straight(start)) {
            translate_straight(start);
        } else {
            translate_statement(start);
        }
        if (packing_) {
            if (runs_once(first_operation))
                pack_from_ = first_operation;
            else
                settle_values(first_operation);
        }
    }

    // Gives every jump its target, once the last statement is translated.
    void finish() {
        // Only a program cut short of its stop leaves jumps to its end.
        if (!end_jumps_.empty()) {
            for (size_t index : end_jumps_) p_.ops[index].to = p_.ops.size();
            end_jumps_.clear();
            emit(VM_STOP);
        }
        pack_pending();
        for (Op& op : p_.ops)
            if (is_jump(op.code)) op.target = p_.ops.data() + op.to;
    }

    // Trees that no operation refers to go back to the heap once translated.
    void release_trees(bool release) { release_trees_ = release; }
    // Top-level statements that run once are packed (exec/packed.h).
    void pack_statements(bool pack) { packing_ = pack; }

private:
    // A statement that is not one straight run of cells: its table of cells,
    // its tests and the code each way leads to.
    void translate_statement(Instruction* start) {
        cells_.clear();
        cell_jumps_.clear();
        cells_[start].entries = carried_entries_;
        count_entries(start);
        if (start != end_) translate_chain(start, carried_entries_ == 1 ? end_line_ : nullptr);
        while (!pending_.empty()) {
            auto [cell, line] = pending_.back();
            pending_.pop_back();
            // A jump to a stop gets a stop of its own (below).
            if (cell != end_ && cell->opcode != OP_STOP && cells_[cell].at == NOT_TRANSLATED) translate_chain(cell, line);
        }
        for (const CellJump& jump : cell_jumps_) {
            if (end_ && jump.cell == end_) {
                end_jumps_.push_back(jump.index);
            } else if (jump.cell->opcode == OP_STOP) {
                line_ = jump.line;
                p_.ops[jump.index].to = p_.ops.size();
                emit(VM_STOP);
            } else {
                p_.ops[jump.index].to = cells_.at(jump.cell).at;
            }
        }
        carried_entries_ = end_ ? cells_[end_].entries : 0;
        // A jump to the end as the last operation becomes a fall into the
        // next statement; jumps to it then lead there as well.
        while (!p_.ops.empty() && p_.ops.back().code == VM_JUMP) {
            auto last = std::find(end_jumps_.begin(), end_jumps_.end(), p_.ops.size() - 1);
            if (last == end_jumps_.end()) break;
            end_jumps_.erase(last);
            p_.ops.pop_back();
        }
    }

    // Whether the statement from operation first on has no way back into
    // itself (its jumps to its end are not yet placed), so that it runs at
    // most once.
    bool runs_once(size_t first) const {
        for (size_t i = first; i < p_.ops.size(); i++) {
            const Op& op = p_.ops[i];
            if (op.code == VM_BUDGET) return false;
            if (is_jump(op.code) && op.to <= i &&
                std::find(end_jumps_.begin(), end_jumps_.end(), i) == end_jumps_.end())
                return false;
        }
        return true;
    }

    // Packs the statement left waiting for its way out, if any.
    void pack_pending() {
        if (pack_from_ == NOT_TRANSLATED) return;
        packer_.pack(p_, pack_from_, statement_values_, statement_values_ + statement_value_count_);
        pack_from_ = NOT_TRANSLATED;
        statement_value_count_ = 0;
        // Operation indices from before the packing no longer hold.
        joined_at_ = SIZE_MAX;
    }

    // The constants of a statement that stays unpacked move to the
    // program's store, which lasts.
    void settle_values(size_t first) {
        auto settle = [&](const double*& operand) {
            if (operand >= statement_values_ && operand < statement_values_ + statement_value_count_)
                operand = stored_constant(*operand);
        };
        // Only a and b can be constants: dst is written.
        for (size_t i = first; i < p_.ops.size(); i++) {
            Op& op = p_.ops[i];
            settle(op.a);
            if (!keeps_node_in_b(op.code)) settle(op.b);
        }
        statement_value_count_ = 0;
    }

    // Counts the ways into every cell: from the cell before it and by jumps.
    // Where several ways meet, only a line-marker cell says which line is
    // current. A cell with one way in keeps the line of the code before it,
    // also across the jump that links one code block to the next, which
    // may fall between a statement's line marker and its other cells.
    void count_entries(Instruction* start) {
        std::vector<Instruction*> todo{start};
        while (!todo.empty()) {
            Instruction* cell = todo.back();
            todo.pop_back();
            while (cell && cell != end_) {
                CellInfo& info = cells_[cell];
                if (info.seen) break;
                info.seen = true;
                switch (cell->opcode) {
                case OP_JUMP:
                    cell = static_cast<Instruction*>(cell->operand1);
                    cells_[cell].entries++;
                    break;
                case OP_JUMP_IF_FALSE:
                    todo.push_back(static_cast<Instruction*>(cell->operand2));
                    cells_[static_cast<Instruction*>(cell->operand2)].entries++;
                    cells_[++cell].entries++;
                    break;
                case OP_LINE:
                case OP_EXPR:
                case OP_NEXTFRAME:
                case OP_EPILOG:
                    cells_[++cell].entries++;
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
            if (cell == end_) {
                emit_jump(VM_JUMP, nullptr, nullptr, end_);
                return;
            }
            // Every way to a stop gets a stop of its own, which keeps the
            // line of its way: the end of the run reports at that line.
            if (cell->opcode == OP_STOP) {
                emit(VM_STOP);
                return;
            }
            CellInfo& info = cells_[cell];
            if (info.at != NOT_TRANSLATED) {
                jump_back(info.at, cell);
                return;
            }
            info.at = p_.ops.size();
            if (info.entries > 1) {
                line_ = nullptr;
                joined_at_ = p_.ops.size();
            }
            if (cell->opcode == OP_JUMP_IF_FALSE) {
                Instruction* target = static_cast<Instruction*>(cell->operand2);
                condition(static_cast<ExprNode*>(cell->operand1), target);
                pending_.push_back({target, line_});
                cell++;
            } else if (!translate_cell(cell)) {
                return;
            }
        }
    }

    // Translates a cell that neither tests nor stops and moves cell on to the
    // next one; false after a cell that is no cell of the compiler's.
    bool translate_cell(Instruction*& cell) {
        switch (cell->opcode) {
        case OP_LINE:
            // The line becomes current for the operations that follow;
            // only the trace needs an operation of its own.
            line_ = static_cast<SourceLine*>(cell->operand1);
            if (run.options.trace_lines) emit(VM_LINE);
            cell++;
            return true;
        case OP_JUMP:
            // No operation: the target's code goes here when it is not
            // yet translated, else a jump to it is emitted.
            cell = static_cast<Instruction*>(cell->operand1);
            return true;
        case OP_EXPR:
            statement(static_cast<ExprNode*>(cell->operand1));
            cell++;
            return true;
        case OP_NEXTFRAME:
            emit(VM_NEXTFRAME);
            cell++;
            return true;
        case OP_EPILOG:
            emit(VM_EPILOG);
            cell++;
            return true;
        default:
            emit(VM_BAD_OPCODE).cell_opcode = cell->opcode;
            return false;
        }
    }

    // Whether the statement from cell on is one run of cells without a test
    // or a stop, which needs no table of its cells: most statements of a big
    // generated file are. The compiler's jumps come with a test, so a jump
    // here links two code blocks; a run too long to check quickly takes the
    // general way, which would also see any cycle.
    bool straight(const Instruction* cell) const {
        for (int steps = 0; cell != end_; steps++) {
            if (steps == STRAIGHT_LIMIT) return false;
            switch (cell->opcode) {
            case OP_LINE:
            case OP_EXPR:
            case OP_NEXTFRAME:
            case OP_EPILOG:
                cell++;
                break;
            case OP_JUMP:
                cell = static_cast<const Instruction*>(cell->operand1);
                break;
            default:
                return false;
            }
        }
        return true;
    }

    // A straight statement: its one way in and its one way out.
    void translate_straight(Instruction* cell) {
        line_ = carried_entries_ == 1 ? end_line_ : nullptr;
        if (carried_entries_ > 1) joined_at_ = p_.ops.size();
        while (cell != end_) translate_cell(cell);
        carried_entries_ = 1;
        end_line_ = line_;
    }

    // A jump to code already translated. When that code begins with a test
    // (a loop's condition), the test is repeated here the other way round,
    // so that each pass of the loop takes one jump instead of two.
    void jump_back(size_t index, Instruction* cell) {
        // Every loop closes here, so a budget of loop passes counts here.
        if (host.loop_budget > 0) emit(VM_BUDGET);
        // The jumps to cells are listed in the order of their operations.
        auto jump = std::lower_bound(cell_jumps_.begin(), cell_jumps_.end(), index,
                                     [](const CellJump& x, size_t i) { return x.index < i; });
        if (jump != cell_jumps_.end() && jump->index == index && p_.ops[index].code >= VM_JUMP_IF_ZERO &&
            p_.ops[index].code <= VM_JUMP_UNLESS_NE) {
            const Op test = p_.ops[index];
            Instruction* exit = jump->cell;
            // A counted loop's step and test in one operation, when the code
            // since the step is entered from the step alone.
            if (test.code == VM_JUMP_UNLESS_LT && !p_.ops.empty() && joined_at_ != p_.ops.size()) {
                Op& last = p_.ops.back();
                if (last.code == VM_STEP_UP && last.dst == test.a && last.dst != test.b) {
                    last.code = VM_STEP_UP_JUMP_IF_LT;
                    last.a = last.dst;
                    last.b = test.b;
                    last.to = index + 1;
                    emit_jump(VM_JUMP, nullptr, nullptr, exit);
                    return;
                }
            }
            Op& again = emit(static_cast<OpCode>(test.code - VM_JUMP_IF_ZERO + VM_JUMP_IF_NONZERO));
            again.a = test.a;
            again.b = test.b;
            again.to = index + 1;
            emit_jump(VM_JUMP, nullptr, nullptr, exit);
            return;
        }
        emit_jump(VM_JUMP, nullptr, nullptr, cell);
    }

    Op& emit(OpCode code) {
        p_.ops.push_back(Op{});
        Op& op = p_.ops.back();
        op.code = code;
        op.line = line_index();
        return op;
    }

    // The node of the operation just emitted, in a record of its own.
    void emit_operand(ExprNode* node) {
        p_.ops.push_back(Op{});
        p_.ops.back().code = VM_OPERAND;
        p_.ops.back().ref = node;
        tree_kept_ = true;
    }

    // The index of the last operation, not counting the record of its node.
    long last_operation() const {
        long last = static_cast<long>(p_.ops.size()) - 1;
        return last > 0 && p_.ops[static_cast<size_t>(last)].code == VM_OPERAND ? last - 1 : last;
    }

    // line_ as an index into the program's lines.
    uint32_t line_index() {
        if (line_ != indexed_line_) {
            indexed_line_ = line_;
            if (line_) p_.lines.push_back(line_);
            line_number_ = line_ ? static_cast<uint32_t>(p_.lines.size()) : 0;
        }
        return line_number_;
    }

    void emit_jump(OpCode code, const double* a, const double* b, Instruction* target) {
        Op& op = emit(code);
        op.a = a;
        op.b = b;
        // The cell until the statement's operations are placed.
        cell_jumps_.push_back({p_.ops.size() - 1, target, line_});
        // The line of the way out, which the next statement keeps when it is
        // the only way in.
        if (target == end_) end_line_ = line_;
    }

    double* temp(int number) {
        while (static_cast<int>(p_.temps.size()) <= number) p_.temps.push_back(0.0);
        return &p_.temps[static_cast<size_t>(number)];
    }

    static Loc fixed(const double* ptr) { return Loc{Loc::FIXED, ptr, -1}; }

    // A constant's value in the program's own store, so that the operations
    // do not need its tree. Generated command files repeat a few values
    // many times, so recent values are shared through a small cache that
    // costs the same however many constants there are.
    const double* constant(double value) {
        // A statement that may be packed keeps its constants by it until
        // it is known whether it will be.
        if (packing_ && statement_value_count_ < STATEMENT_VALUES) {
            double* place = &statement_values_[statement_value_count_++];
            *place = value;
            return place;
        }
        return stored_constant(value);
    }
    const double* stored_constant(double value) {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        const double*& cached = constant_cache_[(bits * 0x9E3779B97F4A7C15u) >> (64 - CONSTANT_CACHE_BITS)];
        if (cached && std::memcmp(cached, &value, sizeof value) == 0) return cached;
        p_.constants.push_back(value);
        cached = &p_.constants.back();
        return cached;
    }
    static Loc variable(const double* ptr) { return Loc{Loc::VARIABLE, ptr, -1}; }

    // Emits an operation whose value goes to temporary number base.
    Loc emit_value(OpCode code, int base, const double* a, const double* b, void* ref = nullptr) {
        Op& op = emit(code);
        op.dst = temp(base);
        op.a = a;
        op.b = b;
        if (ref) {
            op.ref = ref;  // in place of b, which these operations do not have
            tree_kept_ = true;
        }
        return Loc{Loc::TEMP, op.dst, static_cast<long>(p_.ops.size()) - 1};
    }

    static bool writes(const ExprNode* node) { return node->exec_info & EXEC_WRITES; }
    static bool is_operand(const ExprNode* child) { return child && !(child->flags & NF_TARGET); }
    static int after(const Loc& loc, int base) { return loc.kind == Loc::TEMP ? base + 1 : base; }

    // A variable's value that must not change while later operands run,
    // copied to temporary number base when those may change variables.
    Loc keep(const Loc& loc, int base, const ExprNode* later) {
        if (loc.kind != Loc::VARIABLE || !writes(later)) return loc;
        return emit_value(VM_MOVE, base, loc.ptr, nullptr);
    }

    void statement(ExprNode* tree) {
        size_t first = p_.ops.size();
        tree_kept_ = false;
        if (!tree->eval_fn) mark_tree(tree);
        // A step whose old value nobody reads.
        if ((tree->kind == ND_POST_INC || tree->kind == ND_POST_DEC) && plain_variable_target(tree) && !tree->right)
            emit_step(tree->kind == ND_POST_INC ? VM_STEP_UP : VM_STEP_DOWN, tree);
        else
            value(tree, 0);
        if (tree->exec_info & EXEC_MAY_FAULT) check_faults(first);
        done_with(tree);
    }

    // The check of a statement's faults after its operations, which begin at
    // first: in its last operation where that has a form with the check (a
    // statement of arithmetic then costs one dispatch less), else an
    // operation of its own.
    void check_faults(size_t first) {
        if (p_.ops.size() > first) {
            Op& last = p_.ops.back();
            switch (last.code) {
            case VM_ADD: last.code = VM_ADD_CHECK; return;
            case VM_SUB: last.code = VM_SUB_CHECK; return;
            case VM_MUL: last.code = VM_MUL_CHECK; return;
            case VM_DIV: last.code = VM_DIV_CHECK; return;
            case VM_DIV_BY_CONSTANT: last.code = VM_DIV_BY_CONSTANT_CHECK; return;
            default: break;
            }
        }
        emit(VM_CHECK_FAULTS);
    }

    // A tree the evaluator will see gets its routines; the others go back
    // to the heap.
    void done_with(ExprNode* tree) {
        if (tree_kept_) {
            if (!tree->eval_fn) prepare_tree(tree);
        } else if (release_trees_) {
            free_tree(tree);
        }
    }

    void condition(ExprNode* tree, Instruction* target) {
        tree_kept_ = false;
        if (!tree->eval_fn) mark_tree(tree);
        OpCode jump = VM_JUMP_IF_ZERO;
        switch (tree->kind) {
        case ND_LT: jump = VM_JUMP_UNLESS_LT; break;
        case ND_LE: jump = VM_JUMP_UNLESS_LE; break;
        case ND_GT: jump = VM_JUMP_UNLESS_GT; break;
        case ND_GE: jump = VM_JUMP_UNLESS_GE; break;
        case ND_EQ: jump = VM_JUMP_UNLESS_EQ; break;
        case ND_NE: jump = VM_JUMP_UNLESS_NE; break;
        default: break;
        }
        bool may_fault = tree->exec_info & EXEC_MAY_FAULT;
        if (jump != VM_JUMP_IF_ZERO && is_operand(tree->left) && is_operand(tree->right)) {
            int base = 0;
            Loc l = keep(value(tree->left, base), base, tree->right);
            base = after(l, base);
            Loc r = value(tree->right, base);
            if (may_fault) emit(VM_CHECK_FAULTS);
            emit_jump(jump, l.ptr, r.ptr, target);
        } else {
            Loc v = value(tree, 0);
            if (may_fault) emit(VM_CHECK_FAULTS);
            emit_jump(VM_JUMP_IF_ZERO, v.ptr, nullptr, target);
        }
        done_with(tree);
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

    Loc tree_value(ExprNode* node, int base) { return emit_value(VM_TREE, base, nullptr, nullptr, node); }

    Loc binary(OpCode code, ExprNode* node, int base) {
        if (!is_operand(node->left) || !is_operand(node->right)) return tree_value(node, base);
        int next = base;
        Loc l = keep(value(node->left, next), next, node->right);
        next = after(l, next);
        Loc r = value(node->right, next);
        // A constant divisor other than zero needs no test (constants do not change).
        if (code == VM_DIV && r.kind == Loc::FIXED && *r.ptr != 0.0) code = VM_DIV_BY_CONSTANT;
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
                if (r.kind == Loc::TEMP && r.producer == last_operation() && p_.ops[r.producer].dst == r.ptr &&
                    p_.ops[r.producer].code != VM_POST_UP && p_.ops[r.producer].code != VM_POST_DOWN)
                    p_.ops[r.producer].dst = var;  // the last operation writes the variable itself
                else
                    store(VM_MOVE, var, r);
                break;
            case ND_ADD_ASSIGN: store(VM_ADD_TO, var, r); break;
            case ND_SUB_ASSIGN: store(VM_SUB_FROM, var, r); break;
            case ND_MUL_ASSIGN: store(VM_MUL_BY, var, r); break;
            case ND_DIV_ASSIGN: store(VM_DIV_BY, var, r); break;
            case ND_PRE_INC: store(VM_STEP_UP, var, r); break;
            case ND_PRE_DEC: store(VM_STEP_DOWN, var, r); break;
            case ND_POST_INC: return post_step(VM_POST_UP, var, base);
            case ND_POST_DEC: return post_step(VM_POST_DOWN, var, base);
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
                if (node->kind == ND_DIV_ASSIGN) emit(VM_CHECK_DIVISOR).a = r.ptr;
            }
            Loc index = value(element->right, next);
            Op& op = emit(node->kind == ND_ASSIGN ? VM_ELEMENT_STORE : VM_ELEMENT_FORM);
            op.form = node->kind;
            op.dst = temp(base);
            op.a = r.ptr;
            op.b = index.ptr;
            Loc stored{Loc::TEMP, op.dst, static_cast<long>(p_.ops.size()) - 1};
            emit_operand(element);
            return stored;
        }
        return tree_value(node, base);
    }

    // The built-ins that loops of maths call most get operations of their
    // own when their one argument is an ordinary expression.
    Loc call(ExprNode* node, int base) {
        OpCode code = VM_CALL;
        switch (node->func_code) {
        case FN_SIN: code = VM_SIN; break;
        case FN_COS: code = VM_COS; break;
        case FN_SQRT: code = VM_SQRT; break;
        default: break;
        }
        ExprNode* arg = node->args;
        if (code == VM_CALL || !arg || arg->next_arg || (node->flags & (NF_RAW_ARGS | NF_STRING_ARGS)) ||
            !is_operand(arg) || arg->kind == ND_STRING)
            return emit_value(VM_CALL, base, nullptr, nullptr, node);
        Loc a = value(arg, base);
        return emit_value(code, base, a.ptr, nullptr);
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
        case ND_CONSTANT: return fixed(constant(node->value));
        case ND_VARIABLE: return node->symbol ? variable(&node->symbol->value) : tree_value(node, base);
        case ND_END: return (node->left || node->right) ? tree_value(node, base) : fixed(&ZERO);
        case ND_CALL: return call(node, base);
        case ND_ADD: return binary(VM_ADD, node, base);
        case ND_SUB: return binary(VM_SUB, node, base);
        case ND_MUL: return binary(VM_MUL, node, base);
        case ND_DIV: return binary(VM_DIV, node, base);
        case ND_MOD: return binary(VM_MOD, node, base);
        case ND_POW: return binary(VM_POW, node, base);
        case ND_LT: return binary(VM_LT, node, base);
        case ND_LE: return binary(VM_LE, node, base);
        case ND_GT: return binary(VM_GT, node, base);
        case ND_GE: return binary(VM_GE, node, base);
        case ND_EQ: return binary(VM_EQ, node, base);
        case ND_NE: return binary(VM_NE, node, base);
        case ND_AND: return binary(VM_AND, node, base);
        case ND_OR: return binary(VM_OR, node, base);
        case ND_COMMA:
            if (!is_operand(node->left) || !is_operand(node->right)) return tree_value(node, base);
            value(node->left, base);
            return value(node->right, base);
        case ND_NEG: return unary(VM_NEG, node, base);
        case ND_NOT: return unary(VM_NOT, node, base);
        case ND_ELEMENT: {
            if (!node->symbol || !is_operand(node->right)) return tree_value(node, base);
            const ExprNode* sum = node->right;
            if (sum->kind == ND_ADD && !(sum->exec_info & EXEC_MAY_FAULT) && is_operand(sum->left) &&
                is_operand(sum->right) && sum->left->kind == ND_VARIABLE && sum->left->symbol &&
                sum->right->kind == ND_CONSTANT) {
                const double* offset = constant(sum->right->value);
                Op& op = emit(VM_ELEMENT_PLUS);
                op.dst = temp(base);
                op.a = &sum->left->symbol->value;
                op.b = offset;
                Loc element{Loc::TEMP, op.dst, static_cast<long>(p_.ops.size()) - 1};
                emit_operand(node);
                return element;
            }
            Loc index = value(node->right, base);
            return emit_value(VM_ELEMENT, base, index.ptr, nullptr, node);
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
    // Statements so far: whether one was translated, where the last one's
    // ways out lead (the end cell, whose jumps wait for the next statement's
    // first operation), how many ways out it had and the line of the last.
    bool started_ = false;
    Instruction* end_ = nullptr;
    std::vector<size_t> end_jumps_;
    int carried_entries_ = 0;
    SourceLine* end_line_ = nullptr;
    bool release_trees_ = false;
    bool tree_kept_ = false;  // an operation refers to the tree being translated
    size_t joined_at_ = SIZE_MAX;  // the operation where several ways last met
    CellTable cells_;
    static constexpr int STRAIGHT_LIMIT = 1 << 20;
    // The jumps to cells of the statement being translated, by operation.
    struct CellJump {
        size_t index;
        Instruction* cell;
        SourceLine* line;  // the line of the way, for a stop of its own
    };
    std::vector<CellJump> cell_jumps_;
    SourceLine* indexed_line_ = nullptr;  // line_index's last line and its index
    uint32_t line_number_ = 0;
    static constexpr int CONSTANT_CACHE_BITS = 10;
    const double* constant_cache_[1 << CONSTANT_CACHE_BITS] = {};
    std::vector<std::pair<Instruction*, SourceLine*>> pending_;
    // Packing: whether it is on, where the statement waiting to be packed
    // begins, and the constants of that one or of the one being translated.
    bool packing_ = false;
    Packer packer_;
    size_t pack_from_ = NOT_TRANSLATED;
    static constexpr int STATEMENT_VALUES = 256;
    double statement_values_[STATEMENT_VALUES];
    int statement_value_count_ = 0;
};

namespace {

const char* const operation_names[] = {
#define VM_NAME_ENTRY(name) #name,
    VM_OPERATIONS(VM_NAME_ENTRY)
#undef VM_NAME_ENTRY
};

// The shortest of %.15g and %.17g that reads back as the same value.
std::string number_text(double value) {
    std::string text = strprintf("%.15g", value);
    if (std::strtod(text.c_str(), nullptr) != value) text = strprintf("%.17g", value);
    return text;
}

// An operand as the dump shows it: $N for temporary N, a variable's name, or
// the value of a constant.
std::string operand_text(const Program& program, const double* place) {
    for (size_t i = 0; i < program.temps.size(); i++)
        if (&program.temps[i] == place) return "$" + std::to_string(i);
    for (const Symbol* s = run.symbol_list; s; s = s->next)
        if (&s->value == place) return s->name;
    return number_text(*place);
}

const char* function_name(uint8_t code) {
    for (const BuiltinFunction& f : builtin_functions)
        if (f.code == code) return f.name;
    return "?";
}

const char* form_text(NodeKind form) {
    switch (form) {
    case ND_ASSIGN: return "=";
    case ND_ADD_ASSIGN: return "+=";
    case ND_SUB_ASSIGN: return "-=";
    case ND_MUL_ASSIGN: return "*=";
    case ND_DIV_ASSIGN: return "/=";
    case ND_PRE_INC: return "++x";
    case ND_PRE_DEC: return "--x";
    case ND_POST_INC: return "x++";
    default: return "x--";
    }
}

// What an operation's node stands for.
std::string node_text(const Op* op) {
    const ExprNode* node = static_cast<const ExprNode*>(keeps_node_in_b(op->code) ? op->ref : op[1].ref);
    switch (op->code) {
    case VM_CALL: return strprintf("%s()", function_name(node->func_code));
    case VM_TREE: return strprintf("tree of kind %d", static_cast<int>(node->kind));
    case VM_ELEMENT_FORM: return strprintf("%s[] %s", node->symbol->name, form_text(op->form));
    default: return strprintf("%s[]", node->symbol->name);
    }
}

bool has_node(OpCode code) {
    switch (code) {
    case VM_CALL: case VM_TREE: case VM_ELEMENT: case VM_ELEMENT_PLUS: case VM_ELEMENT_FORM: case VM_ELEMENT_STORE:
        return true;
    default:
        return false;
    }
}

}  // namespace

const char* operation_name(OpCode code) {
    return code < VM_OPERATION_COUNT ? operation_names[code] : "?";
}

void translate_program(Program& program, Instruction* start) {
    Translator translator(program);
    translator.segment(start, nullptr);
    translator.finish();
}

ProgramBuilder::ProgramBuilder(Program& program) : translator_(std::make_unique<Translator>(program)) {
    translator_->release_trees(!run.options.memory_checking);
    translator_->pack_statements(true);
}

ProgramBuilder::~ProgramBuilder() = default;

void ProgramBuilder::add(Instruction* first, Instruction* end) { translator_->segment(first, end); }

void ProgramBuilder::finish() { translator_->finish(); }

namespace {

// One operation of the dump; ops: the array it is in, for its jump target.
std::string operation_text(const Program& program, const Op* ops, size_t count, size_t i) {
    const Op& op = ops[i];
    // The places an operation writes and reads; a jump's target and a
    // node take the place of dst and b in the record.
    const double* dst = is_jump(op.code) ? nullptr : op.dst;
    const double* a = op.a;
    const double* b = keeps_node_in_b(op.code) ? nullptr : op.b;
    if (op.code == VM_STEP_UP_JUMP_IF_LT) std::swap(dst, a);  // the variable stepped
    std::string operands;
    if (op.code == VM_UNPACK) {
        operands = strprintf("%zu operations", op.count);
    } else {
        if (dst) operands = operand_text(program, dst) + " <-";
        const char* separator = dst ? " " : "";
        for (const double* place : {a, b}) {
            if (!place) continue;
            operands += separator + operand_text(program, place);
            separator = ", ";
        }
    }
    if (has_node(op.code)) operands += std::string(operands.empty() ? "" : " ") + node_text(&op);
    if (op.code == VM_BAD_OPCODE) operands = std::to_string(op.cell_opcode);
    std::string line = strprintf("%4zu  %-18s", i, operation_name(op.code));
    if (operands.empty())
        while (line.back() == ' ') line.pop_back();
    else
        line += " " + operands;
    if (is_jump(op.code)) {
        if (op.target >= ops && op.target < ops + count)
            line += strprintf(" -> %td", op.target - ops);
        else
            line += " -> after the group";
    }
    if (op.line) line += strprintf("  (line %d)", program.lines[op.line - 1]->number);
    return line;
}

}  // namespace

std::string dump_program(const Program& program) {
    std::string text;
    for (size_t i = 0; i < program.ops.size(); i++) {
        // The record of a node shows on its operation's line.
        if (program.ops[i].code == VM_OPERAND) continue;
        text += operation_text(program, program.ops.data(), program.ops.size(), i) + "\n";
        if (program.ops[i].code != VM_UNPACK) continue;
        // A group of packed statements shows unpacked, indented.
        OpArray group;
        std::vector<double> values;
        unpack_group(program, &program.ops[i], group, values);
        for (size_t j = 0; j < group.size(); j++)
            if (group[j].code != VM_OPERAND) text += "    | " + operation_text(program, group.data(), group.size(), j) + "\n";
    }
    return text;
}
