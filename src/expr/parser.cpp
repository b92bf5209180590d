// The expression parser: twelve precedence levels by recursive descent over
// nodes (the six left-grouping binary levels by precedence climbing), one node
// of look-ahead, errors through expression_error.
#include <cstring>
#include <utility>

#include "expr/expr.h"
#include "expr/symbols.h"
#include "expr/walk_stack.h"
#include "run/report.h"
#include "run/state.h"
#include "run/text.h"
#include "source/source.h"

namespace {

// Counts the open constructs around the point being parsed; each costs stack
// frames, so the depth is capped.
class Nesting {
public:
    explicit Nesting(ExprNode* at) {
        run.parser.nesting_depth++;
        if (run.parser.nesting_depth > MAX_EXPRESSION_NESTING && !run.expr_error_flag)
            expression_error(at, "Expression is nested too deeply");
    }
    ~Nesting() { run.parser.nesting_depth--; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
    bool too_deep() const { return run.parser.nesting_depth > MAX_EXPRESSION_NESTING; }
};

bool is_reference(const ExprNode* node) { return node->kind == ND_VARIABLE || node->kind == ND_ELEMENT; }

bool is_assignment(NodeKind kind) {
    switch (kind) {
    case ND_ASSIGN:
    case ND_ADD_ASSIGN:
    case ND_SUB_ASSIGN:
    case ND_MUL_ASSIGN:
    case ND_DIV_ASSIGN: return true;
    default: return false;
    }
}

// Kinds that can only stand between or before operands; met where an operand
// belongs they are a syntax error.
bool is_operator(NodeKind kind) {
    switch (kind) {
    case ND_ADD: case ND_SUB: case ND_MUL: case ND_DIV: case ND_MOD: case ND_POW:
    case ND_COMMA:
    case ND_LT: case ND_LE: case ND_GT: case ND_GE: case ND_EQ: case ND_NE:
    case ND_AND: case ND_OR: case ND_NOT:
    case ND_ASSIGN: case ND_ADD_ASSIGN: case ND_SUB_ASSIGN: case ND_MUL_ASSIGN: case ND_DIV_ASSIGN:
    case ND_PRE_INC: case ND_PRE_DEC: case ND_POST_INC: case ND_POST_DEC:
        return true;
    default:
        return false;
    }
}

// The left-grouping binary level of an operator, 3 (||) to 8 (* / %); 0 for
// every other kind, which ends any binary level.
int binary_level_of(NodeKind kind) {
    switch (kind) {
    case ND_OR: return 3;
    case ND_AND: return 4;
    case ND_EQ: case ND_NE: return 5;
    case ND_LT: case ND_GT: case ND_LE: case ND_GE: return 6;
    case ND_ADD: case ND_SUB: return 7;
    case ND_MUL: case ND_DIV: case ND_MOD: return 8;
    default: return 0;
    }
}

const char* increment_misuse(NodeKind kind) {
    return (kind == ND_PRE_INC || kind == ND_POST_INC) ? "Invalid use of ++ operator" : "Invalid use of -- operator";
}

bool equals_int_keyword(const char* text) {
    return text && equals_ignoring_case(text, "INT");
}

// "int" is a declaration keyword, but INT is also a built-in function. Whether
// "(" follows is decided on the characters, because the keyword token may yet
// have to go back to the lexer, and the lexer keeps only one token back.
// Comments count as blank space there, as they do between any two tokens.
bool left_parenthesis_follows() { return peek_past_blank_space() == '('; }

// The parser holds the token of the node read last, which is the only node
// that can go back to the lexer; every other token is released as soon as
// its node is filled.
void keep_last_token(ExprNode* node, TokenRef token) {
    if (run.parser.last_token) free_token(run.parser.last_token);
    run.parser.last_node = node;
    run.parser.last_token = token.release();
}

// The token node was read from, taken over by the caller; null when node
// is not the node read last or had no token.
TokenRef take_token_of(ExprNode* node) {
    if (node != run.parser.last_node) return {};
    TokenRef token(run.parser.last_token);
    run.parser.last_node = nullptr;
    run.parser.last_token = nullptr;
    return token;
}

// A node made from the next token of the lexer.
TreeRef read_node() {
    TreeRef node(new_node());
    if (run.expr_error_flag) {
        keep_last_token(node.get(), {});
        return node;  // leaves the rest of the statement to error recovery
    }
    TokenRef token = next_token();
    if (token->kind == TK_KEYWORD && equals_int_keyword(token->text) && left_parenthesis_follows()) {
        token->kind = TK_IDENT;
        token->keyword = KW_NONE;
    }
    keep_last_token(node.get(), fill_node_from_token(node.get(), std::move(token)));
    return node;
}

TreeRef parse_comma_level();
TreeRef parse_primary();

TreeRef parse_power_level();

// binary(n): binary(n + 1) { operator(n) binary(n + 1) }, n = 3 "||", 4 "&&", 5 "==" "!=", 6 "<" ">" "<=" ">=", 7 "+" "-", 8 "*" "/" "%"; binary(9) is power
// Levels level to 8, left to right. One call climbs all the levels from
// level up, rather than one call per level for every operand: an operand is
// read by power, then each operator of level or above takes as its right
// operand everything that binds tighter than itself. The trees, and the order
// in which nodes are read and errors found, are those of one routine a level.
TreeRef parse_binary_level(int level) {
    TreeRef e = parse_power_level();
    if (run.expr_error_flag) return e;
    for (;;) {
        int op_level = binary_level_of(peek_node()->kind);
        if (op_level < level) return e;
        TreeRef n = next_node();
        TreeRef r = op_level < 8 ? parse_binary_level(op_level + 1) : parse_power_level();
        n->left = e.release();
        ExprNode* right = n->right = r.release();
        note_constant_operands(n.get());
        if (run.expr_error_flag) return n;
        if (right->kind == ND_END) {
            expression_error(right, "Syntax error");
            return n;
        }
        e = std::move(n);
    }
}

// unary: [ "+" | "-" | "!" ] primary
TreeRef parse_unary_level() {
    switch (peek_node()->kind) {
    case ND_ADD: {
        TreeRef n = next_node();
        Nesting nesting(n.get());
        if (nesting.too_deep()) return n;
        n.reset();
        return parse_primary();
    }
    case ND_SUB:
    case ND_NOT: {
        TreeRef n = next_node();
        if (n->kind == ND_SUB) n->kind = ND_NEG;
        Nesting nesting(n.get());
        if (nesting.too_deep()) return n;
        n->right = parse_primary().release();
        note_constant_operands(n.get());
        return n;
    }
    default:
        return parse_primary();
    }
}

// increment: ( "++" | "--" ) variable_ref | unary [ "++" | "--" ]
// Level 10: ++ and -- before a name or after a variable or element.
TreeRef parse_increment_level() {
    NodeKind first = peek_node()->kind;
    if (first == ND_PRE_INC || first == ND_PRE_DEC) {
        TreeRef n = next_node();
        TreeRef t = next_node();
        if (t->kind == ND_NAME || t->kind == ND_VARIABLE) parse_variable_ref(t.get());
        if (is_reference(t.get())) {
            t->flags |= NF_TARGET;
            n->left = t.release();
            return n;
        }
        if (!run.expr_error_flag) expression_error(n.get(), increment_misuse(n->kind));
        return t;
    }
    TreeRef e = parse_unary_level();
    if (run.expr_error_flag) return e;
    NodeKind after = peek_node()->kind;
    if (after != ND_PRE_INC && after != ND_PRE_DEC) return e;
    TreeRef m = next_node();
    if (!is_reference(e.get())) {
        expression_error(m.get(), increment_misuse(m->kind));
        return e;
    }
    m->kind = m->kind == ND_PRE_INC ? ND_POST_INC : ND_POST_DEC;
    e->flags |= NF_TARGET;
    m->left = e.release();
    return m;
}

// power: increment [ ( "^" | "**" ) power ]
// Level 9: right to left.
TreeRef parse_power_level() {
    TreeRef e = parse_increment_level();
    if (run.expr_error_flag || peek_node()->kind != ND_POW) return e;
    TreeRef n = next_node();
    n->left = e.release();
    Nesting nesting(n.get());
    if (nesting.too_deep()) return n;
    ExprNode* right = n->right = parse_power_level().release();
    note_constant_operands(n.get());
    if (!run.expr_error_flag && right->kind == ND_END) expression_error(right, "Syntax error");
    return n;
}

// primary: call | variable_ref | "(" assignment ")" | number | string | empty
// Level 12.
TreeRef parse_primary() {
    TreeRef n = next_node();
    switch (n->kind) {
    case ND_NAME:
    case ND_VARIABLE: {
        if (peek_node()->kind == ND_LPAREN) {
            next_node().reset();
            Nesting nesting(n.get());
            if (!nesting.too_deep()) parse_call(n.get());
        } else {
            parse_variable_ref(n.get());
        }
        return n;
    }
    case ND_LPAREN: {
        Nesting nesting(n.get());
        if (nesting.too_deep()) return n;
        n.reset();
        TreeRef e = parse_assignment_level();
        if (run.expr_error_flag) return e;
        TreeRef q = next_node();
        if (q->kind != ND_RPAREN) expression_error(q.get(), "Missing right parenthesis");
        return e;
    }
    case ND_RPAREN:
        // An empty expression: the statement sees its own ")" next.
        n->kind = ND_END;
        push_back_token(take_token_of(n.get()));
        return n;
    default:
        if (is_operator(n->kind) && !run.expr_error_flag) expression_error(n.get(), "Syntax error");
        return n;
    }
}

// comma: assignment [ "," comma ]
// Level 1: right to left.
TreeRef parse_comma_level() {
    TreeRef e = parse_assignment_level();
    if (run.expr_error_flag || peek_node()->kind != ND_COMMA) return e;
    TreeRef n = next_node();
    n->left = e.release();
    Nesting nesting(n.get());
    if (nesting.too_deep()) return n;
    n->right = parse_comma_level().release();
    return n;
}

// The first node that lies deeper than the nesting limit, or null. Evaluation
// recurses along the depth of a tree, and left-to-right chains such as
// a+b+c+... are not limited while they are parsed, so the finished tree is
// measured once.
ExprNode* node_beyond_nesting_limit(ExprNode* root) {
    WalkStack<std::pair<ExprNode*, int>, 64> pending;
    if (root) pending.push({root, 0});
    while (!pending.empty()) {
        auto [node, depth] = pending.top();
        pending.pop();
        if (depth > MAX_EXPRESSION_NESTING) return node;
        if (node->left) pending.push({node->left, depth + 1});
        if (node->right) pending.push({node->right, depth + 1});
        for (ExprNode* arg = node->args; arg; arg = arg->next_arg) pending.push({arg, depth + 1});
    }
    return nullptr;
}

TreeRef finish_expression(TreeRef parsed) {
    ExprNode* root = parsed.release();
    if (!run.expr_error_flag && run.parser.constant_operands) root = fold_constants(root);
    // A tree deeper than the limit has more nodes than the limit on one
    // path alone, so only a big expression needs measuring.
    if (!run.expr_error_flag && run.parser.nodes_made > MAX_EXPRESSION_NESTING) {
        if (ExprNode* deep = node_beyond_nesting_limit(root)) expression_error(deep, "Expression is nested too deeply");
    }
    if (run.parser.node_slot) {
        TreeRef lookahead(run.parser.node_slot);
        run.parser.node_slot = nullptr;
        if (TokenRef token = take_token_of(lookahead.get())) {
            // An "int" taken as the function name goes back as the keyword:
            // where the expression ends, a statement may begin, and there
            // "int" declares.
            if (token->kind == TK_IDENT && equals_int_keyword(token->text)) {
                token->kind = TK_KEYWORD;
                token->keyword = KW_VAR;
            }
            push_back_token(std::move(token));
        }
    }
    keep_last_token(nullptr, {});
    if (!run.expr_error_flag && root && root->kind == ND_NAME) expression_error(root, "Invalid expression");
    TreeRef tree(root);
    if (run.expr_error_flag) return {};
    return tree;
}

void start_expression() {
    run.expr_error_flag = false;
    run.parser.node_slot = nullptr;
    keep_last_token(nullptr, {});
    run.parser.nesting_depth = 0;
    run.parser.nodes_made = 0;
    run.parser.constant_operands = false;
}

}  // namespace

// assignment: binary(3) [ ( "=" | "+=" | "-=" | "*=" | "/=" ) assignment ]
// Level 2: right to left, only after a variable or an element.
TreeRef parse_assignment_level() {
    TreeRef e = parse_binary_level(3);
    if (run.expr_error_flag || !is_reference(e.get()) || !is_assignment(peek_node()->kind)) return e;
    TreeRef n = next_node();
    e->flags |= NF_TARGET;
    n->left = e.release();
    Nesting nesting(n.get());
    if (nesting.too_deep()) return n;
    ExprNode* right = n->right = parse_assignment_level().release();
    if (!run.expr_error_flag && right->kind == ND_END) expression_error(right, "Invalid syntax");
    return n;
}

// expression: comma, folded
TreeRef compile_expression() {
    start_expression();
    return finish_expression(parse_comma_level());
}

// assignment_expression: assignment, folded
TreeRef compile_assignment_expression() {
    start_expression();
    return finish_expression(parse_assignment_level());
}

TreeRef next_node() {
    if (run.parser.node_slot) {
        TreeRef node(run.parser.node_slot);
        run.parser.node_slot = nullptr;
        return node;
    }
    return read_node();
}

ExprNode* peek_node() {
    if (!run.parser.node_slot) run.parser.node_slot = read_node().release();
    return run.parser.node_slot;
}

void push_back_node(TreeRef node) {
    if (run.parser.node_slot) console_write("** Saving over saved token\n");
    run.parser.node_slot = node.release();
}

void note_constant_operands(const ExprNode* node) {
    if (node->left && node->left->kind != ND_CONSTANT) return;
    if (node->right && node->right->kind != ND_CONSTANT) return;
    for (const ExprNode* arg = node->args; arg; arg = arg->next_arg)
        if (arg->kind != ND_CONSTANT) return;
    run.parser.constant_operands = true;
}

void expression_error(ExprNode* node, std::string_view message) {
    report_line_error(node ? node->line : nullptr, message);
    run.expr_error_flag = true;
}

// variable_ref: "PI" | name [ "[" comma "]" ]
void parse_variable_ref(ExprNode* node) {
    if (is_pi_name(node_name(node))) {
        node->kind = ND_CONSTANT;
        node->value = PI_VALUE;
        node->symbol = nullptr;
        return;
    }
    // A name that was a variable when it was read has its symbol already.
    Symbol* symbol = node->kind == ND_VARIABLE && node->symbol ? node->symbol : resolve_variable(node_name(node));
    node->kind = ND_VARIABLE;
    node->symbol = symbol;
    if (peek_node()->kind == ND_LBRACKET) {
        TreeRef p = next_node();
        node->kind = ND_ELEMENT;
        Nesting nesting(p.get());
        if (nesting.too_deep()) {
            node->right = p.release();
            return;
        }
        p.reset();
        node->right = parse_comma_level().release();
        if (run.expr_error_flag) return;
        TreeRef q = next_node();
        if (q->kind != ND_RBRACKET) {
            expression_error(q.get(), "Missing right bracket for subscript");
            push_back_node(std::move(q));
        }
        return;
    }
    if (symbol->elements && !run.expr_error_flag)
        expression_error(node, FormattedText("Array variable does not have a subscript: %s", symbol->name));
}
