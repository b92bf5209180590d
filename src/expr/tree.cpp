// Expression tree records: making nodes, filling them from tokens, releasing
// nodes and whole trees.
#include <cstring>
#include <utility>

#include "expr/expr.h"
#include "expr/symbols.h"
#include "memory/heap.h"
#include "run/state.h"
#include "run/text.h"
#include "source/source.h"

namespace {

// The node kind a token starts as; ND_END for every token that cannot continue
// an expression.
NodeKind kind_of_token(TokenKind kind) {
    switch (kind) {
    case TK_IDENT: return ND_NAME;
    case TK_NUMBER: return ND_CONSTANT;
    case TK_STRING: return ND_STRING;
    case TK_PLUS: return ND_ADD;
    case TK_MINUS: return ND_SUB;
    case TK_STAR: return ND_MUL;
    case TK_SLASH: return ND_DIV;
    case TK_PERCENT: return ND_MOD;
    case TK_POWER: return ND_POW;
    case TK_COMMA: return ND_COMMA;
    case TK_LPAREN: return ND_LPAREN;
    case TK_RPAREN: return ND_RPAREN;
    case TK_LT: return ND_LT;
    case TK_LE: return ND_LE;
    case TK_GT: return ND_GT;
    case TK_GE: return ND_GE;
    case TK_EQ: return ND_EQ;
    case TK_NE: return ND_NE;
    case TK_AND: return ND_AND;
    case TK_OR: return ND_OR;
    case TK_NOT: return ND_NOT;
    case TK_ASSIGN: return ND_ASSIGN;
    case TK_PLUS_ASSIGN: return ND_ADD_ASSIGN;
    case TK_STAR_ASSIGN: return ND_MUL_ASSIGN;
    case TK_SLASH_ASSIGN: return ND_DIV_ASSIGN;
    case TK_MINUS_ASSIGN: return ND_SUB_ASSIGN;
    case TK_INCREMENT: return ND_PRE_INC;
    case TK_DECREMENT: return ND_PRE_DEC;
    case TK_LBRACKET: return ND_LBRACKET;
    case TK_RBRACKET: return ND_RBRACKET;
    default: return ND_END;
    }
}

}  // namespace

bool is_pi_name(const char* name) { return equals_ignoring_case(name, "PI"); }

const char* node_name(const ExprNode* node) {
    if (node->symbol) return node->symbol->name;
    return node->text ? node->text : "";
}

ExprNode* new_node() {
    auto* node = static_cast<ExprNode*>(heap_alloc(MEM_NODE, sizeof(ExprNode)));
    zero_fill(node, static_cast<long>(sizeof(ExprNode)));
    run.parser.nodes_made++;
    return node;
}

void free_node(ExprNode* node) {
    if (!node) return;
    if (node->text) heap_free(node->text);
    heap_free(node);
}

// Trees can be very deep along their left side (a long chain of additions is
// one level per operator), so the release walks without recursion: a node's
// left child is rotated up until the node has none, the node's arguments are
// hung on its left side one at a time, and a node with neither is released
// before moving to its right child.
void free_tree(ExprNode* node) {
    while (node) {
        if (!node->left && node->args) {
            ExprNode* arg = node->args;
            node->args = arg->next_arg;
            arg->next_arg = nullptr;
            node->left = arg;
        }
        if (node->left) {
            ExprNode* child = node->left;
            node->left = child->right;
            child->right = node;
            node = child;
        } else {
            ExprNode* next = node->right;
            free_node(node);
            node = next;
        }
    }
}

TokenRef fill_node_from_token(ExprNode* node, TokenRef token) {
    node->kind = kind_of_token(token->kind);
    node->line = token->line;
    switch (node->kind) {
    case ND_NAME: {
        // The token's text stays with the token, which may yet go back to the
        // lexer; a variable's node borrows the symbol's name instead of a copy.
        const char* name = token->text ? token->text : "";
        if (Symbol* symbol = find_symbol(name)) {
            node->kind = ND_VARIABLE;
            node->symbol = symbol;
            break;
        }
        node->text = heap_strdup(name);
        if (is_pi_name(node->text)) {
            node->kind = ND_CONSTANT;
            node->value = PI_VALUE;
        }
        break;
    }
    case ND_CONSTANT:
        node->value = token->value;
        break;
    case ND_STRING:
        // The node takes the text over, so releasing the token leaves it alone.
        node->text = token->text;
        token->text = nullptr;
        break;
    case ND_END:
        // The statement compiler reads this token next.
        push_back_token(std::move(token));
        return {};
    default:
        break;
    }
    return token;
}
