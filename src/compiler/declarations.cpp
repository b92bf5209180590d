// Declarations: variables and arrays made, and their initial values set,
// while the command file is compiled.
#include <cmath>
#include <cstring>
#include <utility>

#include "compiler/diagnostics.h"
#include "compiler/statements.h"
#include "expr/expr.h"
#include "expr/symbols.h"
#include "memory/heap.h"
#include "run/report.h"
#include "run/state.h"
#include "source/source.h"

namespace {

// The driver makes these before compilation; a declaration may give them
// values without being reported as a second definition.
bool is_predefined_name(const char* name) {
    static const char* const names[] = {"curframe", "firstframe", "lastframe", "stepinc", "srand"};
    for (const char* predefined : names)
        if (std::strcmp(name, predefined) == 0) return true;
    return false;
}

Symbol* declare_name(Token* name) {
    Symbol* symbol = find_symbol(name->text);
    if (!symbol) return create_symbol(name->text);
    if (!is_predefined_name(name->text))
        report_token_error(name, strprintf("Variable defined more than once: %s", name->text));
    // A redeclared variable keeps its value; the declarator's size and initial
    // values still apply to it.
    return symbol;
}

// Even an array declared with a size below 1 gets storage, so that it is an
// array (elements not null) whose every subscript fails the run-time check.
double* new_elements(int16_t count) {
    size_t size = sizeof(double) * static_cast<size_t>(count > 0 ? count : 1);
    double* elements = static_cast<double*>(heap_alloc(MEM_ARRAY, size));
    zero_fill(elements, static_cast<long>(size));
    return elements;
}

// value_list: "{" [ number { "," number } [ "," ] ] "}"
// Reads "{ number, number, ... }" after the "{". Only plain number tokens are
// taken. Returns false when the list did not end with "}" (already recovered).
bool read_value_list(Symbol* symbol, double* fill, int allowed) {
    int count = 0;
    TokenRef token = next_token();
    while (token->kind == TK_NUMBER) {
        if (count == allowed) {
            report_token_error(token.get(), "Too many initial values specified");
        } else if (count < allowed) {
            if (fill)
                fill[count] = token->value;
            else
                symbol->value = token->value;
        }
        if (count <= allowed) count++;
        token = next_token();
        if (token->kind != TK_COMMA) break;
        token = next_token();
    }
    if (token->kind != TK_RBRACE) {
        report_token_error(token.get(), "Right brace missing or misplaced");
        skip_statement();
        return false;
    }
    return true;
}

// declarator: name [ "[" constant "]" ] [ "=" ( constant | value_list ) ]
// One declarator: name [size] = value. Returns false when the statement has
// been abandoned (its rest skipped).
bool compile_declarator() {
    TokenRef token = next_token();
    if (token->kind != TK_IDENT) {
        report_token_error(token.get(), "Syntax error");
        skip_statement();
        return false;
    }
    Symbol* symbol = declare_name(token.get());
    token = next_token();

    double* fill = nullptr;
    int allowed = 1;
    if (token->kind == TK_LBRACKET) {
        // Compared before any narrowing, so that 65536 is above the maximum
        // rather than 0. A size below 1 makes an array with no valid element.
        double requested = std::trunc(parse_constant());
        int16_t size = 0;
        if (requested > MAX_ARRAY_SIZE) {
            report_token_error(token.get(), strprintf("The maximum allowable array size is %d\n", MAX_ARRAY_SIZE));
            size = MAX_ARRAY_SIZE;
        } else if (requested < INT16_MIN) {
            size = INT16_MIN;
        } else if (requested >= INT16_MIN) {  // not NaN
            size = static_cast<int16_t>(requested);
        }
        symbol->element_count = size;
        token = next_token();
        if (token->kind != TK_RBRACKET) {
            report_token_error(token.get(), "Right bracket missing");
            skip_statement();
            return false;
        }
        token = next_token();
        // A second declaration of an array replaces its storage; the old
        // block stays allocated, as every object of a compilation does.
        symbol->elements = new_elements(size);
        fill = symbol->elements;
        allowed = size;
    }

    if (token->kind == TK_ASSIGN) {
        token = next_token();
        if (token->kind == TK_LBRACE) {
            if (!read_value_list(symbol, fill, allowed)) return false;
        } else {
            push_back_token(std::move(token));
            double value = parse_constant();
            if (fill)
                fill[0] = value;
            else
                symbol->value = value;
        }
    } else {
        push_back_token(std::move(token));
    }
    return true;
}

}  // namespace

// declaration: ( "var" | "int" | "float" | "double" ) declarator { "," declarator } ";"
// The keyword is only the sign that a declaration begins.
void compile_declaration(TokenRef /*keyword*/) {
    for (;;) {
        if (!compile_declarator()) return;
        TokenRef token = next_token();
        if (token->kind == TK_SEMICOLON) {  // left for the statement parser
            push_back_token(std::move(token));
            return;
        }
        if (token->kind != TK_COMMA) {
            report_token_error(token.get(), "Syntax error");
            push_back_token(std::move(token));
            skip_statement();
            return;
        }
    }
}

// constant: assignment_expression that folds to a number
double parse_constant() {
    // Initial values and sizes stop at a comma, which separates declarators.
    TreeRef tree = compile_assignment_expression();
    if (!tree) return 0.0;
    if (tree->kind != ND_CONSTANT) {
        report_line_error(run.current_source_line, "Only a constant expression may be specified.");
        return 0.0;
    }
    return tree->value;
}
