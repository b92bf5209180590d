// Expression evaluation.
//
// Two routes compute the same values. The plain route (generic_eval) follows
// the tree as it stands: operands first, left before right, then the node's
// operation. It serves trees that have never run from the generated code,
// such as the ones the unit tests build, and any node whose shape is unusual.
//
// The fast route is set up once per tree by prepare_tree: every node gets
// eval_fn, a routine made for its kind and for the kinds of its operands, so
// that constant and variable operands are read in place and nothing is
// decided twice. Evaluation then allocates nothing and costs one indirect
// call per operator node. The routines below are the same operations as the
// plain route, instantiated per operand shape.
#include <cmath>

#include "builtins/builtins.h"
#include "exec/exec.h"
#include "expr/expr.h"
#include "expr/operators.h"
#include "expr/symbols.h"
#include "run/convert.h"
#include "run/report.h"
#include "run/state.h"

namespace {

using EvalFn = double (*)(ExprNode*);

[[noreturn]] void report_invalid_item(const ExprNode* node) {
    console_write(strprintf("op = %d\n", static_cast<int>(node->kind)));
    runtime_error("Invalid item in expression tree");
}

// The subscript is reported as truncated, however large: nothing narrowed it.
[[noreturn]] void report_subscript(double subscript, const Symbol* array) {
    check_float_faults();
    runtime_error(strprintf("Subscript value of %.0f is invalid for %s", std::trunc(subscript) + 0.0, array->name));
}

// ---- The plain route ----

double generic_eval(ExprNode* node);

inline bool is_operand(const ExprNode* child) { return child && !(child->flags & NF_TARGET); }

double generic_eval(ExprNode* node) {
    switch (node->kind) {
    case ND_CONSTANT: return node->value;
    case ND_VARIABLE: return node->symbol->value;
    case ND_CALL: return call_builtin(node);
    // An element that is read: lvalue_address evaluates the subscript, once.
    case ND_ELEMENT: return *lvalue_address(node);
    default: break;
    }
    double l = 0.0;
    double r = 0.0;
    if (is_operand(node->left)) l = operand_value(node->left);
    if (is_operand(node->right)) r = operand_value(node->right);
    switch (node->kind) {
    case ND_ADD: case ND_SUB: case ND_MUL: case ND_DIV: case ND_MOD: case ND_POW: case ND_COMMA:
    case ND_LT: case ND_LE: case ND_GT: case ND_GE: case ND_EQ: case ND_NE:
    case ND_AND: case ND_OR:
        return apply_binary(node->kind, l, r);
    case ND_NEG: return op_neg(r);
    case ND_NOT: return op_not(r);
    case ND_END: return 0.0;
    case ND_ASSIGN: return store_form<ND_ASSIGN>(lvalue_address(node->left), r);
    case ND_ADD_ASSIGN: return store_form<ND_ADD_ASSIGN>(lvalue_address(node->left), r);
    case ND_SUB_ASSIGN: return store_form<ND_SUB_ASSIGN>(lvalue_address(node->left), r);
    case ND_MUL_ASSIGN: return store_form<ND_MUL_ASSIGN>(lvalue_address(node->left), r);
    case ND_DIV_ASSIGN:
        check_divisor(r);
        return store_form<ND_DIV_ASSIGN>(lvalue_address(node->left), r);
    case ND_PRE_INC: return store_form<ND_PRE_INC>(lvalue_address(node->left), r);
    case ND_PRE_DEC: return store_form<ND_PRE_DEC>(lvalue_address(node->left), r);
    case ND_POST_INC: return store_form<ND_POST_INC>(lvalue_address(node->left), r);
    case ND_POST_DEC: return store_form<ND_POST_DEC>(lvalue_address(node->left), r);
    default: report_invalid_item(node);
    }
}

// ---- The fast route ----

// How a prepared node reaches the value of one of its operands.
enum Shape : uint8_t { SHAPE_CONSTANT, SHAPE_VARIABLE, SHAPE_NODE };

template <Shape S>
inline double read(ExprNode* child) {
    if constexpr (S == SHAPE_CONSTANT) return child->value;
    else if constexpr (S == SHAPE_VARIABLE) return child->symbol->value;
    else return child->eval_fn(child);
}

Shape shape_of(const ExprNode* child) {
    switch (child->kind) {
    case ND_CONSTANT: return SHAPE_CONSTANT;
    case ND_VARIABLE: return SHAPE_VARIABLE;
    default: return SHAPE_NODE;
    }
}

double eval_constant(ExprNode* node) { return node->value; }
double eval_variable(ExprNode* node) { return node->symbol->value; }
double eval_call(ExprNode* node) { return call_builtin(node); }
double eval_end(ExprNode*) { return 0.0; }

template <NodeKind K, Shape L, Shape R>
double eval_binary(ExprNode* node) {
    double l = read<L>(node->left);
    double r = read<R>(node->right);
    return binary_op<K>(l, r);
}

template <Shape R>
double eval_neg(ExprNode* node) {
    return op_neg(read<R>(node->right));
}

template <Shape R>
double eval_not(ExprNode* node) {
    return op_not(read<R>(node->right));
}

template <Shape I>
double eval_element(ExprNode* node) {
    return *element_at(node, read<I>(node->right));
}

// Assignment forms whose target is a variable (R: the right operand).
template <NodeKind K, Shape R>
double eval_assign_variable(ExprNode* node) {
    double r = read<R>(node->right);
    if constexpr (K == ND_DIV_ASSIGN) check_divisor(r);
    return store_form<K>(&node->left->symbol->value, r);
}

// Assignment forms whose target is an element (I: its subscript); the
// subscript is evaluated after the right operand.
template <NodeKind K, Shape R, Shape I>
double eval_assign_element(ExprNode* node) {
    double r = read<R>(node->right);
    if constexpr (K == ND_DIV_ASSIGN) check_divisor(r);
    ExprNode* target = node->left;
    return store_form<K>(element_at(target, read<I>(target->right)), r);
}

template <NodeKind K>
double eval_step_variable(ExprNode* node) {
    return store_form<K>(&node->left->symbol->value, 0.0);
}

template <NodeKind K, Shape I>
double eval_step_element(ExprNode* node) {
    ExprNode* target = node->left;
    return store_form<K>(element_at(target, read<I>(target->right)), 0.0);
}

// Picks the instantiation of a routine for runtime shapes.
template <template <Shape> class Pick>
EvalFn by_shape(Shape s) {
    switch (s) {
    case SHAPE_CONSTANT: return Pick<SHAPE_CONSTANT>::fn;
    case SHAPE_VARIABLE: return Pick<SHAPE_VARIABLE>::fn;
    default: return Pick<SHAPE_NODE>::fn;
    }
}

template <NodeKind K>
struct BinaryPick {
    template <Shape L>
    struct Left {
        template <Shape R>
        struct Right {
            static constexpr EvalFn fn = &eval_binary<K, L, R>;
        };
    };
    static EvalFn pick(Shape l, Shape r) {
        switch (l) {
        case SHAPE_CONSTANT: return by_shape<Left<SHAPE_CONSTANT>::template Right>(r);
        case SHAPE_VARIABLE: return by_shape<Left<SHAPE_VARIABLE>::template Right>(r);
        default: return by_shape<Left<SHAPE_NODE>::template Right>(r);
        }
    }
};

template <Shape R>
struct NegPick {
    static constexpr EvalFn fn = &eval_neg<R>;
};
template <Shape R>
struct NotPick {
    static constexpr EvalFn fn = &eval_not<R>;
};
template <Shape I>
struct ElementPick {
    static constexpr EvalFn fn = &eval_element<I>;
};

template <NodeKind K>
struct AssignPick {
    template <Shape R>
    struct Variable {
        static constexpr EvalFn fn = &eval_assign_variable<K, R>;
    };
    template <Shape R>
    struct Element {
        template <Shape I>
        struct Index {
            static constexpr EvalFn fn = &eval_assign_element<K, R, I>;
        };
    };
    static EvalFn pick_element(Shape r, Shape i) {
        switch (r) {
        case SHAPE_CONSTANT: return by_shape<Element<SHAPE_CONSTANT>::template Index>(i);
        case SHAPE_VARIABLE: return by_shape<Element<SHAPE_VARIABLE>::template Index>(i);
        default: return by_shape<Element<SHAPE_NODE>::template Index>(i);
        }
    }
};

template <NodeKind K>
struct StepPick {
    template <Shape I>
    struct Element {
        static constexpr EvalFn fn = &eval_step_element<K, I>;
    };
};

// A target of an assignment form that the fast route handles: a variable, or
// an element with an ordinary subscript.
bool is_plain_target(const ExprNode* target) {
    if (!target || !(target->flags & NF_TARGET)) return false;
    if (target->kind == ND_VARIABLE) return target->symbol != nullptr;
    if (target->kind == ND_ELEMENT) return target->symbol && is_operand(target->right);
    return false;
}

template <NodeKind K>
EvalFn pick_assignment(ExprNode* node) {
    if (!is_plain_target(node->left) || !is_operand(node->right)) return generic_eval;
    Shape r = shape_of(node->right);
    if (node->left->kind == ND_VARIABLE) return by_shape<AssignPick<K>::template Variable>(r);
    return AssignPick<K>::pick_element(r, shape_of(node->left->right));
}

template <NodeKind K>
EvalFn pick_step(ExprNode* node) {
    if (!is_plain_target(node->left) || node->right) return generic_eval;
    if (node->left->kind == ND_VARIABLE) return &eval_step_variable<K>;
    return by_shape<StepPick<K>::template Element>(shape_of(node->left->right));
}

template <NodeKind K>
EvalFn pick_binary(ExprNode* node) {
    if (!is_operand(node->left) || !is_operand(node->right)) return generic_eval;
    return BinaryPick<K>::pick(shape_of(node->left), shape_of(node->right));
}

// The right operand only (negation, logical not).
bool is_unary(const ExprNode* node) { return !is_operand(node->left) && is_operand(node->right); }

EvalFn choose_routine(ExprNode* node) {
    switch (node->kind) {
    case ND_CONSTANT: return eval_constant;
    case ND_VARIABLE: return node->symbol ? eval_variable : generic_eval;
    case ND_CALL: return eval_call;
    case ND_ADD: return pick_binary<ND_ADD>(node);
    case ND_SUB: return pick_binary<ND_SUB>(node);
    case ND_MUL: return pick_binary<ND_MUL>(node);
    case ND_DIV: return pick_binary<ND_DIV>(node);
    case ND_MOD: return pick_binary<ND_MOD>(node);
    case ND_POW: return pick_binary<ND_POW>(node);
    case ND_COMMA: return pick_binary<ND_COMMA>(node);
    case ND_LT: return pick_binary<ND_LT>(node);
    case ND_LE: return pick_binary<ND_LE>(node);
    case ND_GT: return pick_binary<ND_GT>(node);
    case ND_GE: return pick_binary<ND_GE>(node);
    case ND_EQ: return pick_binary<ND_EQ>(node);
    case ND_NE: return pick_binary<ND_NE>(node);
    case ND_AND: return pick_binary<ND_AND>(node);
    case ND_OR: return pick_binary<ND_OR>(node);
    case ND_NEG: return is_unary(node) ? by_shape<NegPick>(shape_of(node->right)) : generic_eval;
    case ND_NOT: return is_unary(node) ? by_shape<NotPick>(shape_of(node->right)) : generic_eval;
    case ND_END: return (node->left || node->right) ? generic_eval : eval_end;
    case ND_ASSIGN: return pick_assignment<ND_ASSIGN>(node);
    case ND_ADD_ASSIGN: return pick_assignment<ND_ADD_ASSIGN>(node);
    case ND_SUB_ASSIGN: return pick_assignment<ND_SUB_ASSIGN>(node);
    case ND_MUL_ASSIGN: return pick_assignment<ND_MUL_ASSIGN>(node);
    case ND_DIV_ASSIGN: return pick_assignment<ND_DIV_ASSIGN>(node);
    case ND_PRE_INC: return pick_step<ND_PRE_INC>(node);
    case ND_PRE_DEC: return pick_step<ND_PRE_DEC>(node);
    case ND_POST_INC: return pick_step<ND_POST_INC>(node);
    case ND_POST_DEC: return pick_step<ND_POST_DEC>(node);
    case ND_ELEMENT:
        if (!node->symbol || !is_operand(node->right)) return generic_eval;
        return by_shape<ElementPick>(shape_of(node->right));
    default: return generic_eval;  // reports the invalid item when it runs
    }
}

// A constant below half a unit in the last place of the largest double:
// adding it to or taking it from a finite value rounds back into range.
bool harmless_addend(const ExprNode* node) {
    return node && node->kind == ND_CONSTANT && std::fabs(node->value) < 0x1p969;
}

// What a node's own operation may do, by its kind: raise an arithmetic fault
// when all values are finite (EXEC_MAY_FAULT), change a variable (EXEC_WRITES:
// READ, a call, stores into variables and elements). Comparisons, logic,
// negation, stores and steps by one cannot fault (x + 1 never overflows: it
// rounds to x at the top of the range); sums are settled by their operands
// (operation_info). A table, as every node of every statement is looked up.
constexpr uint8_t kind_info(int kind) {
    switch (kind) {
    case ND_CONSTANT:
    case ND_VARIABLE:
    case ND_COMMA:
    case ND_NEG:
    case ND_END:
    case ND_LT:
    case ND_LE:
    case ND_GT:
    case ND_GE:
    case ND_EQ:
    case ND_NE:
    case ND_AND:
    case ND_OR:
    case ND_NOT:
    case ND_ELEMENT:
        return 0;
    case ND_ASSIGN:
    case ND_PRE_INC:
    case ND_PRE_DEC:
    case ND_POST_INC:
    case ND_POST_DEC:
        return EXEC_WRITES;
    case ND_CALL:
    case ND_ADD_ASSIGN:
    case ND_SUB_ASSIGN:
    case ND_MUL_ASSIGN:
    case ND_DIV_ASSIGN:
        return EXEC_MAY_FAULT | EXEC_WRITES;
    default:
        return EXEC_MAY_FAULT;
    }
}

struct KindInfoTable {
    uint8_t info[256];
    constexpr KindInfoTable() : info() {
        for (int kind = 0; kind < 256; kind++) info[kind] = kind_info(kind);
    }
};
constexpr KindInfoTable KIND_INFO;

// The node's own info; sums with a constant that is not huge cannot fault
// (a[j + 1], n - 1).
inline uint8_t operation_info(const ExprNode* node) {
    if ((node->kind == ND_ADD || node->kind == ND_SUB) &&
        (harmless_addend(node->left) || harmless_addend(node->right)))
        return 0;
    return KIND_INFO.info[node->kind];
}

}  // namespace

double* element_address(ExprNode* element, double subscript) {
    Symbol* array = element->symbol;
    int index = 0;
    if (!truncates_into(subscript, 0, array->element_count - 1, index)) report_subscript(subscript, array);
    return array->elements + index;
}

double evaluate_expr(ExprNode* node) { return node->eval_fn ? node->eval_fn(node) : generic_eval(node); }

double* lvalue_address(ExprNode* node) {
    if (node) {
        if (node->kind == ND_VARIABLE) return &node->symbol->value;
        if (node->kind == ND_ELEMENT) return element_address(node, node->right ? evaluate_expr(node->right) : 0.0);
    }
    runtime_error("Invalid token type for lvalue");
}

namespace {

// exec_info of every node, and the routines too when choose is set.
void prepare(ExprNode* root, bool choose) {
    uint8_t info = operation_info(root);
    if (root->left) {
        prepare(root->left, choose);
        info |= root->left->exec_info;
    }
    if (root->right) {
        prepare(root->right, choose);
        info |= root->right->exec_info;
    }
    for (ExprNode* arg = root->args; arg; arg = arg->next_arg) {
        prepare(arg, choose);
        info |= arg->exec_info;
    }
    root->exec_info = info;
    if (choose) root->eval_fn = choose_routine(root);
}

}  // namespace

void prepare_tree(ExprNode* root) { prepare(root, true); }

void mark_tree(ExprNode* root) { prepare(root, false); }
